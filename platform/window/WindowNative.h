#pragma once
// The system window behind a window handle, for the backends of other platform layers that draw
// into it (the graphics layer's OpenGL device). Null for a null handle.

#include "window/Window.h"

struct SDL_Window;

SDL_Window* WindowNativeGetSDL(WindowHandle window);

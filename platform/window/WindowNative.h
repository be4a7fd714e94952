#pragma once
// The system window behind a window handle, for the backends of other platform layers that draw
// into it (the graphics layer's OpenGL device). Null for a null handle.

#include "window/Window.h"

struct SDL_Window;

SDL_Window* WindowNativeGetSDL(WindowHandle window);

// Starts SDL's video for the window and graphics layers (one SDL_QuitSubSystem(SDL_INIT_VIDEO) per
// success). While a display is named (DISPLAY or WAYLAND_DISPLAY) and no driver was asked for, SDL's
// own fallback to a headless driver is a failure: that display does not answer, and a game nobody
// can see must not start. A failed start is tried again a few times, a little later each time (an X
// server refuses connections while it resets); SDL_GetError() then says which display, why, and how
// many attempts were made.
bool WindowNativeInitVideo();

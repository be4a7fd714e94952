#include "window/WindowNative.h"

// A window handle is the SDL window itself (WindowSDL.cpp).
SDL_Window* WindowNativeGetSDL(WindowHandle window) { return reinterpret_cast<SDL_Window*>(window); }

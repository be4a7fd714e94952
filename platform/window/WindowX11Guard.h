#pragma once
// The window's X11 side, where SDL leaves it to the program: a window the window manager or another
// client destroys is the window's close, not the end of the program. Private to the window layer.

struct SDL_Window;

// Watches the window's X display from now on: its destruction by another client (seen as its
// DestroyNotify, or as the errors of the calls that still name it) calls onLost once, and those errors
// are swallowed. Every other error goes to the handler that was there before. Does nothing off X11.
void WindowX11GuardStart(SDL_Window* window, void (*onLost)());
// Called with each raw X event SDL hands over (SDL_SYSWMEVENT).
void WindowX11GuardEvent(const void* sdlSysWmMessage);
// Whether the window is gone on the display's side.
bool WindowX11GuardLost();
// Forgets the window; the error handler stays (it swallows the late errors of a lost window).
void WindowX11GuardStop();

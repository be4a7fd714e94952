#pragma once
// What the cinematic viewer (game mode 20, "CINVIEWER") opens on: the configuration's commands set it
// before the mode runs.

constexpr int kCinViewerNameSize = 64;  // 63 characters and the terminator

// The bank and the cinematic the viewer opens on.
struct CinViewerDefaults {
    char bank[kCinViewerNameSize] = {};
    char cinematic[kCinViewerNameSize] = {};
};

inline CinViewerDefaults g_cinViewerDefaults;

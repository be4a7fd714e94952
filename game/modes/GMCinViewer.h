#pragma once
// Game mode 20: "CINVIEWER", the tool that lists and plays cinematics.
// Placeholder: the mode runs no managers of its own yet and idles until asked to leave.

#include "frame/GameMode.h"

class GMCinViewer : public GameMode {};

constexpr int kCinViewerNameSize = 64;  // 63 characters and the terminator

// The bank and the cinematic the viewer opens on.
struct CinViewerDefaults {
    char bank[kCinViewerNameSize] = {};
    char cinematic[kCinViewerNameSize] = {};
};

inline CinViewerDefaults g_cinViewerDefaults;

#pragma once
// Game mode 20: "CINVIEWER", the tool that lists and plays cinematics.
// Placeholder: the mode runs no managers of its own yet and idles until asked to leave.

#include "frame/GameMode.h"

class GMCinViewer : public GameMode {};

#pragma once
// Game mode 26: "INTRO", the opening of a new career.
// Placeholder: the mode runs no managers of its own yet and idles until asked to leave.

#include "frame/GameMode.h"

class GMIntro : public GameMode {};

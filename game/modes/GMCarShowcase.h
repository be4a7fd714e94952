#pragma once
// Game mode 7: "CARSHOWCASE", the game's vehicles shown one at a time.
// Placeholder: the mode runs no managers of its own yet and idles until asked to leave.

#include "frame/GameMode.h"

class GMCarShowcase : public GameMode {};

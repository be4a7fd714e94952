#pragma once
// Game mode 15: "DRIVEIN", the meeting place of player-made challenges.
// Placeholder: the mode runs no managers of its own yet and idles until asked to leave.

#include "frame/GameMode.h"

class GMDriveIn : public GameMode {};

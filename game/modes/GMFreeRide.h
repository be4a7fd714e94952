#pragma once
// Game mode 1: "FREERIDE", the player drives freely on the island.
// Placeholder: the mode runs no managers of its own yet and idles until asked to leave.

#include "frame/GameMode.h"

class GMFreeRide : public GameMode {};

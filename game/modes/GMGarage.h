#pragma once
// Game mode 10: "GARAGE", the garage of the player's house.
// Placeholder: the mode runs no managers of its own yet and idles until asked to leave.

#include "frame/GameMode.h"

class GMGarage : public GameMode {};

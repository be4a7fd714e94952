#pragma once
// Game mode 24: "LOGIN", the start screens and the choice of the player's profile.
// Placeholder: the mode runs no managers of its own yet and idles until asked to leave.

#include "frame/GameMode.h"

class GMLoginPC : public GameMode {};

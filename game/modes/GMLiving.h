#pragma once
// Game mode 11: "LIVING", the player's house and its home computer.
// Placeholder: the mode runs no managers of its own yet and idles until asked to leave.

#include "frame/GameMode.h"

class GMLiving : public GameMode {};

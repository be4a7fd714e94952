#pragma once
// Game mode 11: "LIVING", the player's house and its home computer.
// The mode itself runs no managers of its own yet; the application gives it the home computer's
// screen (CHomeScreen) and it idles until asked to leave.

#include "frame/GameMode.h"

class GMLiving : public GameMode {};

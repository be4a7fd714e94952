#pragma once
// Game mode 22: "CLUB", a club session.
// Placeholder: the mode runs no managers of its own yet and idles until asked to leave.

#include "frame/GameMode.h"

class GMClub : public GameMode {};

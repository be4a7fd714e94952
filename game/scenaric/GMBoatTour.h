#pragma once
// Game mode 28: "BOAT_TOUR", a boat sailing along an authored path.
// Placeholder: the mode runs no managers of its own yet and idles until asked to leave.

#include "frame/GameMode.h"

class GMBoatTour : public GameMode {};

#pragma once
// Game mode 17: "AFTMARKT", the tuning shop's interior.
// Placeholder: the mode runs no managers of its own yet and idles until asked to leave.

#include "frame/GameMode.h"

class GMAfterMarket : public GameMode {};

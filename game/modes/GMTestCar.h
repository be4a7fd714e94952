#pragma once
// Game mode 9: "TESTCAR", a dealer's car driven for a limited time.
// Placeholder: the mode runs no managers of its own yet and idles until asked to leave.

#include "frame/GameMode.h"

class GMTestCar : public GameMode {};

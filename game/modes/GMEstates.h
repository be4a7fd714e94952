#pragma once
// Game mode 21: "ESTATES", the estate agent.
// Placeholder: the mode runs no managers of its own yet and idles until asked to leave.

#include "frame/GameMode.h"

class GMEstates : public GameMode {};

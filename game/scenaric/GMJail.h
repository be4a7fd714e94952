#pragma once
// Game mode 29: "JAIL", the jail scene after an arrest.
// Placeholder: the mode runs no managers of its own yet and idles until asked to leave.

#include "frame/GameMode.h"

class GMJail : public GameMode {};

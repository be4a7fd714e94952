#pragma once
// Game mode 13: "GOODIES", the goodies room.
// Placeholder: the mode runs no managers of its own yet and idles until asked to leave.

#include "frame/GameMode.h"

class GMGoodies : public GameMode {};

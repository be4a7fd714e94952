#pragma once
// Game mode 2: "MAP", the whole island seen as a map.
// Placeholder: the mode runs no managers of its own yet and idles until asked to leave.

#include "frame/GameMode.h"

class GMMap : public GameMode {};

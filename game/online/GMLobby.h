#pragma once
// Game mode 23: "LOBBY", the online lobby.
// Placeholder: the mode runs no managers of its own yet and idles until asked to leave.

#include "frame/GameMode.h"

class GMLobby : public GameMode {};

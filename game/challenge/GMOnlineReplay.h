#pragma once
// Game mode 25: "ONLINEREPLAY", a television channel of race replays from the game server.
// Placeholder: the mode runs no managers of its own yet and idles until asked to leave.

#include "frame/GameMode.h"

class GMOnlineReplay : public GameMode {};

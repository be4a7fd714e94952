#pragma once
// Game mode 19: "AITRAINER", the tool that measures how AI cars brake and turn.
// Placeholder: the mode runs no managers of its own yet and idles until asked to leave.

#include "frame/GameMode.h"

class GMAiTrainer : public GameMode {};

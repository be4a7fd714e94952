#pragma once
// Game mode 16: "DRESSING", the room where the avatar's look is changed.
// Placeholder: the mode runs no managers of its own yet and idles until asked to leave.

#include "frame/GameMode.h"

class GMDressing : public GameMode {};

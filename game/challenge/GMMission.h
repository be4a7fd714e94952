#pragma once
// Game mode 5: "MISSION", one challenge, race or passenger mission in the open world.
// Placeholder: the mode runs no managers of its own yet and idles until asked to leave.

#include "frame/GameMode.h"

class GMMission : public GameMode {};

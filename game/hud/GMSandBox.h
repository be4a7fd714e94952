#pragma once
// Game mode 12: "SANDBOX", the world around a fixed camera.
// Placeholder: the mode runs no managers of its own yet and idles until asked to leave.

#include "frame/GameMode.h"

class GMSandBox : public GameMode {};

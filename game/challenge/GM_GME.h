#pragma once
// Game mode 6: "EDITOR", the challenge editor; mode 8 "INSTANTCHALLENGE" runs it too.
// Placeholder: the mode runs no managers of its own yet and idles until asked to leave.

#include "frame/GameMode.h"

class GM_GME : public GameMode {};

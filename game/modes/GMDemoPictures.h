#pragma once
// The demo picture modes: a movie pages through full-screen pictures, then the mode leaves.
// Mode 30 "INTRO_DEMO" opens the game after its pictures; mode 27 "OUTRO_DEMO" ends the program.
// Placeholder: no pictures yet; both idle until asked to leave.

#include "frame/GameMode.h"

class GMDemoPictures : public GameMode {};

class GMIntroDemo : public GMDemoPictures {};

class GMOutroDemo : public GMDemoPictures {};

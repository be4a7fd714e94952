#pragma once
// The game code's own library descriptor: the game's services log through its channel.

#include "qvSys/qvSysLibrary.h"

extern qvPlainLibrary g_gameLibrary;

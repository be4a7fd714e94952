/*
 * Defines the one descriptor that the game's log calls share.
 */
#include "frame/GGameLibrary.h"

qvPlainLibrary g_gameLibrary("Game", 1, 0, 0, __DATE__, __TIME__);

#pragma once
// The in-game menu of the HUD movie and its message box (it keeps the base's name). Not built yet: the
// manager holds its place in the driving modes' lists.

#include "frame/MngBase.h"

class MngInGameMenu : public MngBase {};

#pragma once
// Game mode 14: "AVATARSHOWCASE", the player's avatar shown alone.
// Placeholder: the mode runs no managers of its own yet and idles until asked to leave.

#include "frame/GameMode.h"

class GMAvatarShowcase : public GameMode {};

#pragma once
// Game mode 4: "SHOP", the inside of a shop spot.
// Placeholder: the mode runs no managers of its own yet and idles until asked to leave.

#include "frame/GameMode.h"

class GMShop : public GameMode {};

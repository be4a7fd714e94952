#pragma once
// The tiles debug page: its switches and indices (showing the tile grid, one tile, one meta tile, one
// heightmap) and its display, and the page of five entries placed before it, which do nothing.

#include "qvDebug/qvDebugMenu.h"

extern const qvDebugPage g_tileDebugPage;
extern const qvDebugPage g_tileDebugSparePage;

// Registers both pages with the game's debug library, once: the spare page first.
void TileDebugRegister();

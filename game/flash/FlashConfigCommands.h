#pragma once
// The Flash commands of the game script: the Flash service's folders and its movie table with the boot
// menu. Each reads from argument 1.

class GConfigCommandTable;

void RegisterFlashCommands(GConfigCommandTable& table);

#pragma once
// The Flash, tool and debug commands of the game script.

class GConfigCommandTable;

void RegisterToolCommands(GConfigCommandTable& table);

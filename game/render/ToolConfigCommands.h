#pragma once
// The tool and debug commands of the game script.

class GConfigCommandTable;

void RegisterToolCommands(GConfigCommandTable& table);

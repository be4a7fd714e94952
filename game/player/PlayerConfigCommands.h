#pragma once
// The player default and online commands of the game script.

class GConfigCommandTable;

void RegisterPlayerCommands(GConfigCommandTable& table);

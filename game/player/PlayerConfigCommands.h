#pragma once
// The player default commands of the game script.

class GConfigCommandTable;

void RegisterPlayerCommands(GConfigCommandTable& table);

#pragma once
// The AI, traffic and police commands of the game script.

class GConfigCommandTable;

void RegisterAICommands(GConfigCommandTable& table);

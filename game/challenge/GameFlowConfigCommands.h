#pragma once
// The game flow and leaderboard commands of the game and leaderboard scripts.

class GConfigCommandTable;

void RegisterGameFlowCommands(GConfigCommandTable& table);

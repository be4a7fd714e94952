#pragma once
// The replay camera and recording commands of the replay script.

class GConfigCommandTable;

void RegisterReplayCommands(GConfigCommandTable& table);

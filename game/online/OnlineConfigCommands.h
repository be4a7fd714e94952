#pragma once
// The online commands of the game script: the servers' hosts, the default login, the lobby, the GPS
// tracker, the debug host, the session switches and the multiplayer name.

class GConfigCommandTable;

void RegisterOnlineCommands(GConfigCommandTable& table);

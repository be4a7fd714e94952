#pragma once
// The "LAN_" and "NET512_" commands of the game script: the values of the two network timing profiles.

class GConfigCommandTable;

void RegisterNetworkProfileCommands(GConfigCommandTable& table);

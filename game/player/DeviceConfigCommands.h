#pragma once
// The device, action and driving input commands of the device profiles.

class GConfigCommandTable;

void RegisterDeviceCommands(GConfigCommandTable& table);

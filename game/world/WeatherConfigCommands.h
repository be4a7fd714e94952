#pragma once
// The weather configuration commands of the weather scripts.

class GConfigCommandTable;

void RegisterWeatherCommands(GConfigCommandTable& table);

#pragma once
// The effect switch, grass and weather description commands of the FX and weather description scripts.

class GConfigCommandTable;

void RegisterEffectCommands(GConfigCommandTable& table);

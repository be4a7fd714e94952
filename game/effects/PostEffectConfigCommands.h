#pragma once
// The post effect, HDR, reflection and avatar light commands.

class GConfigCommandTable;

void RegisterPostEffectCommands(GConfigCommandTable& table);

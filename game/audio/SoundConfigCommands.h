#pragma once
// The sound and radio commands of the audio and radio scripts.

class GConfigCommandTable;

void RegisterSoundCommands(GConfigCommandTable& table);

#pragma once
// The configuration's own commands, on the settings it keeps (system, video and start-up); every other
// area registers the commands of its own records.

class GConfigCommandTable;
struct GSConfigSettings;
struct GSRenderVideoSettings;

void RegisterSystemCommands(GConfigCommandTable& table);

// The display choices of the scripts and switches, handed to the Render service before it starts: the
// window, the full-screen size of the chosen resolution mode (with the 4:3 screen ratio, the largest
// 4:3 size within it), vertical blank, antialiasing, HDR rendering and pools.
void PushVideoSettings(const GSConfigSettings& settings, GSRenderVideoSettings& video);

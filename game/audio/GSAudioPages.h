#pragma once
// The audio service's pages in the debug menu "qvAudio": "Clients" (a "Refresh" button, an "Index"
// selector over the clients and the selected client's values, editable) and "Overview" (the mixing
// thread's timing, the audio heap, the mixers and the clients of the current mix), printed every frame
// while open.

#include <cstdint>

#include "qvDebug/qvDebugMenu.h"

class GSAudio;

constexpr int32_t kAudioPageLineSize = 96;
constexpr int32_t kAudioPageLines = 48;

struct GSAudioPageText {
    char lines[kAudioPageLines][kAudioPageLineSize] = {};
    int32_t count = 0;
};

// The name of a mix's game mode on the overview page: "Unknown" without a mode, "GAME_MODE_UNKNOWN"
// for an id outside 0 to 30.
const char* GSAudioModeLabel(bool hasMode, int32_t modeId);
// The overview page's lines for the service and the current mode.
void GSAudioFormatOverview(GSAudio& audio, bool hasMode, int32_t modeId, GSAudioPageText& text);
void GSAudioRegisterPages();

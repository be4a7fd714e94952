#pragma once
// "Streaming Debug": the debug menu page of the streamed world. It shows the streaming state (cells,
// what is drawn, whether the rings stream, the object level-of-detail factor) and switches the levels
// on and off; its sub-page moves the streaming position sector by sector while the rings are held.

#include <cstdint>

#include "qvDebug/qvDebugMenu.h"

class qvMemHeap;

// Bits of the draw mask: what the menu shows as drawn.
enum StreamingDrawBit : uint32_t {
    kStreamingDrawWorld = 1u << 0,
    kStreamingDrawArea = 1u << 1,
    kStreamingDrawSector = 1u << 2,
    kStreamingDrawShadow = 1u << 3,
    kStreamingDrawCloud = 1u << 4,
    kStreamingDrawBackground = 1u << 5,
    kStreamingDrawCars = 1u << 6,
    kStreamingDrawSun = 1u << 7,
};
constexpr uint32_t kStreamingDrawAll = 0xFFu;
constexpr float kStreamingObjectLodStep = 0.1f;
constexpr float kStreamingTesselScale = 1000000.0f;  // "HeightMap LOD" shows a heightmap's factor times this
constexpr float kStreamingTesselStep = 1.0f;
constexpr float kStreamingTesselMax = 1000000.0f;

// What the menu reaches outside the world, filled by the game; a missing one does nothing.
struct StreamingDebugHooks {
    void (*setVehiclesDrawn)(bool drawn) = nullptr;  // the draw byte of every vehicle display model
    void (*makeBookmark)() = nullptr;                // the bookmark tool stores the current place
    qvMemHeap* workHeap = nullptr;                   // the work heap, when the game has one
};

struct StreamingDebugState {
    uint32_t drawMask = kStreamingDrawAll;
    int32_t objectSwitches[2] = {1, 1};       // "NETWORK", "BLOCK" of the object page
    float tessel[3] = {};                     // "HeightMap LOD": sector, area and world factors, scaled
    StreamingDebugHooks hooks;
};
StreamingDebugState& GetStreamingDebug();

extern const qvDebugPage g_streamingDebugPage;      // the main menu
extern const qvDebugPage g_streamingDebugMovePage;  // "Streaming Debug": the moves

// Registers the main menu with the game's debug library, once.
void StreamingDebugRegister();

// The command of a page bound to a key name; null when none.
const qvDebugPageCommand* StreamingDebugFindCommand(const qvDebugPage& page, const char* key);

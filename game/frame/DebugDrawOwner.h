#pragma once
// The debug-draw owner a game mode publishes: the batch that debug drawing without a batch of its own
// writes into, and the fill switch that turns outlines into filled quads. One default owner stands in
// while no mode publishes its own, so the running game always has one; its batch is made by the debug
// draw once the renderer is up.

#include <cstdint>

class qvRenderBatch;

struct DebugDrawOwner {
    qvRenderBatch* batch = nullptr;
    uint8_t fillSwitch = 0;  // 1: every outline is drawn filled
};

// The published owner, or the default one when none is published.
DebugDrawOwner& GetDebugDrawOwner();
DebugDrawOwner& GetDefaultDebugDrawOwner();
// A mode publishes its owner while it runs and clears it (null) when it ends.
void PublishDebugDrawOwner(DebugDrawOwner* owner);

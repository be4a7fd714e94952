#pragma once
// The AI menu of the debug library: its switches, read by the AI's debug drawing, and its pages.

#include "qvDebug/qvDebugMenu.h"

class qvRenderBatch;

// The switches of the "Debug Drawing toggles" page, all off at start.
struct AiDebugSwitches {
    bool debugDraw = false;  // "Debug Draw": every AI vehicle draws its box and its components' geometry
};

AiDebugSwitches& GetAiDebugSwitches();

// Adds the AI menu's pages to the debug page table once: "Debug Drawing toggles" and the gain pages.
void AiRegisterMenuPages();
void AiBuildDebugDrawingPage(qvDebugHandle handle);

// The AI's part of the draw pass: while "Debug Draw" is on, every vehicle of the pool draws into the
// batch (null: the debug batch of the published debug-draw owner).
void AiDebugDrawVehicles(qvRenderBatch* batch);

#pragma once
// The AI menu of the debug library: its switches, read by the AI's debug drawing, and its pages.

#include <cstdint>

#include "qvDebug/qvDebugMenu.h"

class qvRenderBatch;

// "NavPath Details": what a route ring's debug drawing shows (NOTHING draws nothing; the others draw
// the ring's line and its current record, and these their extras or colours).
enum AiNavPathDetail : int32_t {
    kAiNavPathNothing = 0,
    kAiNavPathSimple = 1,
    kAiNavPathMinCurvatures = 2,
    kAiNavPathAllCurvatures = 3,
    kAiNavPathRoadBends = 4,
    kAiNavPathCurveSpeed = 5,
    kAiNavPathWaypointType = 6,
    kAiNavPathGrade = 7,
    kAiNavPathNoJumpMaxSpeed = 8,
};

// "Car Status": what a traffic car's 3-D label shows (NOTHING draws none).
enum AiCarStatus : int32_t {
    kAiCarStatusNothing = 0,
    kAiCarStatusNavState = 1,
    kAiCarStatusVisibility = 2,          // VIS + GOID
    kAiCarStatusRemoteVisibility = 3,    // RVIS
    kAiCarStatusAvoidingPolice = 4,
    kAiCarStatusZone = 5,                // DISTRIBUTION ZONE
};

// The switches of the "Debug Drawing toggles" page, all off at start.
struct AiDebugSwitches {
    bool debugDraw = false;  // "Debug Draw": every AI vehicle draws its box and its components' geometry
    int32_t navPathDetails = kAiNavPathNothing;  // "NavPath Details": what the route rings draw
    float navPathSurelevation = 1.5f;             // "NavPath Surelevation": metres the route rings are raised
    int32_t carStatus = kAiCarStatusNothing;      // "Car Status": the traffic cars' labels
    bool policeSeeAll = false;  // the police see every car within their search distance, whatever the angle
};

AiDebugSwitches& GetAiDebugSwitches();

// Adds the AI menu's pages to the debug page table once: "Debug Drawing toggles", "Traffic Spawner" and
// the gain pages.
void AiRegisterMenuPages();
void AiBuildDebugDrawingPage(qvDebugHandle handle);
// The spawner's tuning: the wanted visible cars and their ratio, the spawn distances and reaction time,
// the decision intervals, and the reset of the visibility measures.
constexpr const char* kAiTrafficSpawnerPage = "Traffic Spawner";
void AiBuildTrafficSpawnerPage(qvDebugHandle handle);

// The AI's part of the draw pass: while "Debug Draw" is on, every vehicle of the pool draws into the
// batch (null: the debug batch of the published debug-draw owner).
void AiDebugDrawVehicles(qvRenderBatch* batch);

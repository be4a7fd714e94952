#pragma once
// The parts of the AI service that later work builds, each in its least form: the service calls them
// at their steps (GS_AI) and keeps the fields it writes of them. Each is replaced by its own component:
// the culling bubble with the traffic, the online share and the motion blender with
// shared traffic, the crowd with the pedestrians, the optimiser with the trajectories, the debug
// displays with the AI tools.

#include <cmath>
#include <cstdint>

#include "qvMath/qvMathTypes.h"

class qvMemHeap;
class qvSysThread;

constexpr int32_t kAiCullingListSize = 16;   // the culling bubble's sorted list

// The focus bubble of the traffic: radii with their squares, its half-angle, its sorted list (from the
// AI heap) and the AI-paused switch of the rivals.
struct AiCullingBubble {
    float radii[3] = {100.0f, 250.0f, 200.0f};
    float squares[3] = {10000.0f, 62500.0f, 40000.0f};
    float halfAngle = 0.78539819f;
    // Where a world point lies from the focus (its matrix: row 2 forwards, row 3 the place), in the
    // horizontal plane: 0 in sphere 1, 1 in the field of view (either way along the forward axis) within
    // sphere 2, 2 elsewhere within the outer sphere, 3 outside it.
    int32_t Classify(const qvMathMatrix& focus, const qvMathVec& point) const {
        const float dx = point.x - focus.row[3].x, dz = point.z - focus.row[3].z;
        const float d2 = dx * dx + dz * dz;
        if (d2 <= squares[0]) {
            return 0;
        }
        if (d2 > squares[1]) {
            return 3;
        }
        const float fx = focus.row[2].x, fz = focus.row[2].z;
        const float along = std::fabs(dx * fx + dz * fz), across = std::fabs(dx * fz - dz * fx);
        return d2 <= squares[2] && std::atan2(across, along) <= halfAngle ? 1 : 2;
    }
    void* sortedList = nullptr;
    float lastCullingTime = -1.0f;
    bool aiPaused = false;
};

// The sharing of traffic between the players of a network session.
struct AiNetTrafficShare {
    void Step(float dt, float t) {}
    void Group(float now) {}
    bool initialised = false;
    float lastGroupingTime = 0.0f;
};

// Moves remote AI cars smoothly to their received poses.
struct AiCarMotionBlender {
    void Init() {}
    void Term() {}
    void Update(float t, float dt) {}
};

// Walkers on walk zones.
struct AiPedestrians {
    void Init() {}
    void Term() {}
};

// The trajectory job pool; it runs its passes with the application's worker thread.
struct AiTrajectoryOptimizer {
    void Init(qvMemHeap* heap) { enabled = heap != nullptr; }
    void Run(qvSysThread* worker) {}
    void Term() { enabled = false; }
    bool enabled = false;
};

// The AI debug displays and their render batch.
struct AiDebugDisplays {
    void Create() { created = true; }
    void Release() { created = false; }
    void Step(float dt, float t) {}
    void Draw() {}
    bool selectionShown = false;  // the two selection switches of the debug menu
    void* selection = nullptr;
    bool forceOptimWhenPaused = false;
    bool created = false;
};

// The car trace tool.
struct CAiTraceTool {
    void Reset() {}
    void Update(float t) {}
};

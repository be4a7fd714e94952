#pragma once
// The traffic spawner: keeps the traffic around the player at its wanted density. Each frame it finds
// the focus (the player's car, or the camera), sizes the spawn circle from the focus speed, finds where
// the roads cross that circle (insertion points, each with a probability and a visible probability),
// estimates how visible every AI car is, and decides whether to create a traffic car or to remove the
// least visible one to make room. The pool creates and removes the cars.

#include <cstdint>

#include "ai/AiConfig.h"
#include "ai/AiGeometry.h"
#include "qvMath/qvMathTypes.h"
#include "qvRender/qvRenderScene.h"
#include "world/CRoadPos.h"

class CAiVehicle;
class CarState;
class CRoadGraph;
struct AiPool;

constexpr int32_t kAiInsertionPointCapacity = 128;
constexpr float kAiInsertionSpacing = 50.0f;          // between two points of one road and direction
constexpr float kAiFocusRoadFactor = 10.0f;           // a point on the focus road is that much likelier
constexpr float kAiLeastVisibleSpacing = 0.5f;        // seconds between two least-visible removals
constexpr float kAiLeastVisibleLimit = 1.5f;          // a car scoring this or more is never removed so
constexpr float kAiViewFadeTime = 10.0f;              // how long a car counts as seen after a view saw it
constexpr int32_t kAiServedTemplateCount = 8;         // the loaded templates a zone is served by
constexpr char kAiLeastVisibleReason[] = "least visible traffic, need visible";
constexpr char kAiNeedCopReason[] = "least visible traffic, need cop";

// A place where a traffic car may appear: a road crossing the spawn circle in one direction.
struct AiInsertionPoint {
    CRoadPos position;
    float probability = 0.0f;         // raw, then normalised by the pass
    float visibleProbability = 0.0f;  // the probability when the main view sees the point, else 0
    bool reverse = false;             // found on the way out of the circle
    qvMathVec point{};
    qvMathVec tangent{};              // horizontal, unit, along the point's direction
    int32_t zone = 0;
};

// Where a road piece (a cubic Bezier curve) meets the circle of radius r around the focus, in the
// horizontal plane: the length of the curve inside and its first two crossings (curve parameter and
// whether the curve leaves the circle there).
struct AiCircleCrossing {
    float insideLength = 0.0f;
    int32_t count = 0;
    float t[2] = {};
    bool leaving[2] = {};
};
AiCircleCrossing AiCrossCircle(const qvMathVec control[4], const qvMathVec& focus, float r);

// The estimated visibility of a car at time t: up to 3 for the main view (fading over fadeA after it
// last saw the car), up to 2 for the second view, at least 1, then with a main view scaled down with the
// distance d from it over [0, visibilityDistance]. A negative last-seen time is never seen.
float AiVisibilityScore(float t, float lastSeenA, float lastSeenB, float fadeA, float fadeB, bool hasViewA,
                        float distance, float visibilityDistance);

// The traffic wanted around the focus and how much of it in view.
struct AiWantedTraffic {
    int32_t wanted = 0;
    int32_t wantedVisible = 0;
};
// With the forced police density: the traffic and missing police cars within the template cars'
// maximum; otherwise the lanes inside the circle (metres) at `density` cars a lane-kilometre, at most
// maxTraffic. Rounded by adding 0.5 and truncating.
AiWantedTraffic AiComputeWantedTraffic(bool forcedDensity, int32_t maxTraffic, int32_t maxPolice, int32_t policeCount,
                                       int32_t templateMax, float visibleRatio, float laneLength, float density);

// Whether the traffic step's next car is a police car: never unless both deficits are above 0; then
// always when forced (the forced police density or the pool's police special switch) with a police
// deficit at least the traffic deficit, else when a draw (taken only then) is below `spawnProba`.
bool AiChoosesPolice(int32_t policeDeficit, int32_t trafficDeficit, bool forced, float spawnProba,
                     float (*draw)(void* user), void* user);

// The zones (0..5) a weighted pick may use: a zone counts when it wants traffic (or the dense-traffic
// switch is on); a counting zone is served when one of the first eight loaded models is listed in it with
// a frequency above 0. True when every counting zone is served.
bool AiServedZones(const AiConfig& config, const int32_t* loadedIds, int32_t loadedCount, bool denseTraffic,
                   bool served[kAiZoneCount]);

// A weighted pick among the points of served zones (plain weights: the probabilities; visible: the
// visible probabilities) with a draw in [0, 1); -1 when none. A plain pick turns a point whose road part
// has no lane toward its direction around.
int32_t AiPickInsertionPoint(AiInsertionPoint* points, int32_t count, bool visibleWeights, float visibleSum,
                             const bool served[kAiZoneCount], bool allServed, float draw);

// The lateral value of a road block's first car at an insertion point, from the road part's speed
// against the police model's speed (its database speed field x 0.001): beyond three times it -0.66,
// beyond twice it -0.5, both also bringing the next traffic decision forward; else 0.
struct AiRoadBlockLateralChoice {
    float lateral = 0.0f;
    bool quicken = false;  // the current spawn interval back to its minimum
};
AiRoadBlockLateralChoice AiRoadBlockLateral(float roadSpeed, float policeSpeed);

// What the police step does about the room the template cars leave (C of at most M, O of them owned
// traffic): a road block keeps three cars' room beyond those it placed so far, a chase car one; short of
// room, the least visible owned traffic car goes (none owned: nothing this frame).
enum AiPoliceRoom : int32_t { kAiPoliceRoomFree = 0, kAiPoliceRoomRemove = 1, kAiPoliceRoomWait = 2 };
AiPoliceRoom AiPoliceNeedsRoom(bool roadBlockWant, int32_t templateCars, int32_t templateMax, int32_t ownedTraffic,
                               int32_t roadBlocksPlaced);

// What an insertion pass needs beyond the road graph: the focus, the radius, the road the focus is on
// (none off road), the main view (none without), which areas are loaded (all without a test) and the
// traffic zone of a point (zone 0 without).
struct AiInsertionInput {
    qvMathVec focus{};
    float radius = 0.0f;
    const CRoadPos* focusRoad = nullptr;
    const qvRenderCamera* view = nullptr;
    bool (*isLoaded)(const qvMathVec& point) = nullptr;
    int32_t (*zoneAt)(const qvMathVec& point) = nullptr;
};

// The result of an insertion pass: the points (probabilities normalised) and the road inside the circle.
struct AiInsertionPass {
    AiInsertionPoint points[kAiInsertionPointCapacity];
    int32_t count = 0;
    float probabilitySum = 0.0f;  // of the normalised probabilities
    float visibleSum = 0.0f;      // of the normalised visible probabilities
    float roadLength = 0.0f;
    float laneLength = 0.0f;
    float zoneLengths[kAiZoneCount] = {};
    float maxProbability = 0.0f;
    float minProbability = 1.0f;
};
// Walks the road pieces of the grid cells under the circle whose area is loaded and gives every piece
// crossing the circle two points at each of its first two crossings, one a direction. A piece wholly
// inside gives points only at the ends of the network (a junction its road alone meets): elsewhere the
// roads crossing the circle bring the traffic in. A point within 50 m of another of the same road and
// direction, or beyond the 128th, is dropped.
void AiRunInsertionPass(CRoadGraph& graph, const AiInsertionInput& input, AiInsertionPass* out);

class AiTrafficSpawner {
public:
    AiTrafficSpawner() = default;
    // The AI service's start and end: the points emptied, the seed, radius, ratio and intervals set.
    void Init();
    void Term();
    // The frame step: views, focus, radius, zone, the visibility passes, the insertion pass and the
    // traffic step. Nothing when dt is not positive or there are no roads.
    void Update(float dt, float t);
    // The debug print on the AI debug channel.
    void PrintDebug() const;
    // Both visibility statistics back to empty.
    void ResetVisibilityMeasures();
    // A car at a plainly weighted insertion point; false when none is found or the pool refuses.
    bool DebugSpawn();

    // The traffic step at time t (also run by Update): a decision every spawn interval creates a car
    // where the traffic is short, or removes the least visible one when the visible share is short.
    void TrafficStep(float t);
    // The police step at time t (also run by Update, before the traffic step): while the police manager
    // wants a road block, room for it and its next car across the road; while it wants a chase car for a
    // wanted player, a police car where the roads enter the spawn circle.
    void PoliceStep(float t);
    // The police insertion pick: the first insertion point on a road that meets the first junction the
    // radius worker finds at least the spawn radius away from the focus road position (driving away from
    // it when leaving, toward it when approaching only), or on the focus road itself; its direction set.
    // False when none qualifies (no points, no focus road, no such junction).
    bool PolicePick(bool leaving, bool approaching, CRoadPos* out);
    // The least visible removable car of this computer, queued for removal with the reason when it
    // scores below 1.5; true when one was queued.
    bool RemoveLeastVisible(float t, const char* reason);
    // The estimated visibility of a vehicle at time t, its last-seen times updated by the views.
    float EstimateVisibility(CAiVehicle& vehicle, float t);
    // The estimated visibility of the pool's traffic and then of its other vehicles.
    void VisibilityPass(float t);
    void InsertionPass();

    uint32_t seed = 12345;
    bool initialised = false;
    qvMathVec focusPosition{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec focusVelocity{0.0f, 0.0f, 0.0f, 0.0f};
    CRoadPos focusRoad;
    float spawnRadius = 100.0f;
    // Camera A: the current game camera, copied each frame. Camera B (the environment-map or rear-view
    // view) is none until the renderer gives those views.
    qvRenderCamera viewA;
    bool hasViewA = false;
    bool hasViewB = false;
    AiInsertionPass pass;
    int32_t actualTraffic = 0;
    int32_t wantedTraffic = 0;
    int32_t visibleTraffic = 0;
    int32_t wantedVisibleTraffic = 0;
    int32_t freeTrafficSlots = 0;
    float visibleRatio = 0.2f;
    float intervalMin = 0.01f;
    float intervalMax = 0.2f;
    float currentInterval = 0.1f;
    float lastDecisionTime = -1.0f;
    float lastLeastVisibleTime = 0.0f;
    float lastGroupTime = 0.0f;
    bool cameraFocus = false;
    bool realVisibilityTest = false;
    float fadeA = kAiViewFadeTime;
    float fadeB = kAiViewFadeTime;
    AiRollingAverages estimatedStatistic;
    AiRollingAverages realStatistic;
    int32_t currentZone = 0;
    int32_t decisions = 0;            // traffic decisions made since Init
    int32_t leastVisibleRemovals = 0;
    int32_t roadBlockCreations = 0;  // road-block cars asked of the pool since Init
    int32_t chaseCreations = 0;      // chase cars asked of the pool since Init

private:
    void UpdateViews();
    void UpdateFocus();
    void UpdateZone();
    float NextReal();
};

#pragma once
// The traffic pool: adds and removes AI vehicles around the player.
// Paused until the game starts; while paused its update adds no vehicles. It holds the road-data cache.

#include <cstdint>

#include "qvMath/qvMathTypes.h"
#include "world/RoadDataCache.h"

class CAiVehicle;

// The category lists the AI reads by kind: list k holds the vehicles of kind k (0 to 8).
constexpr int32_t kAiListCapacity = 16;
constexpr int32_t kAiListOpponents = 3;
constexpr int32_t kAiListScenaric = 7;  // the scenaric cars (VEH_PLAYER_GUIDED)
constexpr int32_t kAiKindListCount = 9;


// The traffic's own vehicles: a parked vehicle placed at a matrix (null when the traffic refuses: off,
// full of parked cars, out of vehicles), and the removal of a vehicle at once. The AI traffic installs
// them; without them the pool has no vehicles to give.
struct AiVehicleSource {
    CAiVehicle* (*addParked)(const qvMathMatrix& m, int32_t vehicleType) = nullptr;
    void (*removeNow)(CAiVehicle* vehicle, const char* reason) = nullptr;
};

// Distances around the player within which AI vehicles are kept, with their squares, and the view
// angle of the field-of-view test.
struct AiPoolCulling {
    float distances[3] = {100.0f, 250.0f, 200.0f};
    float angle = 0.785398f;  // radians
    float squaredDistances[3] = {10000.0f, 62500.0f, 40000.0f};
};

// Where new traffic appears: the reaction time (spawn radius per unit of speed) and the distance band.
struct AiPoolSpawnDistances {
    float reactionTime = 2.0f;
    float minDistance = 100.0f;
    float maxDistance = 300.0f;
};

struct AiPool {
    // The service's start and end; each frame the list rebuild, culling, removal queue and vehicles.
    void Init() {}
    void Term() {}
    // Keeps the AI clock and updates every attached vehicle.
    void Update(float dt, float t);
    // Every vehicle goes; with unloadTemplates the model templates too.
    void RemoveAll(bool unloadTemplates) { ++removeAllCount; }

    bool paused = true;  // the hold flag: no traffic is created while it is set
    bool trafficSwitch = false;
    bool policeSwitch = false;
    float policeDensity = 1.0f;
    bool policeSpecial = false;
    AiPoolCulling culling;
    AiPoolSpawnDistances spawnDistances;
    CRoadCache roadCache;
    AiVehicleSource source;

    // A vehicle parked at the matrix for the owner (recorded as a parked-spot owner); null when refused.
    CAiVehicle* AddParkedVehicle(const qvMathMatrix& m, int32_t vehicleType, void* owner);
    // Marks the vehicle to be removed and has the traffic remove it at once, with the reason.
    void RemoveNow(CAiVehicle* vehicle, const char* reason);
    // Removes every police car and road block; the rest of the traffic stays. No police car exists
    // yet: the pool counts the requests.
    void DisableCops() { ++copsDisabled; }
    // Removes every bot; the rest stays.
    void DisableBots() { ++botsDisabled; }
    // Removes every opponent, every parked car: none exists yet, the pool counts the requests.
    void RemoveOpponents() { ++opponentsRemoved; }
    void RemoveParked() { ++parkedRemoved; }
    void RemoveTraffic() { ++trafficRemoved; }
    int32_t copsDisabled = 0;
    int32_t botsDisabled = 0;
    int32_t opponentsRemoved = 0;
    int32_t parkedRemoved = 0;
    int32_t trafficRemoved = 0;
    int32_t removeAllCount = 0;

    // The vehicles of a kind list (0 to 8) in the order they came, at most kAiListCapacity; their count.
    // Read from the attached vehicles until the pool keeps its per-frame lists; another list is empty.
    int32_t GetList(int32_t list, CAiVehicle* (&out)[kAiListCapacity]) const;

    // The AI vehicles attached to cars, updated each frame in the order they came.
    static constexpr int32_t kActiveCapacity = 32;
    void AddActive(CAiVehicle* vehicle);
    void RemoveActive(CAiVehicle* vehicle);
    int32_t activeCount = 0;
    CAiVehicle* active[kActiveCapacity] = {};
    float now = 0.0f;  // the AI clock: the time of the last update
};

inline AiPool& GetAiPool() {
    static AiPool pool;
    return pool;
}

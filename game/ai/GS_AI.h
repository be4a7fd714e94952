#pragma once
// "Service : AI": AI drivers, traffic, parked cars and police.
// It holds the road network: loaded from the level bank's road entries when the world has opened that
// bank, dropped when the world unloads its level and when the service ends. Vehicles, traffic and
// police are still to come: their operations are the base ones.

#include <cstdint>

#include "ai/AiTrafficTables.h"
#include "frame/GService.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"
#include "world/RoadNetworkSeam.h"
#include "world/RouteSearch.h"

constexpr int32_t kAiMaxVehicleCount = 16;        // AI vehicles of any kind alive at once
constexpr int32_t kAiForcedCarModelCapacity = 34; // as many models as a zone's traffic repartition lists
constexpr int32_t kAiCarModelNameSize = 32;       // a forced model's name: 31 characters
constexpr int32_t kAiCullingValueCount = 4;       // three distances in metres and a view angle in degrees
constexpr int32_t kAiSpawnValueCount = 3;         // visible ratio, spawn interval minimum and maximum
constexpr int32_t kAiListNodeCapacity = 1024;     // occupant nodes: every AI vehicle on a few roads at once
constexpr int32_t kRoadBankKind = 12;             // the level bank's road entries: type 0 then type 1

// The limits and switches of the AI that the game script sets.
struct AiConfig {
    int32_t vehicleMaxCount = 8;
    int32_t trafficMaxCount = 8;
    int32_t parkedMaxCount = 4;
    int32_t policeMaxCount = 3;
    int32_t physicsMaxCount = 4;  // AI vehicles with full physics
    bool policeCountGiven = false;
    bool traceMode = false;
    float opponentDifficulty = 1.0f;
    bool iaReplacePlayer = false;
    int32_t forceNbOpponents = -1;  // -1: no forcing
    bool sameCarThanPlayer = false;
    float oppSharpTurnLimit = 0.1f;
    float oppSharpTurnMaxSpeed = 10.0f;
    float oppSharpTurnClampValue = 0.7f;
    int32_t wantedDifficulty = 2;
    int32_t wantedBehavior = 2;
    bool wantedGiven = false;
    bool policeForceChase = false;
    bool policeForceDensity = true;
    bool jailEnabled = false;
    float culling[kAiCullingValueCount] = {100.0f, 250.0f, 200.0f, 45.0f};
    float spawn[kAiSpawnValueCount] = {0.2f, 0.01f, 0.2f};
    bool botsEnabled = false;
    int32_t forcedCarModelCount = 0;
    char forcedCarModels[kAiForcedCarModelCapacity][kAiCarModelNameSize] = {};
};

constexpr uint32_t kAiAllCategories = 0xF;
constexpr int32_t kAiTrafficStopped = 0;
constexpr int32_t kAiTrafficNotHeld = 1;

class GS_AI : public GService, public CRoadNetworkOwner {
public:
    GS_AI();
    ~GS_AI() override;
    const char* GetName() override { return "Service : AI"; }
    // Listens to the world's level bank, and loads the road network when the bank is already open.
    bool Init(GApplication* app) override;
    void Term() override;

    void OnLevelBankOpened(GSBankFile& levelBank) override;  // loads the network once
    void OnLevelUnload() override;                           // drops it

    // Finds the road entries of the bank and binds them; false when either is missing or refused.
    bool LoadRoadNetwork(GSBankFile& levelBank);
    void UnloadRoadNetwork();
    bool IsRoadNetworkLoaded() const { return roadNetworkLoaded; }

    // The AI categories that may run (bit 0 opponents, 1 parked cars, 2 police and road blocks, 3 bots)
    // and how traffic is held (0 held and stopped, 1 not held, 2 held until the world mode resumes it).
    // The categories' own services are not built yet: the service keeps what it was asked.
    void EnableAI(uint32_t mask, int32_t holdMode) {
        enabledMask = mask;
        trafficHold = holdMode;
    }

    AiConfig config;
    uint32_t enabledMask = kAiAllCategories;
    int32_t trafficHold = kAiTrafficNotHeld;
    CRoadGraph roadGraph;
    CRoadNodePool listNodePool;
    AiTrafficTables trafficTables;  // made when the network loads
    // The route planner of the game: one pool, the route search and the traffic pool's distance
    // search, made by Init. The distance search's default distance is an AI setting.
    CRoutePool routePool;
    CRouteSearch routeSearch;
    CRouteDistanceSearch distanceSearch;
    float defaultSearchDistance = 0.0f;
    bool roadNetworkLoaded = false;
    const uint8_t* roadEntries[2] = {nullptr, nullptr};
};

inline GS_AI& GetAIService() {
    static GS_AI service;
    return service;
}

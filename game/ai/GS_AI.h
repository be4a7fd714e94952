#pragma once
// "Service : AI": AI drivers, traffic, parked cars, police and bots.
// It holds the road network: loaded from the level bank's road entries when the world has opened that
// bank, dropped when the world unloads its level and when the service ends; nothing of the AI runs
// while it is unloaded. Each frame it decides whether police and bots may run, then updates its parts
// in a fixed order. The parts that later work builds are least objects (AiServiceParts.h).

#include <cstddef>
#include <cstdint>

#include "ai/AiBotPers.h"
#include "ai/AiBotPopulation.h"
#include "ai/AiConfig.h"
#include "ai/AiEventListener.h"
#include "ai/AiGameHooks.h"
#include "ai/AiServiceParts.h"
#include "ai/AiTrafficSpawner.h"
#include "ai/AiRoadObjects.h"
#include "ai/CAiComponent.h"
#include "frame/GFrameHost.h"
#include "frame/GService.h"
#include "qvMemMaster/qvMemHeap.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"
#include "world/RoadNetworkSeam.h"
#include "world/RouteSearch.h"

// The AI's two route workers: the point-to-point search every route goes through, and the radius
// search of the traffic. One implementation serves both names.
using CAiRouteSearch = CRouteSearch;
using CRouteRadiusSearch = CRouteDistanceSearch;

constexpr int32_t kAiListNodeCapacity = 1024;  // occupant nodes: every AI vehicle on a few roads at once
constexpr int32_t kRoadBankKind = 12;          // the level bank's road entries: type 0 then type 1

// EnableAI's categories (a cleared bit removes that category) and modes.
constexpr uint32_t kAiOpponents = 1u << 0;
constexpr uint32_t kAiParked = 1u << 1;
constexpr uint32_t kAiPoliceAndRoadBlocks = 1u << 2;
constexpr uint32_t kAiBots = 1u << 3;
constexpr uint32_t kAiAllCategories = 0xF;
constexpr int32_t kAiTrafficStopped = 0;  // the traffic is held, removed, and police and bots stay off
constexpr int32_t kAiTrafficNotHeld = 1;  // nothing is held
constexpr int32_t kAiTrafficHeld = 2;     // held until the world mode resumes it

constexpr float kAiMaxFrameTime = 0.06f;         // the AI never steps more than 60 ms at once
constexpr uint32_t kAiSeedAtConstruction = 12345;
constexpr int32_t kAiReplayBlockSize = 2240;     // the AI block of a debug replay frame
constexpr int32_t kAiGameModeMission = 5;
constexpr uint32_t kAiOpenWorldInitialState = 0xC0C0;
constexpr int32_t kAiUpdateStepCount = 15;

// What the AI writes into a physics vehicle's control record when it drives the car, field by field.
struct AiCarControlRecord {
    uint8_t flag0 = 0;
    int32_t int1 = 0;
    int32_t int2 = 0;
    int32_t int3 = 0;
    float float4 = 0.0f;
    int32_t int5 = 0;
    int32_t int6 = 0;
    float float7 = 0.0f;
    int32_t int8 = 0;
    float float9 = 0.0f;
    uint8_t flag10 = 0;
    uint8_t flag11 = 0;
    int32_t int12 = 0;
};

// What the bot table says of one bot: its index, name, home zone (the bot value) and the difficulty
// and personality of its driver type.
struct AiBotInfo {
    int32_t index = -1;
    char name[kAiBotNameSize] = {};
    int32_t value = -1;
    int32_t difficulty = 1;
    int32_t personality = 2;
};

// The hard-coded zone (0..6) of a world cell (column, row) of 8 x 8 sectors; -1 for a cell in none.
int32_t AiGetWorldZone(int32_t column, int32_t row);

// The (difficulty, personality) of a driver type's text id: one of twelve known ids, else (1, 2).
void AiBotDriverType(uint64_t textId, int32_t& difficulty, int32_t& personality);

// The money for beating a bot of a vehicle class: 100, 1000 or 10000 for class 0, 1, 2; 0 for another.
int32_t AiBotClassReward(int32_t vehicleClass);

class GS_AI : public GService, public CRoadNetworkOwner {
public:
    GS_AI();
    ~GS_AI() override;
    const char* GetName() override { return "Service : AI"; }
    // Registers the police settings and the car code's AI hooks, then the service's start steps in
    // order; listens to the world's level bank and loads the road network when it is already open.
    bool Init(GApplication* app) override;
    void Start() override;                    // holds the traffic until a mode resumes it
    void Update(float dt, float t) override;  // the fifteen steps, dt capped at 0.06 s
    void Draw() override;
    void Stop() override;
    void Term() override;

    void OnLevelBankOpened(GSBankFile& levelBank) override;  // loads the network once
    void OnLevelUnload() override;                           // drops it

    // Finds the road entries of the bank and binds them; false when either is missing or refused.
    bool LoadRoadNetwork(GSBankFile& levelBank);
    void UnloadRoadNetwork();
    bool IsRoadNetworkLoaded() const { return roadNetworkLoaded; }

    // The AI categories to keep (kAiOpponents...) and how traffic is held (kAiTrafficStopped...).
    void EnableAI(uint32_t mask, int32_t holdMode);
    // The culling bubble's AI-paused switch; each opponent stops being physical, driven and heard
    // (paused), or is driven and heard again (resumed).
    void PauseOpponents(bool pause);
    // Every opponent, then the first scenaric car, hands the event to its behaviour, then its plan.
    void BroadcastEvent(const AiEvent& event);
    void SetCopsDisabled(bool disabled);
    void SetBotsDisabled(bool disabled);
    void DisableCopsNow();
    void DisableBotsNow();
    bool AreCopsActive() const;
    void SetPoliceFactor(float factor, bool aggressiveLine, bool roadBlocks);
    void SetPoliceFactorDefault(float factor);
    // Clears the hold, switches traffic and police on; a position becomes the spawner's focus.
    void ResumeTraffic(const qvMathVec* position = nullptr);
    void RefreshOnlineTraffic();
    void SyncTrafficToLocalPlayer();  // nothing without a session
    bool IsNetworkInhibited() const;
    void SetMission(void* mission) { runningMission = mission; }
    void* GetMission() const;
    bool HasMission() const { return GetMission() != nullptr; }
    static void ResetCarControlRecord(AiCarControlRecord* record);
    // The AI block of a debug replay frame: a 32-bit length and that many bytes (none are written; at
    // most the block's size is kept of a longer one, the rest skipped).
    void WriteReplayBlock(GFrameHost& host);
    void ReadReplayBlock(GFrameHost& host);

    // The game database's bot table, bot i a row of it. Every accessor fails (-1, false) when the
    // table is missing or i lies outside it.
    static bool GetBotInfo(int32_t i, AiBotInfo& out);  // an invalid bot: index -1, no name, value -1
    static int32_t GetBotPersonality(int32_t i);      // 0..3
    static int32_t GetBotVehicleClass(int32_t i);     // 0..2, the difficulty of the driver type
    static int32_t GetBotVehicleId(int32_t i);        // the vehicle id of the bot's car
    static int32_t FindBotByVehicle(int32_t vehicleId);
    static bool GetBotName(int32_t i, char* buffer, size_t size);  // false when size < 32
    static bool GetBotNumber(int32_t i, int32_t* out);
    static int32_t GetBotSpawnNumber(int32_t i);
    // The money for beating bot i: 100, 1000 or 10000 by its vehicle class (0, 1, 2), 0 for another
    // class, no bot, or a bot the player data marks beaten.
    static int32_t GetBotReward(int32_t i);
    // The hard-coded zone of the world cell that holds the position; -1 without a position or a world.
    static int32_t GetZoneAt(const qvMathVec* position);

    // The AI heap: blocks of the road-object index, the culling list and the optimiser.
    void* HeapAlloc(size_t size);
    static void HeapFree(void* block);

    // A step of Update as it runs (1 to 15), for whoever watches the frame's order.
    using StepRecorder = void (*)(int32_t step, float dt);
    static void SetStepRecorder(StepRecorder recorder);

    AiConfig config;
    uint32_t enabledMask = kAiAllCategories;
    int32_t trafficHold = kAiTrafficNotHeld;
    CRoadGraph roadGraph;
    CRoadNodePool listNodePool;
    AiRoadObjects roadObjects;  // its entries made when the network loads
    // The route planner of the game: one pool, the route search and the traffic pool's distance
    // search, made by Init. The distance search's default distance is an AI setting.
    CRoutePool routePool;
    CRouteSearch routeSearch;
    CRouteDistanceSearch distanceSearch;
    float defaultSearchDistance = 0.0f;
    bool roadNetworkLoaded = false;
    const uint8_t* roadEntries[2] = {nullptr, nullptr};

    qvMemHeap heap;
    uint32_t seed = kAiSeedAtConstruction;
    AiCullingBubble culling;
    AiTrafficSpawner spawner;
    AiNetTrafficShare netShare;
    AiCarMotionBlender blender;
    AiPedestrians pedestrians;
    AiTrajectoryOptimizer optimizer;
    AiDebugDisplays debug;
    CAiTraceTool trace;
    AiBotPopulation bots;
    AiBotPers botPers;
    AiEventListener eventListener{*this};  // registered with the scenaric service from Init to Term
    bool configLoaded = false;   // "AIConfig.xml" was read at the last Init
    bool botPersLoaded = false;  // "AIBotPers.xml" was read at the last Init
    bool suspended = false;
    // The police's arrest sequence runs; the police stay away while suspended; a fine was paid. Stop
    // clears them.
    bool arrestSequence = false;
    bool policeSuspended = false;
    bool finePaid = false;
    bool networkInhibit = false;
    bool copsDisabled = true;
    bool botsDisabled = true;
    bool trafficStopped = false;
    void* runningMission = nullptr;
    uint8_t* replayBlock = nullptr;
    uint32_t replayLength = 0;
    // The global time scale step 14 reads; the game timer's by default.
    float (*timeScale)() = nullptr;

private:
    void Mark(int32_t step, float dt) const;
    void LoadBotPersonalities();  // "AIBotPers.xml"; a missing file leaves the table
    void UpdateSwitches();
};

inline GS_AI& GetAIService() {
    static GS_AI service;
    return service;
}

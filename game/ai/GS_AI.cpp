// The AI service: its lifecycle, the frame's fifteen steps, and the road network it loads from the
// level bank and drops again.

#include "ai/GS_AI.h"

#include <cstring>
#include <string>
#include <strings.h>

#include "ai/AiCopMng.h"
#include "ai/AiDebugMenu.h"
#include "ai/AiObjectPlacement.h"
#include "ai/AiPool.h"
#include "ai/AiXmlFile.h"
#include "ai/CAiVehicle.h"
#include "audio/VehicleSoundInstance.h"
#include "cars/CarHooks.h"
#include "cars/GServiceCarState.h"
#include "cars/GameObjectDico.h"
#include "data/GSBankFile.h"
#include "data/GServiceDatabase.h"
#include "physics/GServicePhysics.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "frame/GSTimer.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysTime.h"
#include "scenaric/GServiceScenaric.h"

namespace {

GS_AI::StepRecorder g_stepRecorder = nullptr;

// What the car code asks of the police manager and the traffic.
void RegisterCarHooks() {
    // The current table is copied, changed and set back whole, so hooks that others have filled in
    // survive. UnregisterCarHooks works the same way and clears just these five.
    CarHooks hooks = GetCarHooks();
    hooks.reportInfringement = [](CarState* car, int32_t event) { GetAiCopMng().ReportInfringement(car, event); };
    hooks.copReportSwitches = [](uint8_t& aggressiveReportsOn, uint8_t& suppressReports) {
        const AiCopMng& cops = GetAiCopMng();
        aggressiveReportsOn = cops.aggressiveReportsOn;
        suppressReports = cops.suppressReports;
    };
    hooks.addParkedVehicle = [](const qvMathMatrix& m, int32_t vehicleType, void* owner) -> CarAiLink* {
        return GetAiPool().AddParkedVehicle(m, vehicleType, owner);
    };
    hooks.removeAiVehicle = [](CarAiLink* vehicle, const char* reason, bool release) {
        // The cast gives null for a link that is not a CAiVehicle, and that null is handed on to
        // the pool.
        GetAiPool().RemoveVehicle(dynamic_cast<CAiVehicle*>(vehicle), reason, release);
    };
    hooks.queueAiRemoval = [](CarAiLink* vehicle, const char* reason) {
        GetAiPool().RequestRemovalByOwner(dynamic_cast<CAiVehicle*>(vehicle), reason);
    };
    SetCarHooks(hooks);
}

// The hard-coded zone of the player car's position; -1 without a player car.
int32_t PlayerCarZone() {
    GServiceCarState* cars = GetCarStateServicePtr();
    const CarState* player = cars ? cars->GetPlayerCarState() : nullptr;
    if (!player) {
        return -1;
    }
    // The sectors are found by world coordinates; the car keeps its place relative to the physics origin.
    const qvMathVec world = AiCarWorldMatrix(*player).row[3];
    return GS_AI::GetZoneAt(&world);
}

void UnregisterCarHooks() {
    CarHooks hooks = GetCarHooks();
    hooks.reportInfringement = nullptr;
    hooks.copReportSwitches = nullptr;
    hooks.addParkedVehicle = nullptr;
    hooks.removeAiVehicle = nullptr;
    hooks.queueAiRemoval = nullptr;
    SetCarHooks(hooks);
}

// The database id of a forced traffic model: a row of the traffic brand with that model name (and, when
// the row has a version, that variant as its last character); -1 when none.
int32_t FindTrafficModel(const char* name, int32_t variant) {
    const GServiceDatabase& db = GetDatabaseService();
    // The rows are walked by index until GetVehicle returns null; the same index then fetches the
    // summary that holds the id.
    for (int32_t i = 0; const uint8_t* car = db.GetVehicle(i); ++i) {
        const char* model = db.GetModelText(car);
        if (!db.IsCarOfBrand(car) || !model || strcasecmp(model, name) != 0) {
            continue;
        }
        const char* version = db.GetVersionText(car);
        const size_t length = version ? std::strlen(version) : 0;
        const bool anyVersion = length == 0 || std::strcmp(version, "??") == 0;
        // The variant is compared as a character code, not as a number: a version ending in "2"
        // matches variant '2' (50), not 2. The length test comes first, so an empty version never
        // reaches the index length - 1.
        if (anyVersion || static_cast<unsigned char>(version[length - 1]) == static_cast<unsigned char>(variant)) {
            const GDatabaseCarSummary* summary = db.GetRecordAt(i);
            return summary ? summary->vehicleId : -1;
        }
    }
    return -1;
}

float HighResSeconds() {
    // The division is done in double and narrowed last, since a large counter value turned into
    // float first would lose its low digits.
    return static_cast<float>(static_cast<double>(qvSysReadCounter()) / static_cast<double>(qvSysClockFrequency()));
}

}  // namespace

GS_AI::GS_AI() {
    listNodePool.Init(kAiListNodeCapacity);
    GetAiPool().roadCache.Attach(&listNodePool);
}

GS_AI::~GS_AI() {
    // The vehicles and the cached road data go while the pools and the graph they depend on still
    // exist. After a completed Term the flag is already false and this is skipped.
    if (roadNetworkLoaded) {
        UnloadRoadNetwork();
    }
    // The published pointers to what the service holds go with it (the graph clears its own).
    if (CRoutePool::GetGlobal() == &routePool) {
        CRoutePool::SetGlobal(nullptr);
    }
    if (CRouteSearch::GetGlobal() == &routeSearch) {
        CRouteSearch::SetGlobal(nullptr);
    }
    if (RoadNetworkGetOwner() == this) {
        RoadNetworkSetOwner(nullptr);
    }
    if (&GetCarPoliceSettings() == &config.police) {
        SetCarPoliceSettings(nullptr);
    }
    HeapFree(culling.sortedList);
    culling.sortedList = nullptr;
    HeapFree(replayBlock);
    replayBlock = nullptr;
}

void GS_AI::SetStepRecorder(StepRecorder recorder) { g_stepRecorder = recorder; }

void GS_AI::Mark(int32_t step, float dt) const {
    if (g_stepRecorder) {
        g_stepRecorder(step, dt);
    }
}

void* GS_AI::HeapAlloc(size_t size) { return heap.Alloc(size, 0); }

// No heap is named here, so blocks from HeapAlloc and those taken straight from qvMemAlloc, such
// as the replay block, are both released this way.
void GS_AI::HeapFree(void* block) { qvMemFree(block); }

// ---------------------------------------------------------------------------------------------------
// Lifecycle

bool GS_AI::Init(GApplication* app) {
    // The base service comes first: if it fails, no hook, global pointer or owner has been
    // published yet and there is nothing to take back.
    if (!GService::Init(app)) {
        return false;
    }
    // The car code gets the address of the settings inside config, so the values read from the
    // file just below reach it without a second call. Term and the destructor compare this address
    // before they withdraw it.
    SetCarPoliceSettings(&config.police);
    RegisterCarHooks();
    std::string text;
    // A missing or unreadable file does not stop Init; the outcome is only kept in configLoaded.
    // The forced models are resolved after the read, through the vehicle database, which must be
    // ready by then.
    configLoaded = AiLoadXmlFile("AIConfig.xml", text) && config.Read(text.c_str());
    config.ApplyForcedModels(&FindTrafficModel);
    LoadBotPersonalities();
    GetAiPool().Init();
    CRoadGraph::SetGlobal(&roadGraph);
    CRoadCache& cache = GetAiPool().roadCache;
    CRoadCache::SetGlobal(&cache);
    cache.Attach(&listNodePool);
    // The pool is set up before its address goes to the global pointer and to the two searches,
    // which take their nodes from it.
    routePool.Init(kRouteSearchNodeCount, kRouteNodeCount);
    CRoutePool::SetGlobal(&routePool);
    roadObjects.Init(&roadGraph, &GetPhysicsService().roadPhantoms, &heap);
    GameObjectDico::Get().SetPlacement(AiPlaceObjectHook, &roadObjects);
    // A list left from an earlier Init is used again instead of being allocated twice.
    if (!culling.sortedList) {
        culling.sortedList = HeapAlloc(kAiCullingListSize * sizeof(void*));
    }
    culling.lastCullingTime = -1.0f;
    debug.Create();
    AiRegisterMenuPages();
    // Going through int64_t keeps the conversion defined when the milliseconds exceed 32 bits; the
    // value then wraps. For example 4,320,000 seconds give 4,320,000,000 ms, which becomes
    // 25,032,704.
    seed = static_cast<uint32_t>(static_cast<int64_t>(HighResSeconds() * 1000.0f));
    trace.Reset();
    routeSearch.SetPool(&routePool);
    distanceSearch.SetPool(&routePool);
    CRouteSearch::SetGlobal(&routeSearch);
    distanceSearch.SetStartFlags(true, true);
    spawner.Init();
    // This has to follow spawner.Init, as the search distance is taken from the spawner's radius,
    // with its fraction cut off.
    distanceSearch.SetDistance(static_cast<int32_t>(spawner.spawnRadius));
    if (!netShare.initialised) {
        netShare.lastGroupingTime = GetTimer().scaledTotalTime;
        netShare.initialised = true;
    }
    blender.Init();
    pedestrians.Init();
    GetAiCopMng().Init();
    GetAiCopMng().TakeVoiceClient();
    bots.enabled = false;
    bots.frameCounter = 0;
    bots.wanted = kAiBotWantedStart;
    optimizer.Init(&heap);
    suspended = false;
    if (!GetScenaricService().eventListeners.Add(&eventListener)) {
        QV_LOG_WARN(g_gameLibrary, "AI: no free scenaric event listener entry: the AI hears no scenaric event");
    }
    // The level bank may already be open when the service starts. Its road network is then loaded
    // at once, which is why this comes last: loading uses the graph and the road objects set up
    // above.
    RoadNetworkSetOwner(this);
    if (GSBankFile* bank = RoadNetworkGetLevelBank()) {
        OnLevelBankOpened(*bank);
    }
    return true;
}

void GS_AI::LoadBotPersonalities() {
    std::string text;
    botPersLoaded = AiLoadXmlFile("AIBotPers.xml", text) && botPers.Read(text.c_str());
}

void GS_AI::Start() {
    GService::Start();
    // The pool starts paused and stays so until something such as ResumeTraffic releases it.
    GetAiPool().paused = true;
}

void GS_AI::Draw() {
    if (roadNetworkLoaded) {
        debug.Draw();
    }
    AiDebugDrawVehicles(nullptr);
}

void GS_AI::Stop() {
    // Only the opponents keep their category. The stopped mode also sets trafficStopped, so
    // UpdateSwitches cannot bring police or bots back until ResumeTraffic clears it.
    EnableAI(kAiOpponents, kAiTrafficStopped);
    GetAiPool().paused = true;
    GetAiCopMng().Reset();
    arrestSequence = policeSuspended = finePaid = false;
    GServiceCarState* cars = GetCarStateServicePtr();
    if (CarState* player = cars ? cars->GetPlayerCarState() : nullptr) {
        // Just the arrested bit is cleared; the player's other police status bits stay.
        player->policeStatus &= ~kCarPoliceArrested;
    }
}

void GS_AI::Term() {
    // Teardown starts with the vehicles and the roads, while the pool, the route search and the
    // road objects are still usable. The route pool is released further down, after both searches
    // have been reset.
    UnloadRoadNetwork();
    pedestrians.Term();
    blender.Term();
    spawner.Term();
    netShare.initialised = false;
    routeSearch.Reset();
    if (CRouteSearch::GetGlobal() == &routeSearch) {
        CRouteSearch::SetGlobal(nullptr);
    }
    routeSearch.SetPool(nullptr);
    distanceSearch.Reset();
    debug.Release();
    trace.Reset();
    HeapFree(culling.sortedList);
    culling.sortedList = nullptr;
    GetAiCopMng().ReleaseVoices();
    optimizer.Term();
    // Each published pointer is withdrawn only if it still points at this service, so one set by
    // another owner is left alone.
    if (CRoutePool::GetGlobal() == &routePool) {
        CRoutePool::SetGlobal(nullptr);
    }
    routePool.Release();
    GetAiPool().Term();
    if (GameObjectDico::Get().HasPlacement(&roadObjects)) {
        GameObjectDico::Get().SetPlacement(nullptr, nullptr);
    }
    roadObjects.Term();
    GetAiPool().roadCache.Clear();
    HeapFree(replayBlock);
    replayBlock = nullptr;
    replayLength = 0;
    // The category mask and the traffic hold return to their open state, so a later Init does not
    // inherit what Stop or EnableAI had switched off.
    enabledMask = kAiAllCategories;
    trafficHold = kAiTrafficNotHeld;
    if (RoadNetworkGetOwner() == this) {
        RoadNetworkSetOwner(nullptr);
    }
    UnregisterCarHooks();
    GetScenaricService().eventListeners.Remove(&eventListener);
    if (&GetCarPoliceSettings() == &config.police) {
        SetCarPoliceSettings(nullptr);
    }
    GService::Term();
}

// ---------------------------------------------------------------------------------------------------
// The frame

void GS_AI::Update(float dt, float t) {
    // This is refreshed ahead of the early return below, so the flag is current even while the AI
    // is suspended or has no roads.
    networkInhibit = IsNetworkInhibited();
    Mark(1, dt);
    // A long frame is cut to kAiMaxFrameTime so that the steps below never integrate a larger
    // jump; t is passed on uncut.
    if (dt > kAiMaxFrameTime) {
        dt = kAiMaxFrameTime;
    }
    Mark(2, dt);
    if (!roadNetworkLoaded || suspended) {
        return;
    }
    Mark(3, dt);
    UpdateSwitches();
    // A selection that is no longer shown is dropped for good, so showing selections again does
    // not bring back an old pointer.
    debug.selection = debug.selectionShown ? debug.selection : nullptr;
    Mark(7, dt);
    GetAiPool().Update(dt, t);
    Mark(8, dt);
    debug.Step(dt, t);
    Mark(9, dt);
    trace.Update(t);
    Mark(10, dt);
    GameObjectDico::Get().Update(dt);  // every networked object placed on the road graph
    Mark(11, dt);
    const GFrameHost* host = application ? application->GetHost() : nullptr;
    // During replay playback no traffic is spawned or shared. A missing host counts as not playing
    // back. The const_cast is there because GetReplayMode is called through a const pointer.
    if (!host || const_cast<GFrameHost*>(host)->GetReplayMode() != GREPLAY_PLAYBACK) {
        spawner.Update(dt, t);
        netShare.Step(dt, t);
    }
    Mark(12, dt);
    blender.Update(t, dt);
    Mark(13, dt);
    const float scale = timeScale ? timeScale() : GetTimer().currentScale;
    // Police and bots stand still while the game is paused, whether that shows as a zero time
    // scale or as a zero step.
    if (scale != 0.0f && dt != 0.0f) {
        GetAiCopMng().Update();
        bots.Update(seed, config.botMaxCount, config.botMaxInZone5, PlayerCarZone() == kAiBotCappedZone);
    }
    Mark(14, dt);
    if (dt > 0.0f || debug.forceOptimWhenPaused) {
        optimizer.Run(application ? application->workerThreadPointer : nullptr);
    }
    Mark(15, dt);
}

// Steps 4 to 6: whether police and bots may run, each switched off at once when not.
void GS_AI::UpdateSwitches() {
    // All three conditions must hold, and the code below acts only when the result differs from
    // the current state. The pool is therefore emptied once per switch-off, not every frame, and
    // DisableCopsNow, which already clears active, is not repeated here.
    const bool copsAllowed = !copsDisabled && !networkInhibit && !trafficStopped;
    const bool botsAllowed = !botsDisabled && !networkInhibit && !trafficStopped;
    Mark(4, 0.0f);
    AiCopMng& cops = GetAiCopMng();
    if (copsAllowed && !cops.active) {
        cops.active = 1;
    } else if (!copsAllowed && cops.active) {
        cops.active = 0;
        GetAiPool().DisableCops();
    }
    Mark(5, 0.0f);
    if (botsAllowed && !bots.enabled) {
        bots.enabled = true;
    } else if (!botsAllowed && bots.enabled) {
        bots.enabled = false;
        GetAiPool().DisableBots();
    }
    Mark(6, 0.0f);
}

// ---------------------------------------------------------------------------------------------------
// Operations

void GS_AI::EnableAI(uint32_t mask, int32_t holdMode) {
    enabledMask = mask & kAiAllCategories;
    trafficHold = holdMode;
    AiPool& pool = GetAiPool();
    if (!(mask & kAiOpponents)) {
        pool.DisableOpponents();
    }
    if (!(mask & kAiParked)) {
        pool.DisableParked();
    }
    if (!(mask & kAiPoliceAndRoadBlocks)) {
        GetAiCopMng().active = 0;
        pool.DisableCops();
    }
    if (!(mask & kAiBots)) {
        bots.enabled = false;
        pool.DisableBots();
    }
    // Stopped removes the traffic and sets trafficStopped, which also keeps police and bots off.
    // Held only pauses the pool and leaves the cars in place. Any other mode changes neither flag,
    // so it does not undo an earlier stop; ResumeTraffic does that.
    if (holdMode == kAiTrafficStopped) {
        pool.paused = true;
        pool.RemoveTraffic();
        trafficStopped = true;
    } else if (holdMode == kAiTrafficHeld) {
        pool.paused = true;
    }
}

void GS_AI::PauseOpponents(bool pause) {
    culling.aiPaused = pause;
    CAiVehicle* opponents[kAiListCapacity];
    const int32_t count = GetAiPool().GetList(kAiListOpponents, opponents);
    for (int32_t i = 0; i < count; ++i) {
        CAiVehicle& vehicle = *opponents[i];
        if (pause && vehicle.loco) {
            // Pausing takes the locomotion out of its physical mode; resuming does not set it back
            // here.
            vehicle.loco->SetPhysical(false, false);
        }
        CarState* car = vehicle.car;
        if (!car) {
            continue;
        }
        car->drivenThisFrame = pause ? 0 : 1;
        if (pause) {
            // The activity is a count, not a flag: pausing takes one off, down to zero at least,
            // and resuming adds one. From 2 it goes to 1 and back to 2, so each pause needs its
            // own resume.
            car->soundActivity = car->soundActivity > 0 ? car->soundActivity - 1 : 0;
        } else {
            ++car->soundActivity;
        }
        // A car's sound instance is the vehicle sound service's (the car-state hooks make it).
        if (auto* sound = static_cast<VehicleSoundInstance*>(car->soundInstance)) {
            if (pause) {
                sound->model.Pause();
            } else {
                sound->model.Resume();
            }
        }
    }
}

void GS_AI::BroadcastEvent(const AiEvent& event) {
    AiPool& pool = GetAiPool();
    CAiVehicle* listed[kAiListCapacity];
    // The behaviour hears the event before the plan, and a vehicle may lack either of them.
    const auto hand = [&event](CAiVehicle& vehicle) {
        if (vehicle.behavior) {
            vehicle.behavior->HandleEvent(event);
        }
        if (vehicle.plan) {
            vehicle.plan->HandleEvent(event);
        }
    };
    const int32_t opponents = pool.GetList(kAiListOpponents, listed);
    for (int32_t i = 0; i < opponents; ++i) {
        hand(*listed[i]);
    }
    // Of the scenaric vehicles just the first in the list is told, unlike the opponents, who all
    // are.
    if (pool.GetList(kAiListScenaric, listed) > 0) {
        hand(*listed[0]);
    }
}

void GS_AI::SetCopsDisabled(bool disabled) {
    copsDisabled = disabled;
    if (disabled) {
        DisableCopsNow();
    }
}

void GS_AI::SetBotsDisabled(bool disabled) {
    botsDisabled = disabled;
    if (disabled) {
        DisableBotsNow();
    }
}

void GS_AI::DisableCopsNow() {
    GetAiCopMng().active = 0;
    GetAiPool().DisableCops();
}

void GS_AI::DisableBotsNow() {
    bots.enabled = false;
    GetAiPool().DisableBots();
}

// Both are tested because they change at different moments: clearing copsDisabled does not set
// active, which waits for the next UpdateSwitches.
bool GS_AI::AreCopsActive() const { return GetAiCopMng().active && !copsDisabled; }

void GS_AI::SetPoliceFactor(float factor, bool aggressiveLine, bool roadBlocks) {
    // A factor of zero or less switches the police off at once. A positive one only lifts the ban;
    // the police come back at the next UpdateSwitches, if neither the network nor stopped traffic
    // prevents it.
    if (factor > 0.0f) {
        copsDisabled = false;
    } else {
        copsDisabled = true;
        DisableCopsNow();
    }
    AiPool& pool = GetAiPool();
    pool.policeDensity = factor;
    pool.policeSpecial = true;
    AiCopMng& cops = GetAiCopMng();
    cops.aggressiveLineEnabled = aggressiveLine ? 1 : 0;
    cops.roadBlocksEnabled = roadBlocks ? 1 : 0;
}

void GS_AI::SetPoliceFactorDefault(float factor) {
    AiPool& pool = GetAiPool();
    pool.policeDensity = factor;
    pool.policeSpecial = false;
    AiCopMng& cops = GetAiCopMng();
    cops.aggressiveLineEnabled = 1;
    cops.roadBlocksEnabled = 1;
    // Unlike SetPoliceFactor, a factor of zero or less does not disable the police here:
    // copsDisabled stays as it was.
    if (factor > 0.0f) {
        copsDisabled = false;
    }
}

void GS_AI::ResumeTraffic(const qvMathVec* position) {
    AiPool& pool = GetAiPool();
    pool.paused = false;
    pool.trafficSwitch = true;
    pool.policeSwitch = true;
    // With this cleared, UpdateSwitches may turn police and bots on again in the next frame,
    // unless they are disabled separately or the network inhibits them.
    trafficStopped = false;
    if (position) {
        // The spawner's focus moves to the given place with zero velocity, so no motion from the
        // former place is carried over. A null position keeps the old focus.
        spawner.focusPosition = *position;
        spawner.focusVelocity = qvMathVec{0.0f, 0.0f, 0.0f, 0.0f};
    }
}

void GS_AI::RefreshOnlineTraffic() {
    // The slot count is zeroed before the sharing step runs, so no slots are carried over from the
    // last frame.
    spawner.freeTrafficSlots = 0;
    netShare.Step(1.0f, HighResSeconds());
    SyncTrafficToLocalPlayer();
}

// The traffic's cars take the local player as their owner; there is no session to share them with yet.
void GS_AI::SyncTrafficToLocalPlayer() {}

bool GS_AI::IsNetworkInhibited() const {
    const AiNetworkFacts facts = AiGetNetworkFacts();
    // Free ride online inhibits by itself; a peer session does so from two players on. The start
    // of a mission, with the open world still in its initial state, lifts both. UpdateSwitches
    // turns the result into police and bots being off.
    const bool inhibited = facts.onlineFreeRide || (facts.peerPlayers >= 1 && facts.peerSession && facts.peerPlayers > 1);
    const bool missionStart = AiCurrentModeId() == kAiGameModeMission && AiOpenWorldState() == kAiOpenWorldInitialState;
    return inhibited && !missionStart;
}

void* GS_AI::GetMission() const { return runningMission ? runningMission : AiRunningMission(); }

void GS_AI::ResetCarControlRecord(AiCarControlRecord* record) {
    if (!record) {
        return;
    }
    *record = AiCarControlRecord{0, 0, 0, 4, 0.0f, 1, 1, 1.0f, 0, 1.0f, 1, 0, 2};
}

void GS_AI::WriteReplayBlock(GFrameHost& host) {
    if (!replayBlock) {
        replayBlock = static_cast<uint8_t*>(qvMemAlloc(kAiReplayBlockSize));
    }
    // These four bytes are the length word that ReadReplayBlock expects, here zero, so a block
    // written by this function reads back with no payload.
    const uint8_t empty[4] = {0, 0, 0, 0};  // the AI records no payload
    host.ReplayWrite(empty, sizeof(empty));
}

void GS_AI::ReadReplayBlock(GFrameHost& host) {
    if (!replayBlock) {
        replayBlock = static_cast<uint8_t*>(qvMemAlloc(kAiReplayBlockSize));
    }
    uint8_t word[4];
    if (!replayBlock || !host.ReplayRead(word, sizeof(word))) {
        return;
    }
    // The length is put together byte by byte, lowest first, so it does not depend on the
    // machine's byte order: 0x10 0x02 0 0 gives 16 + 512 = 528.
    const uint32_t length = static_cast<uint32_t>(word[0]) | static_cast<uint32_t>(word[1]) << 8 |
                            static_cast<uint32_t>(word[2]) << 16 | static_cast<uint32_t>(word[3]) << 24;
    // The stored part is limited to the buffer's size, whatever length the stream announces.
    const uint32_t kept = length < static_cast<uint32_t>(kAiReplayBlockSize) ? length : kAiReplayBlockSize;
    if (length > kept) {
        QV_LOG_WARN(g_gameLibrary, "AI replay block of %u bytes: the first kAiReplayBlockSize=%d kept", length,
                    kAiReplayBlockSize);
    }
    if (kept > 0 && !host.ReplayRead(replayBlock, kept)) {
        return;
    }
    replayLength = kept;
    // The rest of a longer block is skipped, as far as the stream holds it.
    uint8_t scratch[256];
    uint32_t left = length - kept;
    while (left > 0) {
        // The excess must be consumed so that the next reader of the stream starts behind this
        // block. With 600 bytes left the reads are 256, 256 and 88; a failed read ends the loop.
        const uint32_t chunk = left < sizeof(scratch) ? left : static_cast<uint32_t>(sizeof(scratch));
        if (!host.ReplayRead(scratch, chunk)) {
            break;
        }
        left -= chunk;
    }
}

// ---------------------------------------------------------------------------------------------------
// The road network

void GS_AI::OnLevelBankOpened(GSBankFile& levelBank) {
    if (!roadNetworkLoaded) {
        LoadRoadNetwork(levelBank);
    }
}

void GS_AI::OnLevelUnload() { UnloadRoadNetwork(); }

bool GS_AI::LoadRoadNetwork(GSBankFile& levelBank) {
    if (roadNetworkLoaded) {
        return true;
    }
    uint32_t size0 = 0, size1 = 0;
    const uint8_t* block0 = levelBank.FindFirst(kRoadBankKind, 0, &size0);
    const uint8_t* block1 = levelBank.FindFirst(kRoadBankKind, 1, &size1);
    // The network needs both entries, 0 and 1. If either is absent nothing has been changed yet,
    // and the AI stays idle because Update returns early.
    if (!block0 || !block1) {
        QV_LOG_WARN(g_gameLibrary, "AI: the level bank has no road network");
        return false;
    }
    CRoadGraph::SetGlobal(&roadGraph);
    if (!roadGraph.Load(block0, size0, block1, size1)) {
        return false;
    }
    // The bank's own pointers are kept, without a copy, until UnloadRoadNetwork clears them.
    roadEntries[0] = block0;
    roadEntries[1] = block1;
    // The road objects are told only once the graph has loaded, and the flag follows last, so
    // Update never runs on a graph that failed to load.
    roadObjects.OnGraphReady();
    roadNetworkLoaded = true;
    return true;
}

void GS_AI::UnloadRoadNetwork() {
    // Vehicles hold road positions, so they leave before the roads do. The steps below also run
    // without a loaded network, which lets Term follow OnLevelUnload.
    if (roadNetworkLoaded) {
        GetAiPool().RemoveAll(true);
    }
    // Cached road data points at the roads: it goes first.
    roadObjects.ReleaseEntries();
    GetAiPool().roadCache.Clear();
    roadGraph.Release();
    roadNetworkLoaded = false;
    roadEntries[0] = roadEntries[1] = nullptr;
}

// The police in the running game: a FREE RIDE run of its own on the sample data, the police factor 1.0.
// The player's car starts at the spur's dead end before the barrier; once the game's clock is past the
// radio's 30 s it is pushed hard into the boom, then put back in line with the post and pushed into it:
// two sets hit, the car is wanted, the dispatcher describes the suspect and one police car is wanted.
// The car then stands on the loop's north side and the sample traffic comes: the spawner's police step
// brings a police car onto a road around it, which patrols as traffic. The player's car is put 80 m
// ahead of it, where it sees the car: it chases it with its light bar flashing and, the car standing
// within 50 m, captures it: the car is held on its handbrake under an AI vehicle, and (the sample has no
// defeat cut-scene) the arrest ends at once: the fine is paid, the HUD is given the fine record, the
// infringement is reset, the player's controls are back and the police leave the car alone.
// Once that grace is over a hit of a car makes it wanted again and it stands farther ahead of the police
// car, which chases it; a hit calls a second car, the next reaches the road block's level: the radio
// asks for the block and is answered, and police cars stand across the road ahead at the offsets its
// width allows. Put by the block, the car is captured there. The car stands still meanwhile, so any
// police car that comes within reach of it may capture it first (the traffic brings police cars of its
// own): it is put only where no other police car is near, the police car that takes the chase is the
// one watched, a capture before the road block's level starts the second chase again once the grace is
// over, while the block forms the car rolls on whenever a police car is near (a moving car is not
// taken), and it stops by the block on its side farther from the chasing cars. In the first chase too the
// car is put ahead along the police car's road, and again from where it has got to while it is unseen.
// Wanted again away from every police car (by the block a road-block car would take it as soon as the
// popup lets the clock go), the shop it asks for is held back with the fine popup; the other answer
// cancels it, and paying a fine beyond its money leads to the jail.
//
// The run is its own: the chase and the arrest take the player's car and money, and the traffic the
// police need would drive among the cars of the shared FREE RIDE run's drives (see RunningTrafficTest).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "ai/AiCopMng.h"
#include "ai/AiPool.h"
#include "ai/CAiLoco.h"
#include "ai/CAiPoliceBehavior.h"
#include "ai/CAiPlanRoad.h"
#include "ai/CAiVehicle.h"
#include "ai/GS_AI.h"
#include "cars/CarInfringement.h"
#include "cars/CarPoliceSettings.h"
#include "cars/CarState.h"
#include "cars/CarUpdateHooks.h"
#include "cars/GServiceCarState.h"
#include "flash/GServiceFlash.h"
#include "frame/CWorldOriginListener.h"
#include "frame/GApplication.h"
#include "frame/GSTimer.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "modes/GMWorld.h"
#include "physics/GServicePhysics.h"
#include "player/GServicePlayerData.h"
#include "qvFlash/qvFlash.h"
#include "qvPhys/qvPhysMechanism.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysMutex.h"
#include "world/CRoadPos.h"
#include "world/GServiceWorld.h"

#include "PlayerCarPlace.h"
#include "RunningGameFixture.h"
#include "SharedGameRun.h"

namespace {

inline SharedGameRun& SamplePoliceRun() {
    static SharedGameRun run(GAME_MODE_FREERIDE);
    return run;
}

constexpr int32_t kFramesAtMost = 60000;
constexpr float kRoadLevel = 4.0f;
// The spur (sample/island/roads.txt) ends at (9400, 10600); the barrier stands 3 units beyond it.
const qvMathVec kCarAt{9400.0f, kRoadLevel + 0.8f, 10594.0f, 1.0f};  // facing the barrier (+z)
constexpr float kPushSpeed = 15.0f;                                 // far harder than the barrier holds
constexpr int32_t kPushFramesAtMost = 900;
// On the loop's north side, 300 m west of the four-way junction, in the eastbound lane.
const qvMathVec kWaitAt{9100.0f, kRoadLevel, 10405.25f, 1.0f};
// On the loop's north side 150 m east of that, in the same lane.
const qvMathVec kAwayAt{9250.0f, kRoadLevel, 10405.25f, 1.0f};
constexpr int32_t kLoopFramesAtMost = 3000;  // for the world to be loaded there
constexpr float kPoliceWithin = 30.0f;       // game seconds from the traffic's start to the police car
constexpr float kAheadOfPolice = 80.0f;      // metres, within its search distance and its field of view
constexpr float kCaptureWithin = 20.0f;      // game seconds from the placement to the capture
constexpr float kWatchedAfter = 1.0f;        // game seconds after the arrest
// Metres ahead of the police car for the second chase, the nearest where no other police car is near.
constexpr float kBlockAheadOfPolice[] = {150.0f, 220.0f, 290.0f};
constexpr float kPlacedAgainAfter = 5.0f;      // game seconds unseen before the car is put ahead again
constexpr float kSecondChaseWithin = 60.0f;    // game seconds from the second wanted to the road block's level
constexpr int32_t kSecondChaseAttempts = 3;    // starts of the second chase, each after a capture spoiled one
constexpr float kOtherPoliceClear = 100.0f;    // metres from any police car but the chasing one, where it stands
constexpr float kRoadBlockWithin = 30.0f;      // game seconds from the level of a road block to the block
constexpr float kByBlock = 30.0f;              // metres from the road block (either side), within the capture distance
// While the block forms, near a police car the car rolls on faster than the police take a car.
constexpr float kRollWithin = 90.0f;           // metres from a police car, well beyond its capture distance
constexpr float kRollSpeed = 12.0f;            // metres a second, above the capture speed and below the loop's limit
constexpr float kRollBack = 6.0f;              // metres rolled before it is put back
constexpr int32_t kFirstPlacementsAtMost = 4;  // the first chase: the car put ahead of the police car again
constexpr int32_t kCarHit = 1;                 // the contact kind of a hit of a car
// Metres from every police car where the shop is asked for: the popup stops the clock, so beyond the
// capture distance at the ask is beyond it when the cancelling answer lets the clock go.
constexpr float kShopClear = 70.0f;
constexpr int32_t kPopupFramesAtMost = 600;    // frames for the fine popup to open or answer
constexpr int32_t kPoliceModel = 2032;
constexpr int32_t kMoneyHeld = 1000;  // the sample profile holds none: the player is given this much
constexpr int32_t kFineFactors[] = {1, 2, 5, 7, 15, 15};  // by the player's level 0..5

bool IsBarrier(const PhysMecha& m) {
    char name[9];
    qvPhysNameText(static_cast<uint64_t>(m.key2) << 32 | m.key1, name);
    return m.ownerKey != 0 && std::string(name) == "BARRIER";
}

// A transform facing the horizontal direction (dx, dz), its base at road level.
qvMathMatrix Facing(float x, float z, float dx, float dz) {
    const float length = std::hypot(dx, dz);
    const float fx = length > 0.0f ? dx / length : 1.0f, fz = length > 0.0f ? dz / length : 0.0f;
    qvMathMatrix m{};
    m.row[0] = qvMathVec{fz, 0.0f, -fx, 0.0f};
    m.row[1] = qvMathVec{0.0f, 1.0f, 0.0f, 0.0f};
    m.row[2] = qvMathVec{fx, 0.0f, fz, 0.0f};
    m.row[3] = qvMathVec{x, kRoadLevel + 0.5f, z, 1.0f};
    return m;
}

float Horizontal(const qvMathVec& a, const qvMathVec& b) { return std::hypot(a.x - b.x, a.z - b.z); }

CPlayerData& Player() { return *GetPlayerDataService().GetPlayer(); }

// What the game held at the arrest, read when the police manager gives the HUD the fine record (the
// arrest's own call, between the take-over and the hand-back): the HUD's page is wrapped meanwhile.
struct ArrestView {
    int32_t calls = 0;            // 1 once the arrest was seen
    bool hudPage = false;         // the HUD's page was installed and was given the record
    bool underAi = false;         // the car carries an AI vehicle
    bool underArrest = false, arrested = false, frozen = false;
    float handbrake = -1.0f, throttle = -1.0f;  // the AI's fixed command
    bool playerInputOut = false;  // the player's input block left the car's controller slot
    float speed = -1.0f;          // the car's speed then
    float policeDistance = -1.0f;
    float blockDistance = -1.0f;  // to the nearest road-block car (none: -1)
    float otherPoliceDistance = -1.0f;  // to the nearest police car but the watched one (none: -1)
    AiPursuitResult result;
};
ArrestView g_arrest;        // the first capture, by the chasing police car
ArrestView g_latestArrest;  // the latest capture
ArrestView g_blockArrest;   // the capture at the road block
int32_t g_arrestCalls = 0;
void (*g_hudPage)(const AiPursuitResult& result) = nullptr;
const CAiVehicle* g_police = nullptr;

// The nearest road-block car standing, horizontally from the point (none: -1).
float NearestRoadBlockCar(const qvMathVec& from) {
    float nearest = -1.0f;
    const AiPool& pool = GetAiPool();
    for (int32_t i = 0; i < kAiPoolSlotCount; ++i) {
        const AiPoolSlot& slot = pool.slots[i];
        const CAiVehicle& vehicle = AiPool::SlotVehicle(i);
        if (slot.used && !slot.loading && slot.car && vehicle.attached && vehicle.kind == VEH_POLICE_DAM) {
            const float d = Horizontal(AiCarWorldMatrix(*slot.car).row[3], from);
            nearest = nearest < 0.0f || d < nearest ? d : nearest;
        }
    }
    return nearest;
}

// A police car chasing the car (none: null).
CAiVehicle* ChasingPolice(const CarState& car) {
    for (int32_t i = 0; i < kAiPoolSlotCount; ++i) {
        const AiPoolSlot& slot = GetAiPool().slots[i];
        CAiVehicle& vehicle = AiPool::SlotVehicle(i);
        if (slot.used && !slot.loading && slot.car && vehicle.attached && vehicle.kind == VEH_POLICE &&
            vehicle.behaviorPolice.state.current == kPoliceChase && vehicle.behaviorPolice.target == &car) {
            return &vehicle;
        }
    }
    return nullptr;
}

// The nearest police car but the one given (only those chasing, if asked), horizontally from the point
// (none: -1).
float NearestPoliceCar(const qvMathVec& from, const CAiVehicle* except, bool chasing = false) {
    float nearest = -1.0f;
    const AiPool& pool = GetAiPool();
    for (int32_t i = 0; i < kAiPoolSlotCount; ++i) {
        const AiPoolSlot& slot = pool.slots[i];
        const CAiVehicle& vehicle = AiPool::SlotVehicle(i);
        if (slot.used && !slot.loading && slot.car && vehicle.attached && vehicle.kind == VEH_POLICE &&
            &vehicle != except && (!chasing || vehicle.behaviorPolice.state.current == kPoliceChase)) {
            const float d = Horizontal(AiCarWorldMatrix(*slot.car).row[3], from);
            nearest = nearest < 0.0f || d < nearest ? d : nearest;
        }
    }
    return nearest;
}

void WatchArrest(const AiPursuitResult& result) {
    ++g_arrestCalls;
    ArrestView& a = g_latestArrest;
    a = ArrestView{};
    a.calls = 1;
    CarState* car = PlayerCar();
    const auto* vehicle = car ? dynamic_cast<const CAiVehicle*>(car->aiVehicle) : nullptr;
    a.hudPage = g_hudPage != nullptr;
    a.underAi = vehicle != nullptr;
    if (vehicle && vehicle->loco) {
        const AiCommand command = vehicle->loco->command.Get();
        a.handbrake = command.handbrake;
        a.throttle = command.throttle;
    }
    if (car) {
        a.underArrest = car->infringement.underArrest != 0;
        a.arrested = car->infringement.arrested != 0;
        a.frozen = car->infringement.frozen != 0;
        a.speed = car->motion.speed;
        qvPhysVehicle* v = car->GetPhysVehicle();
        a.playerInputOut = v && v->primaryController != GetPhysicsService().playerInput;
        if (g_police && g_police->car) {
            a.policeDistance = Horizontal(AiCarWorldMatrix(*g_police->car).row[3], CarWorldPosition());
        }
        a.blockDistance = NearestRoadBlockCar(CarWorldPosition());
        a.otherPoliceDistance = NearestPoliceCar(CarWorldPosition(), g_police);
    }
    a.result = result;
    if (g_arrestCalls == 1) {
        g_arrest = a;
    }
    if (g_hudPage) {
        g_hudPage(result);
    }
}

class PoliceWatcher : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Police"; }
    // Before the world starts: FREE RIDE puts the player's car at the spur's end, facing the barrier.
    bool Init(GApplication* app) override {
        GService::Init(app);
        start.Move(kCarAt);
        g_arrest = ArrestView{};
        g_latestArrest = ArrestView{};
        g_blockArrest = ArrestView{};
        g_arrestCalls = 0;
        g_police = nullptr;
        return true;
    }
    void Term() override {
        Finish();
        start.Restore();
        GService::Term();
    }
    void Update(float, float) override {
        if (phase == kDone) {
            return;
        }
        ++frames;
        AiCopMng& cops = GetAiCopMng();
        if (cops.resultPage != &WatchArrest) {  // the HUD installs its page as the mode starts
            g_hudPage = cops.resultPage;
            cops.resultPage = &WatchArrest;
        }
        CarState* car = PlayerCar();
        qvPhysVehicle* v = car ? car->GetPhysVehicle() : nullptr;
        if (car && phase >= kHeldBack && phase < kDone) {
            StepHeld(*car, CarGameClock());  // the fine popup holds the car out of the physics meanwhile
        } else if (v && v->inPhysicsWorld) {
            WatchVoice(CarGameClock());
            Step(*car, *v, CarGameClock());
        }
        if (phase != kDone && frames >= kFramesAtMost) {
            Fail();
        }
    }

    enum Phase : int32_t {
        kFindBarrier,
        kWaitRadio,
        kBoom,
        kPost,
        kToTheLoop,
        kWaitPolice,
        kChase,
        kAfterArrest,
        kWantedAgain,
        kSecondChase,
        kRoadBlock,
        kBlockCapture,
        kAfterBlock,
        kHeldBack,
        kCancelAnswer,
        kPayAnswer,
        kDone
    };
    int32_t phase = kFindBarrier;
    int32_t failedIn = -1;  // the phase that ran out of frames or time
    // The game's police settings in FREE RIDE.
    float policeFactor = -1.0f, policeDensity = -1.0f;
    // After the boom, then after the post: the sets hit, the collision value, the level, wanted.
    int32_t setsAfterBoom = -1, setsAfterPost = -1;
    float levelAfterBoom = -1.0f, levelAfterPost = -1.0f;
    bool wantedAfterBoom = true, wantedAfterPost = false;
    // The police manager told of it (event 0 for the player's car), the police cars wanted.
    int32_t reports = 0, lastEvent = -2;
    bool reportedPlayer = false;
    int32_t wantedCount = -1;
    bool chasedWhenWanted = false;  // the manager's chased player was the player's car
    // The radio: the voice the suspect's description asked for on the normal channel, and its start
    // (the load done, the source named and playing, labelled by the file's name).
    int32_t voiceAsked = -1;
    bool voiceLoading = false;
    int32_t voicePlays = 0;
    std::string voiceLabel, voiceSource;
    bool voicePlaying = false;
    bool voiceOnSource = false;     // a source of the radio's audio client plays it
    float voiceEndedAfter = -1.0f;  // game seconds from its start to its end
    bool voiceGivenBack = false;    // the channel gave its sample back at the end (or the next line started)
    // The police car: its model, its distance from the player's car when it came and the spawn radius
    // then, the game seconds it took, frames on a road, whether it patrolled as traffic (Patrol with the
    // traffic plan, navigator and PID locomotion), the spawner's chase cars, police cars removed.
    int32_t policeModel = -1;
    float policeDistance = -1.0f, spawnMin = 0.0f, spawnMax = 0.0f;
    float policeAfter = -1.0f;
    int32_t policeOnRoadFrames = 0;
    bool patrolled = false;
    int32_t chaseCreations = 0;
    int32_t policeLost = 0;
    // The chase: frames in Chase, of them with PLAN 1, NAVI 1 and LOCO 1, with the light bar on, the
    // headlights' toggles, the manager's chased player and the behaviour's target the player's car;
    // the player's car put back where it stands.
    int32_t chaseFrames = 0, chaseComponentFrames = 0, lightBarFrames = 0, flashToggles = 0;
    int32_t lightsShownFrames = 0;  // chase frames after a chase frame
    int32_t chasedPlayerFrames = 0, targetFrames = 0;
    int32_t playerPutBack = 0;
    // The AI configuration's police settings in force (the sample's "AIConfig.xml").
    CarPoliceSettings settings;
    // Before the capture: the hits the police hold and the money.
    int32_t carHits = -1, setHits = -1;
    int32_t moneyBefore = -1, factor = -1;
    // After it: the money, the level and sets, the controls, the grace, the police car's state.
    int32_t moneyAfter = -1;
    float levelAfter = -1.0f;
    int32_t setsAfter = -1;
    bool aiAfter = true, frozenAfter = true, underArrestAfter = true, arrestedAfter = true;
    bool playerInputBack = false;
    float graceLeft = -1.0f;
    int32_t policeStateAfter = -1;
    bool lightBarAfter = true;
    int32_t chaseFramesAfter = 0;  // frames the police car chased again within the watch after
    // Wanted again once the grace is over, chased, then hitting cars while chased: the level, the radio's
    // lines started meanwhile (in order, by voice), the road-block cars (their model, their lateral
    // values across the road in the order they came), the block's size, the chasing car's least distance.
    float levelWantedAgain = -1.0f, levelWhileChased = -1.0f;
    bool secondChase = false;
    int32_t placedAgain = 0;      // times put ahead again before the police car chased it
    int32_t firstPlacements = 0;  // the first chase: times the car was put ahead of the police car
    // How the second chase's attempts ended before the road block: a capture meanwhile (another police
    // car that came within reach of the standing car, or the chasing one before the radio let the hits
    // come) starts it again once the grace is over; the distances of the last such capture; an attempt
    // out of time; a capture before the block stood.
    int32_t secondChaseAttempts = 0;
    int32_t capturedBeforeLevel = 0;
    float captorOtherDistance = -1.0f, captorChaserDistance = -1.0f;
    bool secondChaseTimedOut = false;
    bool capturedBeforeBlock = false, roadBlockTimedOut = false;
    float policeNearBlock = -1.0f;  // the nearest chasing car to where the car stood by the block (none: -1)
    // The first chase: the chasing car's least distance and its last state; waiting to be wanted again:
    // the police car's last state, frames with no clear place ahead of it.
    float firstChaseNearest = -1.0f;
    int32_t firstChaseState = -1, policeStateWantedAgain = -1, unclearFrames = 0;
    int32_t chaserSwitched = 0;  // times another police car took the second chase

    // Where the run ended, and how the second chase's attempts did.
    std::string Ending() const {
        std::string text = "the run ended in phase " + std::to_string(failedIn) + "; first chase: the chaser " +
                           std::to_string(firstChaseNearest) + " m at least, last in state " +
                           std::to_string(firstChaseState) + "; wanted again: the police car last in state " +
                           std::to_string(policeStateWantedAgain) + ", " + std::to_string(unclearFrames) +
                           " frames with other police ahead of it; second chase: taken by another police car " +
                           std::to_string(chaserSwitched) + " times, " +
                           std::to_string(secondChaseAttempts) + " attempts, " + std::to_string(capturedBeforeLevel) +
                           " ended by a capture before the road block's level";
        if (capturedBeforeLevel > 0) {
            text += " (the last with the chasing car " + std::to_string(captorChaserDistance) +
                    " m away, the nearest other police car " + std::to_string(captorOtherDistance) + " m)";
        }
        text += secondChaseTimedOut ? ", out of time before the road block's level" : "";
        text += capturedBeforeBlock ? ", captured before the road block stood" : "";
        text += roadBlockTimedOut ? ", the road block out of time" : "";
        text += ", the nearest chasing car " + std::to_string(policeNearBlock) + " m from the car by the block";
        text += "; while the block formed: the chaser " + std::to_string(chaserNearest) + " m at least, the car rolled " +
                std::to_string(rollFrames) + " frames; the first chase placed " + std::to_string(firstPlacements) + " times";
        return text;
    }
    bool roadBlockAsked = false;  // the chase asked the manager for a road block
    int32_t voicesStarted[16] = {};
    int32_t voicesStartedCount = 0;
    // The starts seen while the line still played, and of them those on a source of the radio's client.
    int32_t voicesSeenPlaying = 0, voicesPlayingOnSource = 0;
    int32_t blockCars = 0, blockNotPolice = 0, blockSize = 0;
    float blockLaterals[kAiPoolSlotCount] = {};
    float chaserNearest = 1.0e8f;  // before the block was full
    int32_t rollFrames = 0;        // frames the car rolled out of the police's reach while the block formed
    // At the block: the player's car put within the capture distance of it, its money before the fine.
    int32_t moneyBeforeBlock = -1, moneyAfterBlock = -1, factorAtBlock = -1;
    int32_t carHitsAtBlock = -1, setHitsAtBlock = -1;
    float levelAfterBlock = -1.0f;
    bool aiAfterBlock = true;
    // Wanted again, the shop asked for ("gosh"): held back with the fine popup asking to pay; the other
    // answer cancels it; then, with less money than the fine, the answer that pays.
    struct HeldView {
        bool heldBack = false;      // the mode's command was taken by the police
        bool pending = false;       // the manager holds "gosh"
        bool popup = false;         // the fine popup up, with the manager listening
        uint64_t text = 0;          // its text
        bool carFrozen = false, clockFrozen = false, playerFrozen = false;
        int32_t fine = -1;          // the fine record's total
    };
    HeldView held, heldPoor;
    int32_t popupState = -1;    // the popup's state when last answered
    bool generalFound = false;  // the movie of its box
    bool jailOn = false;            // the game's script turned the jail switch on
    int32_t moneyBeforeHeld = -1;
    // After the cancelling answer.
    bool cancelled = false, stillPending = true, carFrozenAfterCancel = true, clockFrozenAfterCancel = true;
    bool playerFrozenAfterCancel = true, leftAfterCancel = true;
    int32_t moneyAfterCancel = -1;
    bool awayPlaced = false;         // the car stands away from the police for the shop
    int32_t awayUnclearFrames = 0;   // frames with a police car near every place for it
    int32_t arrestsAtAsk = 0, capturedMeanwhile = -1;  // captures from the ask to the cancelling answer's end
    float levelAfterCancel = -1.0f;
    // After the paying answer: the money, the action run (the mode asked to leave), jail asked for at the
    // manager's next update.
    int32_t moneyGiven = -1, moneyAfterPay = -1;
    bool paid = false, actionRan = false, jailRequested = false, clockAfterPay = false;
    float levelAfterPay = -1.0f;

private:
    void Step(CarState& car, qvPhysVehicle& v, float now) {
        switch (phase) {
            case kFindBarrier: FindBarrier(v); break;
            case kWaitRadio:
                // The radio takes a voice only 30 s after its last start (0 at the start).
                if (now > kCopVoiceCooldown + 1.0f) {
                    Push(v, kCarAt.x);
                    phase = kBoom;
                }
                break;
            case kBoom:
                if (car.infringement.collidedSettings >= 1) {
                    setsAfterBoom = car.infringement.collidedSettings;
                    levelAfterBoom = car.infringement.GetLevel();
                    wantedAfterBoom = car.IsWanted();
                    Push(v, post.x);
                    phase = kPost;
                } else if (++phaseFrames > kPushFramesAtMost) {
                    Fail();
                }
                break;
            case kPost:
                if (car.IsWanted()) {
                    NoteWanted(car, now);
                    phase = kToTheLoop;
                    phaseFrames = 0;
                } else if (++phaseFrames > kPushFramesAtMost) {
                    setsAfterPost = car.infringement.collidedSettings;
                    levelAfterPost = car.infringement.GetLevel();
                    Fail();
                }
                break;
            case kToTheLoop:
                if (GetWorldService().IsAreaLoaded(kWaitAt, false, false)) {
                    v.TeleportLocked(Facing(kWaitAt.x, kWaitAt.z, 1.0f, 0.0f), qvMathVec{}, nullptr, 1, 1, nullptr);
                    GetAiPool().trafficDensity = 1.0f;  // the sample traffic, and with it the police's room
                    trafficAt = now;
                    chaseCreationsBefore = GetAIService().spawner.chaseCreations;
                    phase = kWaitPolice;
                } else if (++phaseFrames > kLoopFramesAtMost) {
                    Fail();
                }
                break;
            case kWaitPolice: WaitPolice(v, now); break;
            case kChase: WatchChase(car, v, now); break;
            case kAfterArrest: WatchAfter(car, now); break;
            case kWantedAgain: WantedAgain(car, v, now); break;
            case kSecondChase: WatchSecondChase(car, v, now); break;
            case kRoadBlock: WatchRoadBlock(car, v, now); break;
            case kBlockCapture: WatchBlockCapture(car, v, now); break;
            case kAfterBlock:
                if (now - arrestAt > kWatchedAfter) {
                    phase = kHeldBack;
                    phaseFrames = 0;
                }
                break;

            default: break;
        }
    }

    void FindBarrier(const qvPhysVehicle& v) {
        GServicePhysics& physics = GetPhysicsService();
        qvSysMutexLock hold(physics.lock);
        if (physics.playerVehicle != &v) {
            return;
        }
        for (int32_t i = 0; i < physics.mechanismCount; ++i) {
            PhysMecha& m = physics.mechanisms[i];
            if (IsBarrier(m)) {
                const qvMathVec origin = GetCurrentWorldOrigin();
                const RbVec3 p = m.instance.bodies->Body(0)->GetPosition();
                post = qvMathVec{p.x + origin.x, p.y + origin.y, p.z + origin.z, 1.0f};
                savedMoney = Player().GetPlayerRecord()->GetMoney();
                Player().GetPlayerRecord()->SetMoney(kMoneyHeld);
                policeFactor = GetAiCopMng().policeFactor;
                policeDensity = GetAiPool().policeDensity;
                voicePlaysBefore = GetAiCopMng().normalVoice.plays;
                phase = kWaitRadio;
                return;
            }
        }
    }

    // Before the barrier at x, facing it, pushed hard into it.
    void Push(qvPhysVehicle& v, float x) {
        qvMathMatrix at = Facing(x, kCarAt.z, 0.0f, 1.0f);
        at.row[3].y = kCarAt.y;
        v.TeleportLocked(at, qvMathVec{0.0f, 0.0f, kPushSpeed, 0.0f}, nullptr, 1, 1, nullptr);
        phaseFrames = 0;
    }

    void NoteWanted(CarState& car, float now) {
        AiCopMng& cops = GetAiCopMng();
        setsAfterPost = car.infringement.collidedSettings;
        levelAfterPost = car.infringement.GetLevel();
        wantedAfterPost = true;
        reports = cops.reports;
        lastEvent = cops.lastReportedEvent;
        reportedPlayer = cops.lastReportedCar == &car;
        wantedCount = cops.GetWantedPoliceCount(&car);
        voiceAsked = cops.normalVoice.last;
        voiceLoading = cops.normalVoice.loading || cops.normalVoice.holdsSample;
        moneyBefore = Player().GetPlayerRecord()->GetMoney();
        settings = GetCarPoliceSettings();
        wantedAt = now;
    }

    // The suspect's description, once its file has loaded.
    void WatchVoice(float now) {
        const AiCopVoiceChannel& voice = GetAiCopMng().normalVoice;
        if (phase > kPost && voicePlays == 0 && voice.plays > voicePlaysBefore) {
            voicePlays = voice.plays - voicePlaysBefore;
            voiceLabel = voice.label;
            voiceSource = voice.sourceName;
            voicePlaying = voice.playing;
            voiceOnSource = voice.source != nullptr;
            voiceStartedAt = now;
            voiceStopsAtStart = voice.stops;
        } else if (voicePlays > 0 && voiceEndedAfter < 0.0f && voice.stops > voiceStopsAtStart) {
            voiceEndedAfter = now - voiceStartedAt;
            voiceGivenBack = !voice.holdsSample || voice.plays > voicePlaysBefore + voicePlays;
        }
    }

    // The police car the spawner brings; once it has patrolled, the player's car stands 80 m ahead of it.
    void WaitPolice(qvPhysVehicle& v, float now) {
        if (now - trafficAt > kPoliceWithin) {
            Fail();
            return;
        }
        chasedWhenWanted = chasedWhenWanted || GetAiCopMng().chasedPlayer == PlayerCar();
        CAiVehicle* police = FindPolice();
        if (!police) {
            return;
        }
        const CAiPoliceBehavior& behaviour = police->behaviorPolice;
        if ((police->car->localisation.flags & kCarLocalisationCodeMask) == kCarLocalisationOnRoad) {
            ++policeOnRoadFrames;
        }
        patrolled = patrolled || (behaviour.state.current == kPolicePatrol && police->planValue == 0 &&
                                  police->naviValue == kAiNaviTraffic && police->locoValue == kAiLocoPidValue);
        if (!patrolled || policeOnRoadFrames == 0) {
            return;
        }
        PlaceAheadOf(*police, v, now);
        phase = kChase;
    }

    // The player's car stands 80 m ahead of the police car along its road (straight along its heading
    // off a road).
    void PlaceAheadOf(const CAiVehicle& police, qvPhysVehicle& v, float now) {
        qvMathMatrix at{};
        if (!AlongRoadAheadOf(police, kAheadOfPolice, &at)) {
            const qvMathMatrix m = AiCarWorldMatrix(*police.car);
            const float x = m.row[3].x + m.row[2].x * kAheadOfPolice, z = m.row[3].z + m.row[2].z * kAheadOfPolice;
            at = Facing(x, z, m.row[2].x, m.row[2].z);
        }
        Place(at, v, now);
        ++firstPlacements;
    }

    // The first police car of the pool: the one watched until it goes.
    CAiVehicle* FindPolice() {
        AiPool& pool = GetAiPool();
        if (g_police && (!g_police->attached || !g_police->car || g_police->kind != VEH_POLICE)) {
            ++policeLost;
            g_police = nullptr;
        }
        for (int32_t i = 0; i < kAiPoolSlotCount && !g_police; ++i) {
            const AiPoolSlot& slot = pool.slots[i];
            CAiVehicle& vehicle = AiPool::SlotVehicle(i);
            if (slot.used && !slot.loading && slot.car && vehicle.attached && vehicle.kind == VEH_POLICE) {
                g_police = &vehicle;
                policeModel = slot.car->carId;
                policeDistance = Horizontal(AiCarWorldMatrix(*slot.car).row[3], CarWorldPosition());
                spawnMin = pool.spawnDistances.minDistance;
                spawnMax = pool.spawnDistances.maxDistance;
                policeAfter = CarGameClock() - trafficAt;
                chaseCreations = GetAIService().spawner.chaseCreations - chaseCreationsBefore;
            }
        }
        return const_cast<CAiVehicle*>(g_police);
    }

    void WatchChase(CarState& car, qvPhysVehicle& v, float now) {
        if (g_arrest.calls > 0) {
            arrestAt = now;
            NoteAfterArrest(car, now);
            phase = kAfterArrest;
            return;
        }
        if (now - placedAt > kCaptureWithin) {
            Fail();
            return;
        }
        Hold(v);
        carHits = car.infringement.collidedCars;
        setHits = car.infringement.collidedSettings;
        moneyBefore = Player().GetPlayerRecord()->GetMoney();
        const int32_t level = Player().GetAchievements()->GetLevel();
        factor = level >= 0 && level < 6 ? kFineFactors[level] : 1;
        CAiVehicle* police = FindPolice();
        if (police && police->car) {
            const float d = Horizontal(AiCarWorldMatrix(*police->car).row[3], CarWorldPosition());
            firstChaseNearest = firstChaseNearest < 0.0f ? d : std::min(firstChaseNearest, d);
            firstChaseState = police->behaviorPolice.state.current;
        }
        if (!police || police->behaviorPolice.state.current != kPoliceChase) {
            // Unseen (a bend, or traffic between them) the car is put ahead again from where the police
            // car has got to.
            chasedLastFrame = false;
            if (police && police->car && now - placedAt > kPlacedAgainAfter &&
                firstPlacements < kFirstPlacementsAtMost) {
                PlaceAheadOf(*police, v, now);
            }
            return;
        }
        ++chaseFrames;
        chaseComponentFrames +=
            police->planValue == 1 && police->naviValue == kAiNaviPath && police->locoValue == kAiLocoDriverValue ? 1 : 0;
        // The vehicle sets its car's lights before its behaviour runs: they show the chase from the frame
        // after the switch.
        const uint8_t* lights = police->car->motion.lights;
        if (chasedLastFrame) {
            ++lightsShownFrames;
            lightBarFrames += lights[kCarLightGyro] ? 1 : 0;
        }
        chasedLastFrame = true;
        if (headlight >= 0 && lights[kCarLightHeadlight] != headlight) {
            ++flashToggles;
        }
        headlight = lights[kCarLightHeadlight];
        chasedPlayerFrames += GetAiCopMng().chasedPlayer == &car ? 1 : 0;
        targetFrames += police->behaviorPolice.target == &car ? 1 : 0;
    }

    void NoteAfterArrest(CarState& car, float now) {
        moneyAfter = Player().GetPlayerRecord()->GetMoney();
        levelAfter = car.infringement.GetLevel();
        setsAfter = car.infringement.collidedSettings;
        aiAfter = car.aiVehicle != nullptr;
        frozenAfter = car.infringement.frozen != 0;
        underArrestAfter = car.infringement.underArrest != 0;
        arrestedAfter = car.infringement.arrested != 0;
        qvPhysVehicle* v = car.GetPhysVehicle();
        playerInputBack = v && v->primaryController == GetPhysicsService().playerInput;
        graceLeft = car.infringement.immuneUntil - now;
    }

    // The police car back on patrol, its light bar off, leaving the car alone.
    void WatchAfter(const CarState& car, float now) {
        static_cast<void>(car);
        if (const CAiVehicle* police = FindPolice()) {
            policeStateAfter = police->behaviorPolice.state.current;
            lightBarAfter = police->car->motion.lights[kCarLightGyro] != 0;
            chaseFramesAfter += policeStateAfter == kPoliceChase ? 1 : 0;
        }
        if (now - arrestAt > kWatchedAfter) {
            phase = kWantedAgain;
            phaseAt = now;
        }
    }

    void StepHeld(CarState& car, float now) {
        switch (phase) {
            case kHeldBack: HoldBackShop(car, now); break;
            case kCancelAnswer: WatchCancel(car); break;
            case kPayAnswer: WatchPay(); break;
            default: break;
        }
    }

    // A hit of a car, as the car's collision accounting records it.
    static void HitACar(CarState& car, float now) { car.infringement.OnCollision(&car, nullptr, kCarHit, now); }

    // Once the police's grace is over, one hit of a car makes the car wanted again; it stands ahead of
    // the police car, farther than before, where no other police car is near.
    void WantedAgain(CarState& car, qvPhysVehicle& v, float now) {
        if (now < car.infringement.immuneUntil + 0.5f) {
            return;
        }
        const CAiVehicle* police = FindPolice();
        qvMathMatrix at{};
        const bool clear = police && ClearAheadOf(*police, &at);
        policeStateWantedAgain = police ? police->behaviorPolice.state.current : -1;
        unclearFrames += police && !clear ? 1 : 0;
        if (!police || police->behaviorPolice.state.current != kPolicePatrol || !clear) {
            if (now - phaseAt > kCaptureWithin) {
                Fail();
            }
            return;
        }
        HitACar(car, now);
        levelWantedAgain = car.infringement.GetLevel();
        Place(at, v, now);
        secondChaseFrom = now;
        arrestsBefore = g_arrestCalls;
        ++secondChaseAttempts;
        secondChase = false;
        hitsWhileChased = 0;
        phase = kSecondChase;
    }

    // A place ahead of the police car along its road where no other police car is near (false: none;
    // `at` is then the nearest).
    static bool ClearAheadOf(const CAiVehicle& police, qvMathMatrix* at) {
        const qvMathMatrix m = AiCarWorldMatrix(*police.car);
        for (const float ahead : kBlockAheadOfPolice) {
            if (!AlongRoadAheadOf(police, ahead, at)) {
                const float x = m.row[3].x + m.row[2].x * ahead, z = m.row[3].z + m.row[2].z * ahead;
                *at = Facing(x, z, m.row[2].x, m.row[2].z);
            }
            const float other = NearestPoliceCar(at->row[3], g_police);
            if (other < 0.0f || other > kOtherPoliceClear) {
                return true;
            }
        }
        if (!AlongRoadAheadOf(police, kBlockAheadOfPolice[0], at)) {
            const float x = m.row[3].x + m.row[2].x * kBlockAheadOfPolice[0], z = m.row[3].z + m.row[2].z * kBlockAheadOfPolice[0];
            *at = Facing(x, z, m.row[2].x, m.row[2].z);
        }
        return false;
    }

    // The place `ahead` metres along the police car's road in the way it faces, at its lateral value,
    // facing that way: a place straight along its heading leaves the road in a bend, where the police
    // car does not see the car (false: the police car is not on a road, or the road ends before).
    static bool AlongRoadAheadOf(const CAiVehicle& police, float ahead, qvMathMatrix* at) {
        const qvMathMatrix m = AiCarWorldMatrix(*police.car);
        CRoadPos pos;
        if (!AiLocaliseOnRoad(police.car->localisation, m, &pos) || pos.IsEmpty()) {
            return false;
        }
        const qvMathVec along = pos.GetDirection();
        if (along.x * m.row[2].x + along.z * m.row[2].z < 0.0f) {
            pos.SetDirection(pos.direction == 1 ? 0 : 1, true);
        }
        const qvMathVec centre = pos.GetLaneOffsetPoint(0.0f), edge = pos.GetLaneOffsetPoint(1.0f);
        const float sx = edge.x - centre.x, sz = edge.z - centre.z, side2 = sx * sx + sz * sz;
        const float lateral = side2 > 0.0f ? ((m.row[3].x - centre.x) * sx + (m.row[3].z - centre.z) * sz) / side2 : 0.0f;
        if (!pos.Advance(ahead, true)) {
            return false;
        }
        const qvMathVec point = pos.GetLaneOffsetPoint(lateral), direction = pos.GetDirection();
        *at = Facing(point.x, point.z, direction.x, direction.z);
        return true;
    }

    void Place(const qvMathMatrix& at, qvPhysVehicle& v, float now) {
        holdAt = at;
        v.TeleportLocked(holdAt, qvMathVec{}, nullptr, 1, 1, nullptr);
        placedAt = now;
    }

    // A capture since the second chase began: noted, and the chase starts again after the grace while
    // attempts are left (true: the phase has ended).
    bool CapturedMeanwhile(float now) {
        if (g_arrestCalls == arrestsBefore) {
            return false;
        }
        arrestsBefore = g_arrestCalls;
        ++capturedBeforeLevel;
        captorOtherDistance = g_latestArrest.otherPoliceDistance;
        captorChaserDistance = g_latestArrest.policeDistance;
        if (secondChaseAttempts >= kSecondChaseAttempts) {
            Fail();
            return true;
        }
        phase = kWantedAgain;
        phaseAt = now;
        return true;
    }

    // Held where it stands until the police car chases it; then two more hits of cars.
    void WatchSecondChase(CarState& car, qvPhysVehicle& v, float now) {
        if (CapturedMeanwhile(now)) {
            return;
        }
        Hold(v);
        // The police car that took the chase is the one watched from now: another one may have seen the
        // car first, and the chases the car is wanted for are then taken.
        CAiVehicle* chaser = secondChase ? nullptr : ChasingPolice(car);
        if (chaser && chaser != g_police) {
            g_police = chaser;
            ++chaserSwitched;
        }
        const CAiVehicle* police = FindPolice();
        if (now - secondChaseFrom > kSecondChaseWithin) {
            secondChaseTimedOut = true;
            Fail();
            return;
        }
        if (!police || police->behaviorPolice.state.current != kPoliceChase) {
            // Ahead along a heading that a bend of the loop takes off the road, the car is not seen: it is
            // put ahead again from where the police car has got to.
            qvMathMatrix at{};
            if (police && !secondChase && now - placedAt > kPlacedAgainAfter && ClearAheadOf(*police, &at)) {
                Place(at, v, now);
                ++placedAgain;
            }
            return;
        }
        secondChase = true;
        // The radio first tells of the chase; the hits come once it has said it.
        AiCopMng& cops = GetAiCopMng();
        const AiCopVoiceChannel& voice = cops.normalVoice;
        if (voice.loading || voice.holdsSample) {
            return;
        }
        // One hit calls a second police car (the radio says so), the next, once it has said it, reaches
        // the road block's level.
        if (hitsWhileChased == 0) {
            HitACar(car, now);
            ++hitsWhileChased;
            return;
        }
        // The car's own offences come before the police's frame, whose road block's line then takes the
        // radio from the aggressive line still loading; this one comes after it, when that line would
        // hold the radio: it is kept off the radio meanwhile.
        const uint8_t aggressiveLine = cops.aggressiveLineEnabled;
        cops.aggressiveLineEnabled = 0;
        HitACar(car, now);
        ++hitsWhileChased;
        cops.aggressiveLineEnabled = aggressiveLine;
        levelWhileChased = car.infringement.GetLevel();
        voicePlaysAtBlock = cops.normalVoice.plays;
        voiceLoadingAtLastFrame = cops.normalVoice.loading ? cops.normalVoice.last : -1;
        std::copy(std::begin(cops.voiceLastPlayed), std::end(cops.voiceLastPlayed), voiceAskedAt);
        blockAt = now;
        phase = kRoadBlock;
    }

    // The radio's lines, the road block's cars as they stand, the chasing car's least distance.
    void WatchRoadBlock(CarState& car, qvPhysVehicle& v, float now) {
        HoldOutOfReach(car, v);
        AiCopMng& cops = GetAiCopMng();
        roadBlockAsked = roadBlockAsked || cops.roadBlockRequested;
        NoteVoiceStarts();
        if (cops.roadBlockPosition.road) {
            block = cops.roadBlockPosition;
            blockSize = std::max(blockSize, cops.roadBlockSize);
        }
        if (g_police && g_police->car) {
            chaserNearest = std::min(chaserNearest, Horizontal(AiCarWorldMatrix(*g_police->car).row[3], CarWorldPosition()));
        }
        const int32_t standing = NoteRoadBlockCars();
        capturedBeforeBlock = g_arrestCalls > arrestsBefore;
        roadBlockTimedOut = now - blockAt > kRoadBlockWithin;
        if (capturedBeforeBlock || roadBlockTimedOut) {
            Fail();
            return;
        }
        // The block is full once the manager has ended its request with the cars standing; the car stands
        // on the side of it farther from the chasing police cars (the traffic's police cars that stop at
        // the block chase nothing), so that the block captures it.
        if (standing > 0 && standing == blockCars && !cops.roadBlockRequested && !cops.roadBlockCleared &&
            !GetAiPool().request.Busy()) {
            const qvMathMatrix before = NearBlock(-kByBlock), beyond = NearBlock(kByBlock);
            const float policeBefore = NearestPoliceCar(before.row[3], nullptr, true);
            const float policeBeyond = NearestPoliceCar(beyond.row[3], nullptr, true);
            const bool beyondFarther = policeBefore >= 0.0f && (policeBeyond < 0.0f || policeBeyond > policeBefore);
            policeNearBlock = beyondFarther ? policeBeyond : policeBefore;
            StandByBlock(beyondFarther ? beyond : before, v, now);
        }
    }

    // The lines the radio started since the last frame, in order. The label names the latest start. A
    // frame with more starts began with the line still loading at the last frame, followed by those asked
    // for since (a line that ends at once lets the next of its chain load and start within the frame).
    void NoteVoiceStarts() {
        const AiCopMng& cops = GetAiCopMng();
        const AiCopVoiceChannel& voice = cops.normalVoice;
        const int32_t started = voice.plays - voicePlaysAtBlock;
        if (started > 0) {
            const int32_t latest = VoiceOfLabel(voice.label);
            int32_t earlier[kCopVoiceCount + 1];
            int32_t earlierCount = 0;
            if (voiceLoadingAtLastFrame >= 0 && voiceLoadingAtLastFrame != latest) {
                earlier[earlierCount++] = voiceLoadingAtLastFrame;
            }
            for (int32_t i = 0; i < kCopVoiceCount; ++i) {
                if (cops.voiceLastPlayed[i] != voiceAskedAt[i] && i != latest && i != voiceLoadingAtLastFrame) {
                    earlier[earlierCount++] = i;
                }
            }
            for (int32_t k = 0; k + 1 < started; ++k) {
                NoteVoiceStart(k < earlierCount ? earlier[k] : -1);
            }
            NoteVoiceStart(latest);
            // A line still playing is on a source of the radio's client; one already over has given it back.
            if (voice.playing) {
                ++voicesSeenPlaying;
                voicesPlayingOnSource += voice.source != nullptr ? 1 : 0;
            }
        }
        voicePlaysAtBlock = voice.plays;
        voiceLoadingAtLastFrame = voice.loading ? voice.last : -1;
        std::copy(std::begin(cops.voiceLastPlayed), std::end(cops.voiceLastPlayed), voiceAskedAt);
    }
    void NoteVoiceStart(int32_t voice) {
        if (voicesStartedCount < 16) {
            voicesStarted[voicesStartedCount++] = voice;
        }
    }
    // The voice whose file the label names (none: -1).
    static int32_t VoiceOfLabel(const char* label) {
        const size_t length = std::strlen(label);
        for (int32_t i = 0; i < kCopVoiceCount && length > 0; ++i) {
            const char* file = AiCopVoiceFile(i);
            if (file && std::strncmp(file, label, length) == 0 && (file[length] == '.' || file[length] == '\0')) {
                return i;
            }
        }
        return -1;
    }

    // The road-block cars standing; the new ones noted.
    int32_t NoteRoadBlockCars() {
        int32_t standing = 0;
        const AiPool& pool = GetAiPool();
        for (int32_t i = 0; i < kAiPoolSlotCount; ++i) {
            const AiPoolSlot& slot = pool.slots[i];
            const CAiVehicle& vehicle = AiPool::SlotVehicle(i);
            if (!slot.used || slot.loading || !slot.car || !vehicle.attached || vehicle.kind != VEH_POLICE_DAM) {
                continue;
            }
            ++standing;
            if (blockSeen[i] == slot.car || !block.road || blockCars >= kAiPoolSlotCount) {
                continue;
            }
            blockSeen[i] = slot.car;
            // The lateral value v puts a point at the centre plus v times the edge's offset.
            const qvMathVec at = AiCarWorldMatrix(*slot.car).row[3];
            const qvMathVec centre = block.GetLaneOffsetPoint(0.0f), edge = block.GetLaneOffsetPoint(1.0f);
            const float sx = edge.x - centre.x, sz = edge.z - centre.z, side2 = sx * sx + sz * sz;
            blockLaterals[blockCars++] = side2 > 0.0f ? ((at.x - centre.x) * sx + (at.z - centre.z) * sz) / side2 : 9.0f;
            blockNotPolice += slot.car->carId == kPoliceModel ? 0 : 1;
            blockCentre = centre;
            blockAlong = block.GetDirection();
        }
        return standing;
    }

    // On the block's road, `along` metres from it in its direction, facing it.
    qvMathMatrix NearBlock(float along) const {
        const float length = std::hypot(blockAlong.x, blockAlong.z);
        const float dx = length > 0.0f ? blockAlong.x / length : 1.0f, dz = length > 0.0f ? blockAlong.z / length : 0.0f;
        const float facing = along < 0.0f ? 1.0f : -1.0f;
        return Facing(blockCentre.x + dx * along, blockCentre.z + dz * along, dx * facing, dz * facing);
    }

    // The player's car stands by the block.
    void StandByBlock(const qvMathMatrix& at, qvPhysVehicle& v, float now) {
        holdAt = at;
        v.TeleportLocked(holdAt, qvMathVec{}, nullptr, 1, 1, nullptr);
        moneyBeforeBlock = Player().GetPlayerRecord()->GetMoney();
        if (CarState* car = PlayerCar()) {
            carHitsAtBlock = car->infringement.collidedCars;
            setHitsAtBlock = car->infringement.collidedSettings;
        }
        const int32_t level = Player().GetAchievements()->GetLevel();
        factorAtBlock = level >= 0 && level < 6 ? kFineFactors[level] : 1;
        placedAt = now;
        phase = kBlockCapture;
    }

    void WatchBlockCapture(CarState& car, qvPhysVehicle& v, float now) {
        if (g_arrestCalls > arrestsBefore) {
            g_blockArrest = g_latestArrest;
            arrestAt = now;
            moneyAfterBlock = Player().GetPlayerRecord()->GetMoney();
            levelAfterBlock = car.infringement.GetLevel();
            aiAfterBlock = car.aiVehicle != nullptr;
            phase = kAfterBlock;
            return;
        }
        if (now - placedAt > kCaptureWithin) {
            Fail();
            return;
        }
        NoteVoiceStarts();
        Hold(v);
    }

    // While the block forms the car keeps where it was put, out of the police's reach: a car standing
    // within the capture distance of any police car is taken before the block stands. Near one it rolls
    // on along its heading faster than the police take a car, and is put back once it has gone a few
    // metres.
    void HoldOutOfReach(const CarState& car, qvPhysVehicle& v) {
        const float police = NearestPoliceCar(CarWorldPosition(), nullptr);
        if (police < 0.0f || police > kRollWithin) {
            Hold(v);
            return;
        }
        ++rollFrames;
        const float gone = Horizontal(CarWorldPosition(), holdAt.row[3]);
        if (gone > kRollBack || std::fabs(car.motion.speed) < kRollSpeed * 0.9f) {
            const qvMathVec velocity{holdAt.row[2].x * kRollSpeed, 0.0f, holdAt.row[2].z * kRollSpeed, 0.0f};
            v.TeleportLocked(holdAt, velocity, nullptr, 1, 1, nullptr);
        }
    }

    // Once the grace is over, one hit of a car makes the car wanted again; the shop is asked for.
    void HoldBackShop(CarState& car, float now) {
        // The popup freezes the game's clock and the car, whose freeze starts a grace of its own: only the
        // first ask waits for the grace.
        if (!held.heldBack && !AwayFromPolice(car, now)) {
            return;
        }
        if (!held.heldBack && now < car.infringement.immuneUntil + 0.5f) {
            return;
        }
        if (++phaseFrames > kPopupFramesAtMost) {
            Fail();
            return;
        }
        if (!held.heldBack) {
            HitACar(car, now);
            jailOn = GetCarPoliceSettings().jailEnabled;
            moneyBeforeHeld = Player().GetPlayerRecord()->GetMoney();
            held = AskShop(car);
            arrestsAtAsk = g_arrestCalls;
            if (!held.heldBack) {
                Fail();
            }
            return;
        }
        if (AnswerPopup(false)) {
            phase = kCancelAnswer;
            phaseFrames = 0;
        }
    }

    // The car stands where no police car is near: by the block a road-block car would capture the
    // wanted car as soon as the cancelling answer lets the clock go (false: none such place yet).
    bool AwayFromPolice(CarState& car, float now) {
        qvPhysVehicle* v = car.GetPhysVehicle();
        if (!v || !v->inPhysicsWorld) {
            return false;
        }
        if (awayPlaced && PoliceClearOf(holdAt.row[3])) {
            Hold(*v);
            return true;
        }
        // The loop's two places, in its eastbound lane, then the spur's dead end facing out of it.
        const qvMathMatrix places[] = {Facing(kWaitAt.x, kWaitAt.z, 1.0f, 0.0f), Facing(kAwayAt.x, kAwayAt.z, 1.0f, 0.0f),
                                       Facing(kCarAt.x, kCarAt.z, 0.0f, -1.0f)};
        for (const qvMathMatrix& at : places) {
            if (GetWorldService().IsAreaLoaded(at.row[3], false, false) && PoliceClearOf(at.row[3])) {
                Place(at, *v, now);
                awayPlaced = true;
                return true;
            }
        }
        if (++awayUnclearFrames > kPopupFramesAtMost) {
            Fail();
        }
        return false;
    }
    static bool PoliceClearOf(const qvMathVec& at) {
        const float police = NearestPoliceCar(at, nullptr), block = NearestRoadBlockCar(at);
        return (police < 0.0f || police > kShopClear) && (block < 0.0f || block > kShopClear);
    }

    // The shop command as the menu gives it; what the police made of it.
    HeldView AskShop(CarState& car) {
        HeldView view;
        auto* world = dynamic_cast<GMWorld*>(GetCurrentGameMode());
        view.heldBack = world && world->OnScreenCommand(FlashCode4("gosh"));
        const AiCopMng& cops = GetAiCopMng();
        const FlashPopup& popup = GetFlashService().popup;
        view.pending = std::string(cops.pendingActionTag) == "gosh";
        view.popup = popup.state != kPopupNone && popup.listener != nullptr;
        view.text = popup.textId;
        view.carFrozen = car.infringement.frozen != 0;
        view.clockFrozen = GetTimer().currentScale == 0.0f;
        view.playerFrozen = cops.playerFrozen;
        view.fine = cops.fineRecord.total;
        return view;
    }

    // The popup's buttons once its box is open: yes pays, no cancels. False until answered.
    bool AnswerPopup(bool pay) {
        GServiceFlash& flash = GetFlashService();
        qvFlashHandle general = flash.GetPlayerByName("GENERAL");
        popupState = flash.popup.state;
        generalFound = general != nullptr;
        if (!general || flash.popup.state != kPopupOpen) {
            return false;
        }
        flash.OnCommand(pay ? "avye" : "avno", general);
        qvSysMutexLock hold(flash.flashLock);
        qvFlashGotoLabel(general, "out", "/avert", true);
        return true;
    }

    // The other answer: the action dropped, the car, the clock and the player free again, nothing paid.
    // Then, with less money than the fine, the shop again, answered with the payment.
    void WatchCancel(CarState& car) {
        if (++phaseFrames > kPopupFramesAtMost) {
            Fail();
            return;
        }
        const AiCopMng& cops = GetAiCopMng();
        if (!cancelled) {
            if (cops.pendingActionTag[0] != '\0') {
                return;
            }
            cancelled = true;
            stillPending = false;
            carFrozenAfterCancel = car.infringement.frozen != 0;
            clockFrozenAfterCancel = GetTimer().currentScale == 0.0f;
            playerFrozenAfterCancel = cops.playerFrozen;
            leftAfterCancel = ModeLeaving();
            moneyAfterCancel = Player().GetPlayerRecord()->GetMoney();
            capturedMeanwhile = g_arrestCalls - arrestsAtAsk;
            levelAfterCancel = car.infringement.GetLevel();
            moneyGiven = held.fine / 2;
            Player().GetPlayerRecord()->SetMoney(moneyGiven);
            heldPoor = AskShop(car);
            if (!heldPoor.heldBack) {
                Fail();
            }
            return;
        }
        if (AnswerPopup(true)) {
            phase = kPayAnswer;
            phaseFrames = 0;
        }
    }

    bool ModeLeaving() const {
        const GameMode* mode = GetCurrentGameMode();
        const GApplication* app = GetApplication();
        return (mode && mode->quitRequested) || (app && app->currentModeId != GAME_MODE_FREERIDE);
    }

    // The payment: all the money taken, the shop's action run (the mode asks to leave), and the manager's
    // next update asks for the jail. The run stays in FREE RIDE to end.
    void WatchPay() {
        if (++phaseFrames > kPopupFramesAtMost) {
            Fail();
            return;
        }
        const AiCopMng& cops = GetAiCopMng();
        GApplication* app = GetApplication();
        GameMode* mode = GetCurrentGameMode();
        if (!paid && cops.pendingActionTag[0] == '\0') {
            paid = true;
            moneyAfterPay = Player().GetPlayerRecord()->GetMoney();
            clockAfterPay = GetTimer().currentScale > 0.0f;
            if (CarState* car = PlayerCar()) {
                levelAfterPay = car->infringement.GetLevel();
            }
        }
        if (!paid) {
            return;
        }
        actionRan = actionRan || ModeLeaving();
        jailRequested = jailRequested || (app && app->currentModeId == GAME_MODE_JAIL);
        // The run ends in FREE RIDE, neither on the map nor in the jail.
        if (app) {
            app->currentModeId = GAME_MODE_FREERIDE;
        }
        if (mode) {
            mode->quitRequested = false;
        }
        if (jailRequested) {
            Finish();
        }
    }

    // The player's car stands where it was put, whatever pushes it.
    void Hold(qvPhysVehicle& v) {
        if (Horizontal(CarWorldPosition(), holdAt.row[3]) > 1.0f) {
            v.TeleportLocked(holdAt, qvMathVec{}, nullptr, 1, 1, nullptr);
            ++playerPutBack;
        }
    }

    void Fail() {
        if (failedIn < 0) {
            failedIn = phase;
        }
        Finish();
    }
    void Finish() {
        if (phase == kDone) {
            return;
        }
        phase = kDone;
        AiCopMng& cops = GetAiCopMng();
        if (cops.resultPage == &WatchArrest) {
            cops.resultPage = g_hudPage;
        }
        GetAiPool().trafficDensity = 0.0f;
        GetAiPool().RemoveTraffic();
        if (savedMoney >= 0) {
            Player().GetPlayerRecord()->SetMoney(savedMoney);  // what the profile held
            savedMoney = -1;
        }
        GameModeSetQuitRequested(true);
    }

    int32_t frames = 0, phaseFrames = 0;
    qvMathVec post{};
    MovedStart start;
    qvMathMatrix holdAt{};
    float wantedAt = 0.0f, trafficAt = 0.0f, placedAt = 0.0f, arrestAt = 0.0f, phaseAt = 0.0f, blockAt = 0.0f;
    int32_t voicePlaysAtBlock = 0;
    int32_t voiceLoadingAtLastFrame = -1;        // the line the radio was loading at the last frame (none: -1)
    float voiceAskedAt[kCopVoiceCount] = {};     // when each line was last asked for, at the last frame
    int32_t hitsWhileChased = 0;
    float secondChaseFrom = 0.0f;
    int32_t arrestsBefore = 0;  // the captures when the second chase began
    CRoadPos block;
    const CarState* blockSeen[kAiPoolSlotCount] = {};
    qvMathVec blockCentre{}, blockAlong{};
    int32_t chaseCreationsBefore = 0;
    int32_t voicePlaysBefore = 0;
    int32_t voiceStopsAtStart = 0;
    float voiceStartedAt = 0.0f;
    int32_t headlight = -1;
    bool chasedLastFrame = false;  // the first chase's police car chased at the last frame
    int32_t savedMoney = -1;
};

const int32_t kPolice = SamplePoliceRun().Join<PoliceWatcher>();

using RunningPoliceTest = SampleGameFixture;

// Two hard hits of sets make the car wanted: the police manager hears of it, the dispatcher describes the
// suspect, one police car is wanted, and the spawner brings one of the police model onto a road around
// the car, which patrols as traffic.
TEST_F(RunningPoliceTest, HitsOfTheBarrierMakeTheCarWantedAndBringAPoliceCarThatPatrolsAsTraffic) {
    const SharedGameRun& run = SamplePoliceRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const PoliceWatcher& seen = run.Seen<PoliceWatcher>(kPolice);
    EXPECT_FLOAT_EQ(seen.policeFactor, 1.0f) << "FREE RIDE's police factor";
    EXPECT_FLOAT_EQ(seen.policeDensity, 1.0f);
    ASSERT_GE(seen.setsAfterBoom, 1) << "the boom was never hit; the run ended in phase " << seen.failedIn;
    EXPECT_EQ(seen.setsAfterBoom, 1);
    EXPECT_FALSE(seen.wantedAfterBoom) << "one set is a quarter of InfCollisionValue: level " << seen.levelAfterBoom;
    ASSERT_TRUE(seen.wantedAfterPost) << "the post made the car wanted: " << seen.setsAfterPost << " sets, level "
                                      << seen.levelAfterPost;
    EXPECT_EQ(seen.setsAfterPost, 2);
    EXPECT_EQ(seen.reports, 1) << "the car code told the police manager once";
    EXPECT_EQ(seen.lastEvent, kCopRadioSuspect);
    EXPECT_TRUE(seen.reportedPlayer);
    EXPECT_EQ(seen.wantedCount, 1) << "one police car for a level of InfLimit";
    // The suspect's description on the normal channel: a dispatcher's file (0 to 45), loaded and started.
    EXPECT_GE(seen.voiceAsked, 0);
    EXPECT_LT(seen.voiceAsked, 46);
    EXPECT_TRUE(seen.voiceLoading);
    ASSERT_EQ(seen.voicePlays, 1) << "the dispatcher's file did not start";
    EXPECT_EQ(seen.voiceLabel.rfind("V_F_Police_Dispatcher_0", 0), 0u) << seen.voiceLabel;
    EXPECT_EQ(seen.voiceLabel, std::string(AiCopVoiceFile(seen.voiceAsked)).substr(0, seen.voiceLabel.size()));
    EXPECT_EQ(seen.voiceSource, "Police Voice Instance");
    EXPECT_TRUE(seen.voicePlaying);
    EXPECT_TRUE(seen.voiceOnSource) << "played on a source of \"ClientVoiceCop\"";
    // The file lasts a fraction of a second: the radio is free for the next line once it has played.
    EXPECT_GE(seen.voiceEndedAfter, 0.0f) << "the line never ended";
    EXPECT_LT(seen.voiceEndedAfter, 10.0f);
    EXPECT_TRUE(seen.voiceGivenBack);
    EXPECT_TRUE(seen.chasedWhenWanted) << "the manager names the wanted player's car";
    // The police car.
    ASSERT_NE(seen.policeModel, -1) << "no police car came; the run ended in phase " << seen.failedIn;
    EXPECT_EQ(seen.policeModel, kPoliceModel);
    EXPECT_LE(seen.policeAfter, kPoliceWithin);
    EXPECT_GE(seen.chaseCreations, 1) << "made by the spawner's police step";
    EXPECT_GT(seen.policeDistance, seen.spawnMin - 15.0f) << "on the spawn circle";
    EXPECT_LT(seen.policeDistance, seen.spawnMax + 15.0f);
    EXPECT_GT(seen.policeOnRoadFrames, 0) << "localised on a road";
    EXPECT_TRUE(seen.patrolled) << "Patrol with the traffic plan, navigator and PID locomotion";
    EXPECT_EQ(seen.policeLost, 0) << "the police car stays around the player";
}

// The police car that sees the wanted car 80 m ahead chases it: the driving behaviour's components, the
// light bar on and the headlights flashing, the manager's chased player.
TEST_F(RunningPoliceTest, ThePoliceCarThatSeesTheWantedCarChasesItWithItsLightsFlashing) {
    const SharedGameRun& run = SamplePoliceRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const PoliceWatcher& seen = run.Seen<PoliceWatcher>(kPolice);
    ASSERT_GT(seen.chaseFrames, 0) << "no chase; the run ended in phase " << seen.failedIn;
    EXPECT_GT(seen.chaseComponentFrames, 0) << "PLAN 1, NAVI 1 and LOCO 1";
    ASSERT_GT(seen.lightsShownFrames, 0);
    EXPECT_EQ(seen.lightBarFrames, seen.lightsShownFrames) << "the light bar on all along";
    EXPECT_GE(seen.flashToggles, 2) << "in " << seen.chaseFrames << " frames";
    EXPECT_EQ(seen.chasedPlayerFrames, seen.chaseFrames);
    EXPECT_EQ(seen.targetFrames, seen.chaseFrames);
}

// Standing within 50 m of the chasing car the player's car is captured: held on its handbrake under an AI
// vehicle, then at once (no defeat cut-scene) fined, forgiven and handed back.
TEST_F(RunningPoliceTest, TheCarStandingNearTheChasingPoliceIsCapturedFinedAndGivenBack) {
    const SharedGameRun& run = SamplePoliceRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const PoliceWatcher& seen = run.Seen<PoliceWatcher>(kPolice);
    ASSERT_EQ(g_arrest.calls, 1) << "no arrest; " << seen.Ending();
    EXPECT_EQ(seen.failedIn, -1) << seen.Ending();
    const ArrestView& a = g_arrest;
    const CarPoliceSettings& p = seen.settings;
    EXPECT_LT(a.policeDistance, p.PoliceCaptureDistance);
    EXPECT_LT(a.speed, p.PoliceCaptureSpeed);
    EXPECT_TRUE(a.underAi) << "held under an AI vehicle";
    EXPECT_TRUE(a.underArrest);
    EXPECT_TRUE(a.arrested);
    EXPECT_TRUE(a.frozen);
    EXPECT_FLOAT_EQ(a.handbrake, 1.0f) << "on its handbrake";
    EXPECT_FLOAT_EQ(a.throttle, 0.0f);
    EXPECT_TRUE(a.playerInputOut);
    // The fine: the hits the police held at the player's level, from the money; the HUD given the record.
    const int32_t fine = (seen.carHits * p.FineCarValue + seen.setHits * p.FineSetValue) * seen.factor;
    EXPECT_EQ(seen.setHits, 2);
    EXPECT_GT(fine, 0);
    EXPECT_EQ(seen.moneyBefore, kMoneyHeld);
    EXPECT_LT(fine, kMoneyHeld);
    EXPECT_EQ(seen.moneyBefore - seen.moneyAfter, fine);
    EXPECT_TRUE(a.hudPage);
    EXPECT_EQ(a.result.total, fine);
    EXPECT_EQ(a.result.signsPulledUp, seen.setHits);
    EXPECT_EQ(a.result.crashedCars, seen.carHits);
    EXPECT_EQ(a.result.levelFactor, seen.factor);
    // Forgiven and handed back: the player's controls, no freeze, the police's grace.
    EXPECT_EQ(seen.levelAfter, 0.0f);
    EXPECT_EQ(seen.setsAfter, 0);
    EXPECT_FALSE(seen.aiAfter);
    EXPECT_FALSE(seen.frozenAfter);
    EXPECT_FALSE(seen.underArrestAfter);
    EXPECT_FALSE(seen.arrestedAfter);
    EXPECT_TRUE(seen.playerInputBack) << "the player's input block back in the car's controller slot";
    EXPECT_NEAR(seen.graceLeft, p.InfACGraceDelay, 0.1f) << "the police leave the car alone that long";
    EXPECT_EQ(seen.policeStateAfter, kPolicePatrol) << "the police car back on patrol";
    EXPECT_FALSE(seen.lightBarAfter);
    EXPECT_EQ(seen.chaseFramesAfter, 0);
}

// Wanted again after the grace and chased, the car hits two more cars: the chase asks for a road block,
// the radio says its two lines, and police cars stand across the road ahead at the offsets the loop's
// width allows. Standing by the block the car is captured there, fined and given back.
TEST_F(RunningPoliceTest, OffencesWhileChasedBringARoadBlockWhereTheStoppingCarIsCaptured) {
    const SharedGameRun& run = SamplePoliceRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const PoliceWatcher& seen = run.Seen<PoliceWatcher>(kPolice);
    const CarPoliceSettings& p = seen.settings;
    ASSERT_TRUE(seen.secondChase) << "no second chase (put ahead again " << seen.placedAgain << " times); "
                                  << seen.Ending();
    EXPECT_GE(seen.levelWantedAgain, p.InfLimit);
    EXPECT_LT(seen.levelWantedAgain, p.InfPoliceDamLimit);
    EXPECT_GE(seen.levelWhileChased, p.InfPoliceDamLimit) << seen.Ending();
    EXPECT_TRUE(seen.roadBlockAsked) << seen.Ending();
    // The radio: the road block's request and its answer, in that order, on the radio's source.
    const int32_t* voices = seen.voicesStarted;
    const int32_t* end = voices + seen.voicesStartedCount;
    const int32_t* request = std::find(voices, end, kCopVoiceRoadBlock);
    std::string lines;
    for (const int32_t* v = voices; v != end; ++v) {
        lines += " " + std::to_string(*v);
    }
    EXPECT_NE(request, end) << "line 58 never ran (lines" << lines << ")";
    EXPECT_NE(std::find(request, end, kCopVoiceRoadBlockAnswer), end) << "line 59 never followed";
    EXPECT_GT(seen.voicesSeenPlaying, 0);
    EXPECT_EQ(seen.voicesPlayingOnSource, seen.voicesSeenPlaying);
    // Three police cars across the loop, the first at its left edge.
    EXPECT_EQ(seen.blockSize, 3);
    ASSERT_EQ(seen.blockCars, 3) << seen.Ending();
    const float wanted[] = {-0.66f, 0.0f, 0.66f};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(seen.blockLaterals[i], wanted[i], 0.05f) << "car " << i;
    }
    EXPECT_EQ(seen.blockNotPolice, 0) << "made from the police model";
    EXPECT_FALSE(seen.capturedBeforeBlock) << "no police car captured the car before the block stood; " << seen.Ending();
    // Captured at the block: the chasing car out of reach, a road-block car within it.
    ASSERT_EQ(g_blockArrest.calls, 1) << "no capture at the block; " << seen.Ending();
    const ArrestView& a = g_blockArrest;
    EXPECT_GE(a.blockDistance, 0.0f);
    EXPECT_LT(a.blockDistance, p.PoliceCaptureDistance);
    EXPECT_GT(a.policeDistance, p.PoliceCaptureDistance) << "not the chasing car's capture; " << seen.Ending();
    EXPECT_LT(a.speed, p.PoliceCaptureSpeed);
    EXPECT_TRUE(a.underAi);
    EXPECT_TRUE(a.underArrest);
    EXPECT_FLOAT_EQ(a.handbrake, 1.0f);
    const int32_t fine = (seen.carHitsAtBlock * p.FineCarValue + seen.setHitsAtBlock * p.FineSetValue) * seen.factorAtBlock;
    EXPECT_EQ(seen.carHitsAtBlock, 3);
    EXPECT_EQ(a.result.total, fine);
    EXPECT_EQ(seen.moneyBeforeBlock - seen.moneyAfterBlock, std::min(fine, seen.moneyBeforeBlock));
    EXPECT_EQ(seen.levelAfterBlock, 0.0f);
    EXPECT_FALSE(seen.aiAfterBlock);
}

// Wanted again, the shop asked for is held back with the fine popup asking to pay; the other answer
// cancels it and frees the car and the clock. With less money than the fine (the game's script turns the
// jail on), paying takes all the money, runs the shop's action, and the manager's next update asks for
// the jail.
TEST_F(RunningPoliceTest, TheShopIsHeldBackUntilTheFineIsPaidAndAFineBeyondTheMoneyLeadsToJail) {
    const SharedGameRun& run = SamplePoliceRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const PoliceWatcher& seen = run.Seen<PoliceWatcher>(kPolice);
    ASSERT_TRUE(seen.held.heldBack) << "the shop was not held back; the run ended in phase " << seen.failedIn << " ("
                                    << seen.awayUnclearFrames << " frames with police near every place for it)";
    const PoliceWatcher::HeldView& h = seen.held;
    EXPECT_TRUE(h.pending);
    EXPECT_TRUE(h.popup) << "the fine popup with the manager listening";
    EXPECT_TRUE(h.text == kCopFinePayText || h.text == kCopFinePayChasedText) << h.text;
    EXPECT_TRUE(h.carFrozen);
    EXPECT_TRUE(h.clockFrozen);
    EXPECT_TRUE(h.playerFrozen);
    EXPECT_GT(h.fine, 0);
    EXPECT_LE(h.fine, seen.moneyBeforeHeld) << "the player could pay";
    // Cancelled.
    ASSERT_TRUE(seen.cancelled) << "the run ended in phase " << seen.failedIn << ", the popup in state "
                                << seen.popupState << (seen.generalFound ? "" : ", no GENERAL movie");
    EXPECT_FALSE(seen.stillPending);
    EXPECT_FALSE(seen.carFrozenAfterCancel);
    EXPECT_FALSE(seen.clockFrozenAfterCancel);
    EXPECT_FALSE(seen.playerFrozenAfterCancel);
    EXPECT_FALSE(seen.leftAfterCancel) << "the shop's action did not run";
    EXPECT_EQ(seen.moneyAfterCancel, seen.moneyBeforeHeld) << "nothing paid";
    EXPECT_EQ(seen.capturedMeanwhile, 0) << "a police car captured the car meanwhile";
    EXPECT_GE(seen.levelAfterCancel, seen.settings.InfLimit) << "still wanted";
    // Paid with too little money.
    EXPECT_TRUE(seen.jailOn) << "ENABLEJAIL in the game's script";
    const PoliceWatcher::HeldView& poor = seen.heldPoor;
    EXPECT_TRUE(poor.heldBack);
    EXPECT_TRUE(poor.popup);
    EXPECT_EQ(poor.text, kCopFineCannotPayText);
    EXPECT_GT(seen.moneyGiven, 0);
    EXPECT_LT(seen.moneyGiven, poor.fine);
    ASSERT_TRUE(seen.paid) << "the run ended in phase " << seen.failedIn;
    EXPECT_EQ(seen.moneyAfterPay, 0);
    EXPECT_TRUE(seen.clockAfterPay);
    EXPECT_EQ(seen.levelAfterPay, 0.0f) << "forgiven";
    EXPECT_TRUE(seen.actionRan) << "the shop's action ran once paid";
    EXPECT_TRUE(seen.jailRequested) << "JAIL (29) at the manager's next update";
    EXPECT_EQ(seen.failedIn, -1);
}

}  // namespace

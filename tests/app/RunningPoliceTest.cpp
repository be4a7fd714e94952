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
//
// The run is its own: the chase and the arrest take the player's car and money, and the traffic the
// police need would drive among the cars of the shared FREE RIDE run's drives (see RunningTrafficTest).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "ai/AiCopMng.h"
#include "ai/AiPool.h"
#include "ai/CAiLoco.h"
#include "ai/CAiPoliceBehavior.h"
#include "ai/CAiVehicle.h"
#include "ai/GS_AI.h"
#include "cars/CarInfringement.h"
#include "cars/CarPoliceSettings.h"
#include "cars/CarState.h"
#include "cars/CarUpdateHooks.h"
#include "cars/GServiceCarState.h"
#include "frame/CWorldOriginListener.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "physics/GServicePhysics.h"
#include "player/GServicePlayerData.h"
#include "qvPhys/qvPhysMechanism.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysMutex.h"
#include "world/GServiceWorld.h"

#include "PlayerCarPlace.h"
#include "RunningGameFixture.h"
#include "SharedGameRun.h"

namespace {

inline SharedGameRun& SamplePoliceRun() {
    static SharedGameRun run(GAME_MODE_FREERIDE);
    return run;
}

constexpr int32_t kFramesAtMost = 20000;
constexpr float kRoadLevel = 4.0f;
// The spur (sample/island/roads.txt) ends at (9400, 10600); the barrier stands 3 units beyond it.
const qvMathVec kCarAt{9400.0f, kRoadLevel + 0.8f, 10594.0f, 1.0f};  // facing the barrier (+z)
constexpr float kPushSpeed = 15.0f;                                 // far harder than the barrier holds
constexpr int32_t kPushFramesAtMost = 900;
// On the loop's north side, 300 m west of the four-way junction, in the eastbound lane.
const qvMathVec kWaitAt{9100.0f, kRoadLevel, 10405.25f, 1.0f};
constexpr int32_t kLoopFramesAtMost = 3000;  // for the world to be loaded there
constexpr float kPoliceWithin = 30.0f;       // game seconds from the traffic's start to the police car
constexpr float kAheadOfPolice = 80.0f;      // metres, within its search distance and its field of view
constexpr float kCaptureWithin = 20.0f;      // game seconds from the placement to the capture
constexpr float kWatchedAfter = 1.0f;        // game seconds after the arrest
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
    int32_t calls = 0;
    bool hudPage = false;         // the HUD's page was installed and was given the record
    bool underAi = false;         // the car carries an AI vehicle
    bool underArrest = false, arrested = false, frozen = false;
    float handbrake = -1.0f, throttle = -1.0f;  // the AI's fixed command
    bool playerInputOut = false;  // the player's input block left the car's controller slot
    float speed = -1.0f;          // the car's speed then
    float policeDistance = -1.0f;
    AiPursuitResult result;
};
ArrestView g_arrest;
void (*g_hudPage)(const AiPursuitResult& result) = nullptr;
const CAiVehicle* g_police = nullptr;

void WatchArrest(const AiPursuitResult& result) {
    ArrestView& a = g_arrest;
    if (a.calls++ == 0) {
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
        }
        a.result = result;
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
        if (v && v->inPhysicsWorld) {
            WatchVoice(CarGameClock());
            Step(*car, *v, CarGameClock());
        }
        if (phase != kDone && frames >= kFramesAtMost) {
            Fail();
        }
    }

    enum Phase : int32_t { kFindBarrier, kWaitRadio, kBoom, kPost, kToTheLoop, kWaitPolice, kChase, kAfterArrest, kDone };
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
    int32_t lightsShownFrames = 0;  // chase frames after the first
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
        const qvMathMatrix m = AiCarWorldMatrix(*police->car);
        const float x = m.row[3].x + m.row[2].x * kAheadOfPolice, z = m.row[3].z + m.row[2].z * kAheadOfPolice;
        holdAt = Facing(x, z, m.row[2].x, m.row[2].z);
        v.TeleportLocked(holdAt, qvMathVec{}, nullptr, 1, 1, nullptr);
        placedAt = now;
        phase = kChase;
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
        // The player's car stands where it was put, whatever pushes it.
        if (Horizontal(CarWorldPosition(), holdAt.row[3]) > 1.0f) {
            v.TeleportLocked(holdAt, qvMathVec{}, nullptr, 1, 1, nullptr);
            ++playerPutBack;
        }
        carHits = car.infringement.collidedCars;
        setHits = car.infringement.collidedSettings;
        moneyBefore = Player().GetPlayerRecord()->GetMoney();
        const int32_t level = Player().GetAchievements()->GetLevel();
        factor = level >= 0 && level < 6 ? kFineFactors[level] : 1;
        CAiVehicle* police = FindPolice();
        if (!police || police->behaviorPolice.state.current != kPoliceChase) {
            return;
        }
        ++chaseFrames;
        chaseComponentFrames +=
            police->planValue == 1 && police->naviValue == kAiNaviPath && police->locoValue == kAiLocoDriverValue ? 1 : 0;
        // The vehicle sets its car's lights before its behaviour runs: they show the chase from the frame
        // after the switch.
        const uint8_t* lights = police->car->motion.lights;
        if (chaseFrames > 1) {
            ++lightsShownFrames;
            lightBarFrames += lights[kCarLightGyro] ? 1 : 0;
        }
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
            Finish();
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
    float wantedAt = 0.0f, trafficAt = 0.0f, placedAt = 0.0f, arrestAt = 0.0f;
    int32_t chaseCreationsBefore = 0;
    int32_t voicePlaysBefore = 0;
    int32_t voiceStopsAtStart = 0;
    float voiceStartedAt = 0.0f;
    int32_t headlight = -1;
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
    ASSERT_EQ(g_arrest.calls, 1) << "no arrest; the run ended in phase " << seen.failedIn;
    EXPECT_EQ(seen.failedIn, -1);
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

}  // namespace

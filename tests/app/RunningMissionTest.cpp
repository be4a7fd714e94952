// A time attack in the running game (the shared FREE RIDE run on the sample data, once every other watcher
// of the run is done): the current challenge names TIME_01 from the data folder and MISSION runs it. The
// mission reads it with the challenge bank "pack_cp_virtual", whose templates make its gates, and binds the
// mission's HUD "HUD_CHA" beside "GAUGES". The mechanics go from the HUD through the 3-2-1-go, whose "go"
// lets the run start, to the run. The car, put down before each gate and after it, passes the gates in
// order: the checkpoint counter and the split follow, the minimap points at the next gate, and a gate
// passed out of order counts nothing. After the finish the results page shows the time, the cup and the
// reward, which goes into the money still to be counted and which the page's money counter then counts
// into the money; the player's record keeps the cup, the time and the splits. Its route is forced: the side roads of the four-way junction it drives through get their
// turn boards once the car is within 600 units, and lose them once it is between 600 and 900 units away.
// "rest" runs the challenge again, whose split at gate 2, sooner than the record's, shows green and at
// gate 3, later, red;
// the pause page's quit goes back to FREE RIDE with the car on the road. The car stands held from the
// HUD's wait until the 3-2-1-go's "go". Then the speed run SPEED_01: its gauge follows the car, which is
// sent up the straight faster than the target; the run's end offered on the HUD ends it, and the speed
// results page shows the best speed, the cup and the reward; "quit" goes back to FREE RIDE. Last the lap
// race LAPS_01: its four gates twice round, the start closing each lap, to the race's results. Then the
// radar run TRAP_01: the car is sent through each of its three radars faster than the least radar speed
// (the third first put across it standing, too slowly), the last flash offers the run's end, and the
// results give the average radar speed and the cup; the record keeps each radar's speed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ai/AiPool.h"
#include "ai/GS_AI.h"
#include "audio/GSAudio.h"
#include "cars/CarState.h"
#include "challenge/BlckRds.h"
#include "challenge/CCheckpointsComponent.h"
#include "challenge/CGameMech.h"
#include "challenge/CRadarTrapsComponent.h"
#include "challenge/CSpeedComponent.h"
#include "challenge/CTimeComponent.h"
#include "challenge/ChronoFormat.h"
#include "challenge/CurrentChallenge.h"
#include "flash/GServiceFlash.h"
#include "frame/CNotifier.h"
#include "frame/GApplication.h"
#include "frame/GSTimer.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "modes/GMMission.h"
#include "physics/GServicePhysics.h"
#include "player/CPlayerRecord.h"
#include "player/GServicePlayerData.h"
#include "player/PlayerStatsLayout.h"
#include "qvFlash/qvFlash.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "scenaric/CheckPT.h"
#include "world/RoadNetwork.h"

#include "PlayerCarPlace.h"
#include "RunningGameFixture.h"
#include "SharedGameRun.h"

namespace runningmission {

constexpr int32_t kFramesAtMost = 6000;
constexpr int32_t kSettleFrames = 30;
constexpr int32_t kFramesAtAGate = 3;  // before the gate, then past it
constexpr float kGateApproach = 6.0f;  // metres either side of a gate along its heading
constexpr float kAbove = 50.0f;        // metres above the road, over every gate
// A radar's launch: far enough before it for the car to land and its wheels to take the road's speed
// (the car's speed is its drivetrain's) before it passes; no gate lies that close before a radar.
constexpr float kRadarApproach = 20.0f;
constexpr int32_t kFinishGate = 5;
constexpr int32_t kCrossingFrames = kFramesAtAGate * 4 + 2;
constexpr float kSlowerBySeconds = 1.0f;     // the second run at gate 3 behind the record's split by this
constexpr float kFirstRunGateTwoAt = 8.0f;   // the first run's clock before it crosses gate 2
constexpr int32_t kCountingFramesAtMost = 600;  // the money counter runs one second of the game's clock

std::string TwoDigits(int32_t value) { return (value < 10 ? "0" : "") + std::to_string(value); }
constexpr int32_t kSecondRunTries = 3;
constexpr float kFreeRideTrafficMark = 0.001f;
constexpr const char* kMission = "TIME_01";
const qvMathVec kFourWay{9400.0f, 4.0f, 10400.0f, 1.0f};  // the junction TIME_01 drives through
constexpr float kBetween600And900 = 750.0f;
constexpr const char* kSpeedMission = "SPEED_01";
constexpr const char* kLapMission = "LAPS_01";
constexpr const char* kTrapMission = "TRAP_01";
constexpr int32_t kTrapRadars = 3;
constexpr float kRadarSpeeds[kTrapRadars] = {40.0f, 38.0f, 36.0f};  // m/s, all above 50 km/h
constexpr int32_t kRadarFramesAtMost = 90;
// The physics thread drives the car on while the frames stall (a loaded machine, a thread-checked build):
// a radar the car crossed between two frames far apart flashes it with the speed it has a stall later,
// somewhere down the road. A pass first seen this far beyond the radar is made again.
constexpr float kLateCrossing = 10.0f;  // metres
constexpr int32_t kRadarPassesAtMost = 4;
constexpr int32_t kLapGates = 4;
constexpr int32_t kLapPassesAtMost = 12;
constexpr float kSpeedSent = 45.0f;  // m/s up the straight: 162 km/h, above the run's 140 km/h
constexpr uint32_t kMarker = 0x01020304;

std::string Var(const char* path) {
    GMMission* mission = GetCurrentMission();
    char text[kFlashTextSize] = {};
    if (mission && mission->hud.Movie()) {
        qvFlashGetVariable(mission->hud.Movie(), path, text);
    }
    return text;
}

// Hears each change of the player's record as it is made: the most the money still to be counted grew.
// A frame that sees the results may come only after the counter has run its whole second (a long frame
// counts up to a second of the game's clock), so the frames alone may never see the reward waiting.
class PendingEar : public CListener {
public:
    void Listen(CPlayerRecord& heard, int32_t pendingBefore) {
        record = &heard;
        before = pendingBefore;
        heard.AddListener(this);
    }
    void Stop() {
        LeaveAllNotifiers();
        record = nullptr;
    }
    void OnNotify(int32_t) override {
        if (record) {
            peak = std::max(peak, record->GetPending() - before);
        }
    }
    int32_t peak = 0;

private:
    CPlayerRecord* record = nullptr;
    int32_t before = 0;
};

class MissionWatcher : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Mission"; }

    void Update(float, float) override {
        ++frames;
        // The bound counts the watcher's own runs, not the frames it waited for the others to end.
        if (phase != kWaitOthers && ++runFrames > kFramesAtMost) {
            Finish();
            return;
        }
        GApplication* app = GetApplication();
        GMMission* mission = GetCurrentMission();
        switch (phase) {
        case kWaitOthers:
            if (SampleFreeRideRun().OthersEnded(this) && app && app->currentModeId == GAME_MODE_FREERIDE &&
                PlayerCar() && frames > kSettleFrames) {
                // The free ride's traffic, marked by a density too small to make a car (the pool rounds
                // its most cars times the density to whole cars), to be seen again after the run.
                GetAiPool().trafficDensity = kFreeRideTrafficMark;
                trafficBefore = GetAiPool().trafficDensity;
                GetCurrentChallenge().SetRequest(kMission, kChallengeSourceMissionFile, kMarker);
                GetCurrentGameMode()->RequestQuit();
                app->SetNextGameMode(GAME_MODE_MISSION);
                phase = kWaitMission;
            }
            return;
        case kWaitMission:
            if (!mission || !mission->mech) {
                return;
            }
            missionRan = true;
            WatchStates(mission);
            if (mission->mech->state == kGameMechStateWaitingStart &&
                GetPhysicsService().playerInputSource.startHeld != 0) {
                heldThroughTheGo = true;
            }
            if (mission->mech->state == kGameMechStateRunning) {
                const HudObjectiveSlot& next = mission->hud.objectives.slots[0];
                firstObjective = next.label ? next.label : "";
                letGoAtTheGo = GetPhysicsService().playerInputSource.startHeld == 0;
                raceFlagWhileRunning = GetPhysicsService().raceFlag != 0;
                trafficWhileRunning = GetAiPool().trafficDensity;
                copsOffWhileRunning = GetAIService().copsDisabled;
                Loaded(mission);
                phase = kDriving;
                gate = 1;
                gateFrame = 0;
            }
            return;
        case kDriving: Drive(mission); return;
        case kResults: Results(mission); return;
        case kSecondRun: SecondRun(mission); return;
        case kPauseQuit: PauseQuit(mission); return;
        case kBack:
            if (BackWithTheCar(app, mission)) {
                backInFreeRide = true;
                trafficAfterQuit = GetAiPool().trafficDensity;
                GetAiPool().trafficDensity = 0.0f;  // the running tests' own: no traffic
                StartMission(*app, kSpeedMission, kSpeedStart);
            }
            return;
        case kSpeedStart: SpeedStart(mission); return;
        case kSpeedRun: SpeedRun(mission); return;
        case kSpeedBack:
            if (BackWithTheCar(app, mission)) {
                backFromSpeedRun = true;
                StartMission(*app, kLapMission, kLapRace);
            }
            return;
        case kLapRace: LapRace(mission); return;
        case kLapBack:
            if (BackWithTheCar(app, mission)) {
                backFromLapRace = true;
                StartMission(*app, kTrapMission, kTrapRun);
            }
            return;
        case kTrapRun: TrapRun(mission); return;
        case kTrapBack:
            if (app && app->currentModeId == GAME_MODE_FREERIDE && !mission && PlayerCar()) {
                backFromTrapRun = true;
                Finish();
            }
            return;
        case kDone: return;
        }
    }

    static bool BackWithTheCar(const GApplication* app, const GMMission* mission) {
        return app && app->currentModeId == GAME_MODE_FREERIDE && !mission && PlayerCar() &&
               PlayerCar()->GetPhysVehicle();
    }

    enum Phase {
        kWaitOthers, kWaitMission, kDriving, kResults, kSecondRun, kPauseQuit, kBack,
        kSpeedStart, kSpeedRun, kSpeedBack, kLapRace, kLapBack, kTrapRun, kTrapBack, kDone
    };

    Phase phase = kWaitOthers;
    int32_t frames = 0;
    int32_t runFrames = 0;  // updates since the others ended
    int32_t gate = 1;
    int32_t gateFrame = 0;
    qvMathVec launch{};  // the velocity the car was sent with (the speed run, before a radar)

    // From free ride into the next mission file's run, its gates counted from the first.
    void StartMission(GApplication& app, const char* file, Phase next) {
        GetCurrentChallenge().SetRequest(file, kChallengeSourceMissionFile, kMarker);
        GetCurrentGameMode()->RequestQuit();
        app.SetNextGameMode(GAME_MODE_MISSION);
        phase = next;
        gate = 1;
        gateFrame = 0;
    }
    bool missionRan = false;
    bool challengeLoaded = false;
    std::vector<std::string> gateNames;
    std::vector<int32_t> gateIndexes;
    bool hudIsMissions = false;
    bool gaugesLoaded = false;
    std::vector<int32_t> states;
    std::string whatCam;
    std::vector<std::string> counts;
    std::vector<std::string> splits;
    std::vector<std::string> objectives;
    std::string countAfterWrongGate;
    std::string minutesShown;
    std::string secondsShown;
    std::string centsShown;
    float elapsedAtSeconds = 0.0f;
    std::string finalTime;
    std::string expectedFinal;
    std::string cup;
    std::string moneyShown;
    int32_t rewardOnResults = 0;  // money and money still to be counted, grown when the results show
    int32_t pendingPeak = 0;      // the most the money still to be counted grew from the finish to the counter's end
    int32_t moneyCounted = 0;     // the money grown once the counter stopped
    int32_t pendingLeft = -1;     // the money still to be counted grown, then
    bool counterStopped = false;
    int32_t countingFrames = 0;
    int32_t moneyBefore = 0;
    int32_t recordCup = -1;
    float recordTime = 0.0f;
    int32_t recordSplits = 0;
    int32_t restartedState = -1;
    std::string secondSplitGreen;
    bool backInFreeRide = false;
    // The forced route.
    bool routeForced = false;
    int32_t crossings = -1;
    int32_t poolMade = 0;
    std::vector<int32_t> boardsAtGates;  // the four-way junction's boards after each gate
    int32_t leftBoards = 0;
    int32_t rightBoards = 0;
    float farthestBoard = -1.0f;  // from the junction's centre
    int32_t sideRoadLanes = 0;
    bool hiddenBetween = false;
    int32_t boardsBetween = -1;
    int32_t tableBetween = -1;
    int32_t awayFrames = 0;
    int32_t pendingBefore = 0;
    // The second run's split at gate 2 (shown colour, not slower than the record), each try.
    std::vector<std::pair<std::string, bool>> gateTwoColours;
    int32_t recordSplitList[kGameMechRecordSplitsMost] = {};
    bool awaitingRestart = false;
    int32_t secondRunTries = 0;
    int32_t soloWonBefore = 0;
    int32_t soloRacesWon = -1;
    bool heldPastTheFinish = false;
    float resultsAfterFinish = -1.0f;  // the run's clock from the finish to the results page
    std::string firstObjective;
    bool heldThroughTheGo = false;
    bool letGoAtTheGo = false;
    bool raceFlagWhileRunning = false;
    float trafficBefore = -1.0f;  // the AI's traffic density: in free ride, through the run, back in free ride
    float trafficWhileRunning = -1.0f;
    float trafficAfterQuit = -1.0f;
    bool copsOffWhileRunning = false;
    bool resultsHeardWithTheMenusMix = false;
    bool pausePageShown = false;
    bool worldStopped = false;
    bool raceFlagAfterQuit = true;
    // The speed run.
    int32_t speedKind = -1;
    bool speedGaugeShown = false;
    bool speedTimeShown = false;
    bool speedGateless = false;
    std::string speedTarget;
    std::string speedShownWhileRunning;
    bool endOffered = false;
    std::string speedScore;
    float speedBest = 0.0f;
    std::string speedCup;
    std::string speedMoney;
    int32_t speedRewardGrowth = 0;  // money and money still to be counted
    int32_t speedRecordCup = -1;
    float speedRecord = 0.0f;
    bool speedResultsShown = false;
    bool backFromSpeedRun = false;
    // The lap race.
    int32_t lapKind = -1;
    int32_t lapToPass = 0;
    std::vector<std::string> lapCounts;
    std::vector<std::string> lapTurns;
    std::string lapFinal;
    std::string lapExpectedFinal;
    std::string lapRanking;
    std::string lapMoney;
    int32_t lapRewardGrowth = 0;
    float lapRecord = 0.0f;
    bool lapResultsShown = false;
    bool backFromLapRace = false;
    // The radar run.
    int32_t trapRadars = -1;
    bool tooSlowFlashed = true;
    std::vector<int32_t> radarSpeeds;  // the run's speed of each radar, thousandths of m/s
    int32_t slowRadarFrame = -1;
    bool panelShown = false;
    bool fourthRadarShown = true;
    std::vector<int32_t> radarFrames;  // each line's frame once flashed: 0 default, 1 good, 2 bad
    int32_t lateRadarPasses = 0;       // passes made again, first seen beyond kLateCrossing
    std::vector<std::string> radarTexts;
    std::vector<int32_t> flashFrames;
    bool resultLines = false;
    std::string resultFirst;
    bool endBeforeLast = true;
    bool endAfterLast = false;
    std::string trapIsTraps;
    std::string trapScore;
    int32_t trapFinal = -1;
    std::string trapCup;
    std::vector<int32_t> trapRecord;
    bool backFromTrapRun = false;

private:
    void WatchStates(GMMission* mission) {
        const int32_t state = mission->mech->state;
        if (states.empty() || states.back() != state) {
            if (mission->mech->previousState != kStateNone && !states.empty() &&
                mission->mech->previousState != states.back()) {
                states.push_back(mission->mech->previousState);
            }
            states.push_back(state);
        }
    }

    void Loaded(GMMission* mission) {
        challengeLoaded = mission->challengeLoaded;
        for (const CCourseGate& each : mission->mech->gates) {
            gateIndexes.push_back(each.index);
            gateNames.push_back(each.entity && each.entity->name ? each.entity->name : "");
        }
        GServiceFlash& flash = GetFlashService();
        hudIsMissions = mission->hud.Movie() != nullptr && mission->hud.Movie() == flash.GetPlayerByName("HUD_CHA");
        gaugesLoaded = flash.GetPlayerByName("GAUGES") != nullptr;
        whatCam = Var("/:WhatCam");
        const BlckRds& roads = mission->blockedRoads;
        routeForced = roads.enabled && roads.active;
        crossings = static_cast<int32_t>(roads.entries.size());
        for (const Entity* board : roads.pool) {
            poolMade += board != nullptr ? 1 : 0;
        }
        if (CRoadGraph* graph = CRoadGraph::GetGlobal()) {
            for (int32_t id : {3, 4}) {  // the cross road and the spur
                const CRoad* road = graph->GetRoad(id);
                sideRoadLanes += road ? road->GetLaneCount(0) + road->GetLaneCount(1) : 0;
            }
        }
        pendingBefore = GetPlayerDataService().GetPlayer()->GetPlayerRecord()->GetPending();
        moneyBefore = GetPlayerDataService().GetPlayer()->GetPlayerRecord()->GetMoney();
        soloWonBefore = GetPlayerDataService().GetPlayer()->GetStatistics()->GetInt(kStatsChallengeWon);
    }

    // The reward since the run began, whether the results page's counter has counted it in yet or not.
    int32_t RewardGrowth() const {
        const CPlayerRecord& player = *GetPlayerDataService().GetPlayer()->GetPlayerRecord();
        return player.GetPending() - pendingBefore + player.GetMoney() - moneyBefore;
    }

    const CCourseGate* Gate(GMMission* mission, int32_t index) {
        for (const CCourseGate& each : mission->mech->gates) {
            if (each.index == index) {
                return &each;
            }
        }
        return nullptr;
    }

    // The car stands still a few metres before the gate, then past it: the move crosses the gate. It
    // reaches the place before the gate high above the road, where its moves cross no gate.
    void PutCar(const CCourseGate& at, float along, float height) {
        qvMathMatrix m = at.entity->GetWorldMatrix();
        const qvMathVec f = m.row[2];
        m.row[3] = qvMathVec{m.row[3].x + f.x * along, m.row[3].y + 1.0f + height, m.row[3].z + f.z * along, 1.0f};
        PlayerCar()->GetPhysVehicle()->TeleportLocked(m, qvMathVec{}, nullptr, height == 0.0f ? 1 : 0, 1, nullptr);
    }

    // Metres the car is beyond the gate along its heading; before it, less than 0.
    static float PastGate(const CCourseGate& at) {
        const qvMathMatrix m = at.entity->GetWorldMatrix();
        const qvMathVec car = CarWorldPosition();
        return (car.x - m.row[3].x) * m.row[2].x + (car.z - m.row[3].z) * m.row[2].z;
    }

    void Cross(GMMission* mission, int32_t index) {
        const CCourseGate* at = Gate(mission, index);
        if (!at || !at->entity || !PlayerCar() || !PlayerCar()->GetPhysVehicle()) {
            Finish();
            return;
        }
        if (gateFrame == 0) {
            qvMathMatrix up = CarWorldMatrix();
            up.row[3].y += kAbove;
            PlayerCar()->GetPhysVehicle()->TeleportLocked(up, qvMathVec{}, nullptr, 0, 1, nullptr);
        } else if (gateFrame == kFramesAtAGate) {
            PutCar(*at, -kGateApproach, kAbove);
        } else if (gateFrame == kFramesAtAGate * 2) {
            PutCar(*at, -kGateApproach, 0.0f);
        } else if (gateFrame == kFramesAtAGate * 3) {
            PutCar(*at, kGateApproach, 0.0f);
        }
        ++gateFrame;
    }

    void Drive(GMMission* mission) {
        if (!mission || !mission->mech) {
            Finish();
            return;
        }
        WatchStates(mission);
        if (mission->mech->state != kGameMechStateRunning) {
            if (gate == kFinishGate) {
                Passed(mission);  // the finish ended the run
            }
            pendingEar.Listen(*GetPlayerDataService().GetPlayer()->GetPlayerRecord(), pendingBefore);
            phase = kResults;
            return;
        }
        // Gate 3 is first passed out of order, before gate 2.
        const int32_t index = gate == 2 && countAfterWrongGate.empty() ? 3 : gate;
        // Gate 2 waits, on the run's own clock, for kFirstRunGateTwoAt: the second run gets there sooner.
        if (index == 2 && gateFrame == 0 && mission->mech->GetTime() &&
            mission->mech->GetTime()->elapsed < kFirstRunGateTwoAt) {
            return;
        }
        Cross(mission, index);
        if (gateFrame < kCrossingFrames) {
            return;
        }
        gateFrame = 0;
        if (index != gate) {
            countAfterWrongGate = Var("/:NbCheckpoints");
            return;
        }
        Passed(mission);
    }

    void Passed(GMMission* mission) {
        counts.push_back(Var("/:NbCheckpoints"));
        splits.push_back(Var("/:CheckTime"));
        const HudObjectiveSlot& first = mission->hud.objectives.slots[0];
        objectives.push_back(first.label ? first.label : "");
        const BlckRds::Entry* fourWay = FourWay(mission);
        boardsAtGates.push_back(fourWay ? Boards(*fourWay) : -1);
        if (gate == 4 && fourWay) {
            for (const Entity* board : fourWay->slots) {
                if (!board) {
                    continue;
                }
                (board->name && std::string(board->name) == "SS_VirG_act" ? leftBoards : rightBoards) += 1;
                const qvMathVec at = board->GetWorldMatrix().row[3];
                farthestBoard = std::max(farthestBoard, std::hypot(at.x - kFourWay.x, at.z - kFourWay.z));
            }
        }
        if (gate == 2) {
            minutesShown = Var("/:Min");
            secondsShown = Var("/:Sec");
            centsShown = Var("/:Cent");
            elapsedAtSeconds = mission->mech->GetTime()->elapsed;
        }
        ++gate;
    }

    static const BlckRds::Entry* FourWay(GMMission* mission) {
        for (const BlckRds::Entry& entry : mission->blockedRoads.entries) {
            if (std::hypot(entry.x - kFourWay.x, entry.z - kFourWay.z) < 1.0f) {
                return &entry;
            }
        }
        return nullptr;
    }
    static int32_t Boards(const BlckRds::Entry& entry) {
        int32_t n = 0;
        for (const Entity* board : entry.slots) {
            n += board != nullptr ? 1 : 0;
        }
        return n;
    }

    void Results(GMMission* mission) {
        if (!mission || !mission->mech) {
            Finish();
            return;
        }
        WatchStates(mission);
        if (mission->mech->state == kGameMechStateWaitingOthers) {
            heldPastTheFinish = GetPhysicsService().playerInputSource.startHeld != 0;
        }
        if (mission->mech->state != kGameMechStateRanking) {
            return;
        }
        const CPlayerRecord& player = *GetPlayerDataService().GetPlayer()->GetPlayerRecord();
        if (resultsAfterFinish < 0.0f && mission->mech->GetTime()) {
            rewardOnResults = player.GetPending() - pendingBefore + player.GetMoney() - moneyBefore;
            const GSAudio& audio = GetAudioService();
            resultsHeardWithTheMenusMix = audio.GetCurrentClientMask() == audio.GetClientMask("MixMenu");
            resultsAfterFinish = mission->mech->GetTime()->elapsed - mission->mech->ownFinishTime;
            soloRacesWon =
                GetPlayerDataService().GetPlayer()->GetStatistics()->GetInt(kStatsChallengeWon) - soloWonBefore;
        }
        // The car taken 750 units west of the junction, along the road: its boards go.
        if (awayFrames == 0 && PlayerCar() && PlayerCar()->GetPhysVehicle()) {
            qvMathMatrix away = CarWorldMatrix();
            away.row[3] = {kFourWay.x - kBetween600And900, kFourWay.y + 1.0f, kFourWay.z, 1.0f};
            PlayerCar()->GetPhysVehicle()->TeleportLocked(away, qvMathVec{}, nullptr, 1, 1, nullptr);
        }
        if (++awayFrames < 4) {
            return;
        }
        if (const BlckRds::Entry* fourWay = FourWay(mission)) {
            hiddenBetween = fourWay->hidden;
            boardsBetween = Boards(*fourWay);
        }
        tableBetween = mission->blockedRoads.GetCount();
        CGameMech& mech = *mission->mech;
        finalTime = Var("/:FinalTime");
        char text[kChronoTextSize];
        expectedFinal = FormatChrono(text, static_cast<uint32_t>(mech.GetTime()->resultTime * 100.0f));
        cup = Var("/:WhatCup");
        moneyShown = Var("/:MoneyTransfert");
        // The page counts the reward into the money: the results stay until the counter has stopped.
        if (!counterStopped && (player.counterTime >= 0.0f || player.GetPending() != pendingBefore) &&
            ++countingFrames < kCountingFramesAtMost) {
            return;
        }
        counterStopped = true;
        pendingEar.Stop();
        pendingPeak = pendingEar.peak;
        moneyCounted = player.GetMoney() - moneyBefore;
        pendingLeft = player.GetPending() - pendingBefore;
        CSpotResults* results = GetPlayerDataService().GetPlayer()->GetSpotResults();
        recordCup = results->GetStatus(mech.challengeId);
        recordTime = results->GetValueFloat(mech.challengeId);
        const CSpotResult* record = results->Find(mech.challengeId);
        recordSplits = record ? record->GetListCount() : 0;
        results->GetList(mech.challengeId, recordSplitList, kGameMechRecordSplitsMost);
        mission->OnScreenCommandText("rest");
        phase = kSecondRun;
        gateFrame = 0;
    }

    // The second run: gate 2 crossed at once, ahead of the first run's split there (which waited for
    // kFirstRunGateTwoAt): not slower. A machine so loaded that its frames still made it slower shows so, and
    // the run is started again ("rest"), a few times at most. Gate 3 then waits, on the run's own clock,
    // until a second after the record's split there: slower.
    void SecondRun(GMMission* mission) {
        if (!mission || !mission->mech) {
            Finish();
            return;
        }
        if (restartedState < 0 && mission->mech->state != kGameMechStateRanking) {
            restartedState = mission->mech->state;
        }
        if (awaitingRestart) {
            awaitingRestart = mission->mech->state == kGameMechStateRunning;
            return;
        }
        if (mission->mech->state != kGameMechStateRunning) {
            return;
        }
        const CTimeComponent* time = mission->mech->GetTime();
        const CCheckpointsComponent* checkpoints = mission->mech->GetCheckpoints();
        if (!time || !checkpoints || checkpoints->localSplits.size() < 3) {
            Finish();
            return;
        }
        if (secondGate == 3 && gateFrame == 0 &&
            time->elapsed * 100.0f < static_cast<float>(recordSplitList[2]) + kSlowerBySeconds * 100.0f) {
            return;
        }
        Cross(mission, secondGate);
        if (gateFrame < kCrossingFrames) {
            return;
        }
        gateFrame = 0;
        if (secondGate == 2) {
            const bool notSlower = static_cast<int32_t>(checkpoints->localSplits[1]) <= recordSplitList[1];
            gateTwoColours.push_back({Var("/:IsCheckGreen"), notSlower});
            if (!notSlower && ++secondRunTries < kSecondRunTries) {
                mission->OnScreenCommandText("rest");
                awaitingRestart = true;
                secondGate = 1;
                return;
            }
        }
        if (secondGate < 3) {
            ++secondGate;
            return;
        }
        secondSplitGreen = Var("/:IsCheckGreen");
        // The player pauses the run and quits it from the pause page.
        mission->paused = true;
        mission->EnterPause(true);
        phase = kPauseQuit;
        pauseFrames = 0;
    }

    void PauseQuit(GMMission* mission) {
        if (!mission) {
            Finish();
            return;
        }
        if (++pauseFrames < 3) {
            return;
        }
        pausePageShown = mission->hud.HasClip("/menus") && mission->hud.HasButton("/menus");
        worldStopped = GetTimer().currentScale == 0.0f;
        mission->SetText("/:WhereTo", "quit");
        mission->OnScreenCommandText("paou");
        raceFlagAfterQuit = GetPhysicsService().raceFlag != 0;
        phase = kBack;
    }

    void SpeedStart(GMMission* mission) {
        if (!mission || !mission->mech || mission->mech->state != kGameMechStateRunning) {
            return;
        }
        speedKind = mission->mech->kind;
        speedGateless = mission->mech->GetCheckpoints() == nullptr && mission->mech->gates.empty();
        speedGaugeShown = mission->hud.IsClipVisible("/HUD/speed_gauge");
        speedTimeShown = mission->hud.IsClipVisible("/HUD/time");
        speedTarget = Var("/:speed_min");
        endOffered = mission->hud.IsClipVisible("/HUD/endRace");  // not yet: false expected
        pendingBefore = GetPlayerDataService().GetPlayer()->GetPlayerRecord()->GetPending();
        moneyBefore = GetPlayerDataService().GetPlayer()->GetPlayerRecord()->GetMoney();
        phase = kSpeedRun;
        speedFrames = 0;
    }

    // The car is sent up the straight, faster than the target; once the HUD offers the run's end, the
    // player takes it.
    void SpeedRun(GMMission* mission) {
        if (!mission || !mission->mech || !PlayerCar() || !PlayerCar()->GetPhysVehicle()) {
            Finish();
            return;
        }
        CGameMech& mech = *mission->mech;
        if (mech.state == kGameMechStateRunning) {
            if (speedFrames++ == 0) {
                const qvMathMatrix m = CarWorldMatrix();
                const qvMathVec f = m.row[2];
                launch = qvMathVec{f.x * kSpeedSent, 0.0f, f.z * kSpeedSent, 0.0f};
                PlayerCar()->GetPhysVehicle()->TeleportLocked(m, launch, nullptr, 0, 1, nullptr);
                return;
            }
            {
                // Held at its speed until the HUD offers the end, however long the frames last.
                qvPhysVehicle* vehicle = PlayerCar()->GetPhysVehicle();
                PhysicsRead hold(vehicle);
                vehicle->RequestVelocity(launch, nullptr, 1, -1);
            }
            if (speedShownWhileRunning.empty() || speedShownWhileRunning == "0") {
                speedShownWhileRunning = Var("/:cur_speed");
            }
            if (mission->hud.IsClipVisible("/HUD/endRace")) {
                endOffered = true;
                mission->OnScreenCommandText("endr");
            } else if (speedFrames > 300) {
                Finish();  // never faster than the target
            }
            return;
        }
        if (mech.state != kGameMechStateRanking) {
            return;
        }
        speedResultsShown = mission->resultsShown;
        speedScore = Var("/:FinalScore");
        speedBest = mech.GetSpeed() ? mech.GetSpeed()->best : 0.0f;
        speedCup = Var("/:WhatCup");
        speedMoney = Var("/:MoneyTransfert");
        speedRewardGrowth = RewardGrowth();
        CSpotResults* results = GetPlayerDataService().GetPlayer()->GetSpotResults();
        speedRecordCup = results->GetStatus(mech.challengeId);
        speedRecord = results->GetValueFloat(mech.challengeId);
        mission->OnScreenCommandText("quit");
        phase = kSpeedBack;
    }

    // The race's gates in their order, round and round, until the run ends.
    void LapRace(GMMission* mission) {
        if (!mission || !mission->mech) {
            return;  // MISSION on its way
        }
        CGameMech& mech = *mission->mech;
        if (mech.state < kGameMechStateRunning) {
            return;
        }
        if (lapKind < 0) {
            lapKind = mech.kind;
            lapToPass = mech.GetCheckpoints() ? mech.GetCheckpoints()->checkpointsToPass : 0;
            pendingBefore = GetPlayerDataService().GetPlayer()->GetPlayerRecord()->GetPending();
            moneyBefore = GetPlayerDataService().GetPlayer()->GetPlayerRecord()->GetMoney();
        }
        if (mech.state == kGameMechStateRunning) {
            if (static_cast<int32_t>(lapCounts.size()) >= kLapPassesAtMost) {
                Finish();
                return;
            }
            Cross(mission, gate);
            if (gateFrame < kCrossingFrames) {
                return;
            }
            gateFrame = 0;
            lapCounts.push_back(Var("/:NbCheckpoints"));
            lapTurns.push_back(Var("/:NbTurns"));
            gate = gate % kLapGates + 1;
            return;
        }
        if (gateFrame > 0) {
            // The finish ended the run while the car crossed it.
            gateFrame = 0;
            lapCounts.push_back(Var("/:NbCheckpoints"));
            lapTurns.push_back(Var("/:NbTurns"));
        }
        if (mech.state != kGameMechStateRanking) {
            return;
        }
        lapResultsShown = mission->resultsShown;
        lapFinal = Var("/:FinalTime");
        char text[kChronoTextSize];
        lapExpectedFinal = FormatChronoSeconds(text, mech.GetTime()->resultTime);
        lapRanking = Var("/:PlayerRanking");
        lapMoney = Var("/:MoneyTransfert");
        lapRewardGrowth = RewardGrowth();
        lapRecord = GetPlayerDataService().GetPlayer()->GetSpotResults()->GetValueFloat(mech.challengeId);
        mission->OnScreenCommandText("quit");
        phase = kLapBack;
    }

    // Radar by radar: the car put across the third standing (too slow), then sent through each from a few
    // metres before it at its speed, lifted above the road once the radar has flashed.
    void TrapRun(GMMission* mission) {
        if (!mission || !mission->mech) {
            return;  // MISSION on its way
        }
        CGameMech& mech = *mission->mech;
        CRadarTrapsComponent* traps = mech.GetTraps();
        if (mech.state < kGameMechStateRunning) {
            return;
        }
        if (!traps || !PlayerCar() || !PlayerCar()->GetPhysVehicle()) {
            Finish();
            return;
        }
        if (mech.state == kGameMechStateRunning) {
            if (trapRadars < 0) {
                trapRadars = traps->radars;
                slowPass = true;
            }
            if (slowPass) {
                Cross(mission, kTrapRadars + 1);
                if (gateFrame >= kCrossingFrames) {
                    gateFrame = 0;
                    slowPass = false;
                    tooSlowFlashed = traps->flashed != 0;
                    slowRadarFrame = mission->hud.ClipFrame("/HUD/radars/3");
                    panelShown = mission->hud.IsClipVisible("/HUD/radars");
                    fourthRadarShown = mission->hud.IsClipVisible("/HUD/radars/4");
                }
                return;
            }
            if (gate > kTrapRadars) {
                if (mission->hud.IsClipVisible("/HUD/endRace")) {
                    endAfterLast = true;
                    mission->OnScreenCommandText("endr");
                } else if (++gateFrame > kRadarFramesAtMost) {
                    Finish();
                }
                return;
            }
            const CCourseGate* at = Gate(mission, gate + 1);
            if (!at || !at->entity) {
                Finish();
                return;
            }
            // Lifted, moved above the road to before the radar, then put down there at its speed: no move
            // but the last crosses a gate.
            if (gateFrame == 0) {
                if (gate == kTrapRadars && radarPasses == 0) {
                    endBeforeLast = mission->hud.IsClipVisible("/HUD/endRace");
                }
                qvMathMatrix up = CarWorldMatrix();
                up.row[3].y += kAbove;
                PlayerCar()->GetPhysVehicle()->TeleportLocked(up, qvMathVec{}, nullptr, 0, 1, nullptr);
            } else if (gateFrame == kFramesAtAGate) {
                PutCar(*at, -kGateApproach, kAbove);
            } else if (gateFrame == kFramesAtAGate * 2) {
                qvMathMatrix m = at->entity->GetWorldMatrix();
                const qvMathVec f = m.row[2];
                const float v = kRadarSpeeds[gate - 1];
                m.row[3] = qvMathVec{m.row[3].x - f.x * kRadarApproach, m.row[3].y + 1.0f,
                                     m.row[3].z - f.z * kRadarApproach, 1.0f};
                launch = qvMathVec{f.x * v, 0.0f, f.z * v, 0.0f};
                PlayerCar()->GetPhysVehicle()->TeleportLocked(m, launch, nullptr, 1, 1, nullptr);
            }
            const float past = PastGate(*at);
            if (gateFrame > kFramesAtAGate * 2 && past <= 0.0f) {
                // Held at its speed until it is beyond the radar, however long the frames last.
                qvPhysVehicle* vehicle = PlayerCar()->GetPhysVehicle();
                PhysicsRead hold(vehicle);
                vehicle->RequestVelocity(launch, nullptr, 1, -1);
            }
            if (gateFrame == 0) {
                framesBeyond = 0;
            } else if (gateFrame > kFramesAtAGate * 2 && past > 0.0f && framesBeyond++ == 0) {
                firstBeyond = past;
            }
            ++gateFrame;
            // Read a frame after the car was first seen beyond the radar: the flash has been taken by then.
            const bool passed = framesBeyond >= 2 && (traps->LocalSpeed(gate) > 0 || firstBeyond > kLateCrossing);
            if (passed && firstBeyond > kLateCrossing && ++radarPasses < kRadarPassesAtMost) {
                ++lateRadarPasses;
                gateFrame = 0;  // once more, from above the road
                return;
            }
            if (gateFrame > kFramesAtAGate * 2 && (passed || gateFrame > kRadarFramesAtMost)) {
                radarPasses = 0;
                radarSpeeds.push_back(traps->LocalSpeed(gate));
                const std::string line = "/HUD/radars/" + std::to_string(gate);
                radarFrames.push_back(mission->hud.ClipFrame(line.c_str()));
                radarTexts.push_back(Var((line + ":Radar").c_str()));
                flashFrames.push_back(mission->hud.ClipFrame("/HUD/flash"));
                qvMathMatrix up = CarWorldMatrix();
                up.row[3].y += kAbove;
                PlayerCar()->GetPhysVehicle()->TeleportLocked(up, qvMathVec{}, nullptr, 0, 1, nullptr);
                ++gate;
                gateFrame = 0;
            }
            return;
        }
        if (mech.state != kGameMechStateRanking) {
            return;
        }
        trapIsTraps = Var("/:IsTraps");
        resultLines = mission->hud.IsClipVisible("/cases/results/radars/3") &&
                      !mission->hud.IsClipVisible("/cases/results/radars/4");
        resultFirst = Var("/cases/results/radars/1:Radar");
        trapScore = Var("/:FinalScore");
        trapFinal = traps->finalScore;
        trapCup = Var("/:WhatCup");
        int32_t kept[kTrapRadars] = {};
        if (GetPlayerDataService().GetPlayer()->GetSpotResults()->GetList(mech.challengeId, kept, kTrapRadars)) {
            trapRecord.assign(kept, kept + kTrapRadars);
        }
        mission->OnScreenCommandText("quit");
        phase = kTrapBack;
    }

    void Finish() {
        pendingEar.Stop();
        if (phase == kDone) {
            return;
        }
        phase = kDone;
        GameModeSetQuitRequested(true);
    }

    void Term() override {
        pendingEar.Stop();
        GService::Term();
    }

    PendingEar pendingEar;

    int32_t speedFrames = 0;
    int32_t secondGate = 1;
    int32_t pauseFrames = 0;
    bool slowPass = false;
    int32_t radarPasses = 0;  // of the present radar, seen late
    int32_t framesBeyond = 0;  // of the present pass, frames that saw the car beyond the radar
    float firstBeyond = 0.0f;  // metres beyond the radar the first of them saw the car
};

const int32_t kMissionWatcher = SampleFreeRideRun().Join<MissionWatcher>();

using RunningMissionTest = SampleGameFixture;

TEST_F(RunningMissionTest, TheTimeAttackRunsFromTheHudThroughTheGatesToItsResultsAndBack) {
    const SharedGameRun& run = SampleFreeRideRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const MissionWatcher& seen = run.Seen<MissionWatcher>(kMissionWatcher);
    ASSERT_TRUE(seen.missionRan) << "MISSION never ran";
    EXPECT_TRUE(seen.challengeLoaded);
    EXPECT_EQ(seen.gateIndexes, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(seen.hudIsMissions) << "the mission's HUD is \"HUD_CHA\"";
    EXPECT_TRUE(seen.gaugesLoaded);
    ASSERT_GE(seen.states.size(), 5u);
    EXPECT_EQ(std::vector<int32_t>(seen.states.begin(), seen.states.begin() + 5),
              (std::vector<int32_t>{0, 1, 2, 4, 5}));
    EXPECT_EQ(seen.whatCam, "go") << "the 3-2-1-go's last frame";
    EXPECT_TRUE(seen.heldThroughTheGo) << "the car stands held through the 3-2-1-go";
    EXPECT_TRUE(seen.letGoAtTheGo);
    EXPECT_TRUE(seen.raceFlagWhileRunning);
    // TIME_01 runs without traffic and police; the free ride's traffic comes back with the free ride.
    EXPECT_FLOAT_EQ(seen.trafficWhileRunning, 0.0f);
    EXPECT_TRUE(seen.copsOffWhileRunning);
    EXPECT_FLOAT_EQ(seen.trafficBefore, kFreeRideTrafficMark);
    EXPECT_FLOAT_EQ(seen.trafficAfterQuit, kFreeRideTrafficMark);
    // The course's five gates, from the start (gate 1) to the finish (gate 5).
    EXPECT_EQ(seen.firstObjective, "start") << "the minimap points at the start gate before the run";
    EXPECT_EQ(seen.countAfterWrongGate, "1") << "gate 3 before gate 2 counts nothing";
    EXPECT_EQ(seen.counts, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    ASSERT_EQ(seen.splits.size(), 5u);
    for (size_t i = 1; i < seen.splits.size(); ++i) {
        EXPECT_NE(seen.splits[i], "") << "each gate after the start shows its split";
    }
    EXPECT_EQ(seen.objectives, (std::vector<std::string>{"checkpoint", "checkpoint", "checkpoint", "finish", ""}));
    // The chronometer at gate 2 shows the run's clock in minutes, seconds and hundredths.
    const int32_t hundredths = static_cast<int32_t>(seen.elapsedAtSeconds * 100.0f);
    EXPECT_EQ(seen.minutesShown, TwoDigits(hundredths / 6000));
    EXPECT_EQ(seen.secondsShown, TwoDigits(hundredths / 100 % 60));
    EXPECT_EQ(seen.centsShown, TwoDigits(hundredths % 100));
    // 5 -> 11 -> 6 and the results page.
    ASSERT_GE(seen.states.size(), 7u);
    EXPECT_EQ(seen.states[5], kGameMechStateWaitingOthers);
    EXPECT_EQ(seen.states[6], kGameMechStateRanking);
    EXPECT_TRUE(seen.heldPastTheFinish) << "the car stops past the finish";
    EXPECT_GT(seen.resultsAfterFinish, 1.5f) << "the results come once the finish is 1.5 s behind";
    EXPECT_LT(seen.resultsAfterFinish, 3.0f);
    EXPECT_EQ(seen.soloRacesWon, 1) << "the player's statistics count a solo race won";
    EXPECT_TRUE(seen.resultsHeardWithTheMenusMix);
    EXPECT_EQ(seen.finalTime, seen.expectedFinal);
    EXPECT_EQ(seen.cup, "1") << "well within the gold time";
    EXPECT_EQ(seen.moneyShown, "20000");
    EXPECT_EQ(seen.rewardOnResults, 20000) << "the reward is the player's once the results show";
    EXPECT_GT(seen.pendingPeak, 0) << "the reward waits in the money still to be counted; counted into the money: "
                                   << seen.moneyCounted << ", left to count: " << seen.pendingLeft;
    EXPECT_LE(seen.pendingPeak, 20000);
    EXPECT_EQ(seen.moneyCounted, 20000) << "the results page's counter counts the reward into the money";
    EXPECT_EQ(seen.pendingLeft, 0);
    EXPECT_EQ(seen.recordCup, 1);
    EXPECT_GT(seen.recordTime, 0.0f);
    EXPECT_EQ(seen.recordSplits, 5);
    EXPECT_EQ(seen.restartedState, kGameMechStateWaitingHud) << "\"rest\" starts the run again";
    ASSERT_FALSE(seen.gateTwoColours.empty());
    for (const auto& [shown, notSlower] : seen.gateTwoColours) {
        EXPECT_EQ(shown, notSlower ? "1" : "0") << "gate 2 of the second run against the record";
    }
    EXPECT_TRUE(seen.gateTwoColours.back().second) << "a second run got to gate 2 sooner than the first";
    EXPECT_EQ(seen.secondSplitGreen, "0") << "gate 3 slower than the record";
    // The forced route through the four-way junction.
    EXPECT_TRUE(seen.routeForced);
    EXPECT_EQ(seen.crossings, 1) << "the route drives through the four-way junction only";
    EXPECT_EQ(seen.poolMade, kBlockedPoolSize) << "both board actors are in the challenge bank";
    ASSERT_GT(seen.sideRoadLanes, 0);
    EXPECT_EQ(seen.boardsAtGates, (std::vector<int32_t>{0, 0, 0, seen.sideRoadLanes, seen.sideRoadLanes}))
        << "boards once the car is within 600 units (gate 4, 500 units before the junction, and the finish)";
    EXPECT_GT(seen.leftBoards, 0) << "the spur leaves on the left";
    EXPECT_GT(seen.rightBoards, 0) << "the cross road leaves on the right";
    EXPECT_GE(seen.farthestBoard, 0.0f);
    EXPECT_LT(seen.farthestBoard, 15.0f) << "the boards stand across the side roads where they meet the junction";
    EXPECT_TRUE(seen.hiddenBetween) << "750 units away";
    EXPECT_EQ(seen.boardsBetween, 0);
    EXPECT_EQ(seen.tableBetween, 0) << "the released boards left the actor table";
    EXPECT_TRUE(seen.pausePageShown) << "the pause shows the mission's pause page with its buttons";
    EXPECT_TRUE(seen.worldStopped) << "a solo run stops behind its pause";
    EXPECT_FALSE(seen.raceFlagAfterQuit);
    EXPECT_TRUE(seen.backInFreeRide) << "\"quit\" of the pause page goes back to FREE RIDE with the car";

    // The speed run: no gates, the gauge with its target, the run's end offered once the car is faster.
    EXPECT_EQ(seen.speedKind, kGameMechKindSpeed);
    EXPECT_TRUE(seen.speedGateless);
    EXPECT_TRUE(seen.speedGaugeShown);
    EXPECT_TRUE(seen.speedTimeShown);
    // The player's units: 140 km/h (87 mph).
    EXPECT_EQ(seen.speedTarget,
              std::to_string(static_cast<int32_t>(CSpeedComponent::DisplaySpeed(140.0f * kSpeedKmhToMs))));
    EXPECT_NE(seen.speedShownWhileRunning, "");
    EXPECT_NE(seen.speedShownWhileRunning, "0") << "the gauge follows the car";
    EXPECT_TRUE(seen.endOffered) << "\"/HUD/endRace\" shows once the target is passed";
    EXPECT_TRUE(seen.speedResultsShown);
    char best[32];
    std::snprintf(best, sizeof best, "%.2f", static_cast<double>(CSpeedComponent::DisplaySpeed(seen.speedBest)));
    EXPECT_EQ(seen.speedScore, best);
    EXPECT_GT(seen.speedBest, 140.0f / 3.6f);
    EXPECT_EQ(seen.speedCup, "1");
    EXPECT_EQ(seen.speedMoney, "15000");
    EXPECT_EQ(seen.speedRewardGrowth, 15000);
    EXPECT_EQ(seen.speedRecordCup, 1);
    EXPECT_FLOAT_EQ(seen.speedRecord, seen.speedBest);
    EXPECT_TRUE(seen.backFromSpeedRun) << "\"quit\" of the speed results goes back to FREE RIDE";

    // The lap race: twice round its four gates, the start closing each lap and the last as the finish.
    EXPECT_EQ(seen.lapKind, kGameMechKindRace);
    EXPECT_EQ(seen.lapToPass, 9);
    EXPECT_EQ(seen.lapCounts, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    // The lap counter shows the lap driven: the start begins the first, its next passage the second.
    EXPECT_EQ(seen.lapTurns, (std::vector<std::string>{"1", "1", "1", "1", "2", "2", "2", "2", "2"}));
    EXPECT_TRUE(seen.lapResultsShown);
    EXPECT_EQ(seen.lapFinal, seen.lapExpectedFinal);
    EXPECT_EQ(seen.lapRanking, "1");
    EXPECT_EQ(seen.lapMoney, "25000");
    EXPECT_EQ(seen.lapRewardGrowth, 25000);
    EXPECT_GT(seen.lapRecord, 0.0f) << "the race's time is the record";
    EXPECT_TRUE(seen.backFromLapRace);

    // The radar run: three radars after the start gate, each flashed once passed fast enough.
    EXPECT_EQ(seen.trapRadars, kTrapRadars);
    EXPECT_FALSE(seen.tooSlowFlashed) << "a radar crossed standing does not flash";
    EXPECT_TRUE(seen.panelShown);
    EXPECT_FALSE(seen.fourthRadarShown) << "three radars, three lines";
    EXPECT_EQ(seen.slowRadarFrame, 2) << "too slow: \"bad\"";
    EXPECT_EQ(seen.radarFrames, (std::vector<int32_t>{1, 1, 1}))
        << "each flashed \"good\"; " << seen.lateRadarPasses << " passes made again";
    for (size_t i = 0; i < seen.flashFrames.size(); ++i) {
        EXPECT_GE(seen.flashFrames[i], 1) << "the flash plays from its \"on\" label";
    }
    ASSERT_FALSE(seen.radarTexts.empty());
    EXPECT_EQ(seen.radarTexts[0], std::to_string(static_cast<int32_t>(
                                      CSpeedComponent::DisplaySpeed(static_cast<float>(seen.radarSpeeds[0]) * 0.001f))));
    EXPECT_TRUE(seen.resultLines) << "the results list the three radars";
    char first[32];
    std::snprintf(first, sizeof first, "%0.2f",
                  std::trunc(CSpeedComponent::DisplaySpeed(static_cast<float>(seen.radarSpeeds[0]) * 0.001f)));
    EXPECT_EQ(seen.resultFirst, first);
    ASSERT_EQ(seen.radarSpeeds.size(), static_cast<size_t>(kTrapRadars));
    // The speed the car carried through each radar: launched at the radar's speed, it coasts to the gate and
    // loses more the more physics steps the move takes (a loaded machine).
    for (int32_t i = 0; i < kTrapRadars; ++i) {
        EXPECT_LE(seen.radarSpeeds[i] * 0.001f, kRadarSpeeds[i] + 1.0f) << "radar " << i + 1;
        EXPECT_GE(seen.radarSpeeds[i] * 0.001f, kRadarSpeeds[i] - 8.0f)
            << "radar " << i + 1 << "; " << seen.lateRadarPasses << " passes made again";
    }
    EXPECT_FALSE(seen.endBeforeLast) << "the run's end waits for the last radar";
    EXPECT_TRUE(seen.endAfterLast);
    EXPECT_EQ(seen.trapIsTraps, "1");
    char score[32];
    std::snprintf(score, sizeof score, "%.2f",
                  static_cast<double>(CSpeedComponent::DisplaySpeed(static_cast<float>(seen.trapFinal) * 0.001f)));
    EXPECT_EQ(seen.trapScore, score);
    EXPECT_GT(seen.trapFinal, 30000) << "the average radar speed";
    EXPECT_EQ(seen.trapCup, "1") << "above 120 km/h on average";
    EXPECT_EQ(seen.trapRecord, seen.radarSpeeds) << "the record keeps each radar's speed";
    EXPECT_TRUE(seen.backFromTrapRun);
}

}  // namespace runningmission

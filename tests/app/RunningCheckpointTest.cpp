// A challenge's checkpoint in the running game (the shared FREE RIDE run on the sample data): the test
// challenge bank "pack_cp_test" is installed through the scenaric service, and the wide checkpoint
// template found by kind 3 makes two checkpoints on the loop's south side, 8 m west of the player's
// start: one across the road, one standing 20 m to its side. A challenge of kind 4 (the player alone)
// runs them. The player's car, brought to the start and pushed west along its lane, drives through the
// first gate, which tells the challenge once, with no participant; it passes beside the second, which
// says nothing. The first checkpoint's two posts stand across the road from each other, a quarter of the
// road's width less 0.6 m either side of its centre line.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "cars/CarState.h"
#include "challenge/CGameModeDesc.h"
#include "challenge/IGEFile.h"
#include "challenge/IGEMissionList.h"
#include "cars/GServiceCarState.h"
#include "frame/GameMode.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "scenaric/CheckPT.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/MngActor.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCBankList.h"
#include "world/CWorldPosTracker.h"
#include "world/GServiceWorld.h"

#include "PlayerCarPlace.h"
#include "RunningGameFixture.h"
#include "SharedGameRun.h"

namespace runningcheckpoint {

// The loop's south side (the sample island's roads): its centre line runs along z = 8000 at the road
// level; its cross-section spans 8.5 m either side of the centre line.
constexpr float kRoadCentreZ = 8000.0f;
constexpr float kRoadLevel = 4.0f;
constexpr float kRoadHalfSection = 8.5f;
constexpr float kGateBehindStart = 8.0f;   // west of the player's start
constexpr float kBesideGate = 20.0f;       // the second checkpoint's centre from the road's centre line
constexpr float kPushSpeed = 15.0f;        // m/s, westwards (the car rolls on some 25 m)
constexpr float kDriveOn = 4.0f;           // metres past the gate before the drive ends
constexpr int32_t kWaitFramesAtMost = 1200;
constexpr int32_t kDriveFramesAtMost = 600;
constexpr int32_t kCheckpointKind = 3;

struct Notice {
    void* context;
    int32_t index;
    uint32_t carId;
    int32_t slot;
    float carX, carZ;  // the car when the gate told
};

// What the challenge hooks answer and hear.
struct ChallengeSide {
    void* contexts[2] = {};
    bool carKnown = false;
    qvMathVec previous{};
    qvMathVec current{};
    std::vector<Notice> notices;
};
ChallengeSide g_challenge;

void InstallChallenge() {
    CheckPTChallengeHooks hooks;
    hooks.running = [](void* context, int32_t& kind) {
        kind = kCheckPTPlayerAloneKind;
        return context == g_challenge.contexts[0] || context == g_challenge.contexts[1];
    };
    hooks.playerCar = [](qvMathVec& previous, qvMathVec& current) {
        previous = g_challenge.previous;
        current = g_challenge.current;
        return g_challenge.carKnown;
    };
    hooks.passed = [](void* context, int32_t index, uint32_t carId, int32_t slot) {
        g_challenge.notices.push_back({context, index, carId, slot, g_challenge.current.x, g_challenge.current.z});
    };
    CheckPTSetChallengeHooks(hooks);
}

// Westwards, upright: the car's right is +z.
qvMathMatrix HeadingWest(float x, float y, float z) {
    qvMathMatrix m;
    m.row[0] = qvMathVec{0.0f, 0.0f, 1.0f, 0.0f};
    m.row[1] = qvMathVec{0.0f, 1.0f, 0.0f, 0.0f};
    m.row[2] = qvMathVec{-1.0f, 0.0f, 0.0f, 0.0f};
    m.row[3] = qvMathVec{x, y, z, 1.0f};
    return m;
}

enum Phase : int32_t { kWaitCar, kToStart, kDriving, kDone };

class CheckpointWatcher : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Checkpoint"; }

    void Update(float dt, float t) override {
        if (phase == kDone || (phase == kWaitCar && SampleFreeRideRun().CarHeldByOther(this))) {
            return;
        }
        ++frames;
        if (phase == kWaitCar) {
            if (Ready() && SampleFreeRideRun().TakeCar(this)) {
                ToStart();
            } else if (frames >= kWaitFramesAtMost) {
                Finish();
            }
            return;
        }
        if (phase == kToStart) {
            if (SampleFreeRideRun().ReadBackSince(toStartStep)) {
                Place();
            } else if (frames >= kWaitFramesAtMost) {
                Finish();
            }
            return;
        }
        const qvMathVec at = CarWorldPosition();
        g_challenge.previous = g_challenge.carKnown ? g_challenge.current : at;
        g_challenge.current = at;
        g_challenge.carKnown = true;
        lowestX = std::min(lowestX, at.x);
        across.Update(dt, t);
        beside.Update(dt, t);
        if (at.x < gateX - kDriveOn || frames - driveStart >= kDriveFramesAtMost) {
            Finish();
        }
    }

    void Term() override {
        Finish();
        GService::Term();
    }

    bool placed = false;
    qvMathVec foundAt{};  // where the drive before left the car
    bool bankListed = false;
    bool missionRead = false;
    std::vector<std::string> made;  // the mission's objects: template name / index
    std::string wideName;
    std::string narrowName;
    float gateX = 0.0f;
    float startZ = 0.0f;
    float lowestX = 1e9f;
    qvMathVec gate{};
    qvMathVec posts[2] = {};
    bool postsMade = false;
    std::vector<Notice> notices;
    const void* acrossContext = nullptr;

private:
    bool Ready() const {
        const CarState* car = PlayerCar();
        const qvMathVec& start = GetWorldService().defaultStartPosition;
        const qvMathVec gateAt{start.x - kGateBehindStart, kRoadLevel, kRoadCentreZ, 1.0f};
        return car != nullptr && car->GetPhysVehicle() != nullptr && frames > 30 &&
               GetWorldService().IsAreaLoaded(gateAt, false, false);
    }

    // The island's time attack read with the missions' challenge bank published: its objects are made
    // from the bank's templates into a manager of their own, then destroyed again.
    void ReadMission() {
        GServiceScenaric& service = GetScenaricService();
        service.LoadBank(missionBank, "Scenarics\\Packs", "pack_cp_virtual");
        IGEFile::SetChallengeBank(&missionBank, &missionObjects);
        CGameModeDesc description;
        missionRead = IGEMissions::LoadMission("TIME_01", description, false);
        IGEFile::SetChallengeBank(nullptr, nullptr);
        for (const IGEObject& object : IGEFile::GetCreatedObjects()) {
            const auto* checkpoint = dynamic_cast<const CheckPT*>(object.entity);
            made.push_back(std::string(object.entity->name ? object.entity->name : "") + "/" +
                           std::to_string(checkpoint ? checkpoint->index : -1));
            missionObjects.DestroyObject(object.entity);
        }
        IGEFile::ForgetCreatedObjects();
        service.UnloadBank(missionBank);
    }

    // The drive before may have left the car anywhere: it is brought to the start, at rest, and read once
    // its state shows the teleport.
    void ToStart() {
        foundAt = CarWorldPosition();
        PlayerCar()->GetPhysVehicle()->TeleportLocked(StartPlace(), qvMathVec{}, nullptr, 1, 1, nullptr);
        toStartStep = SharedGameRun::PhysicsSteps();
        phase = kToStart;
    }

    // The bank through the service, the two checkpoints, the challenge, and the push.
    void Place() {
        ReadMission();
        GServiceScenaric& service = GetScenaricService();
        service.LoadBank(bank, "Scenarics\\Packs", "pack_cp_test");
        bankListed = GetSCBankList().Contains(&bank);
        CheckPT* wide = bank.FindCheckpoint(kCheckpointKind, true);
        CheckPT* narrow = bank.FindCheckpoint(kCheckpointKind, false);
        wideName = wide != nullptr && wide->name != nullptr ? wide->name : "";
        narrowName = narrow != nullptr && narrow->name != nullptr ? narrow->name : "";
        const qvMathVec start = CarWorldPosition();
        startZ = start.z;
        gateX = start.x - kGateBehindStart;
        auto* onRoad = dynamic_cast<CheckPT*>(across.CreateObject(wide, nullptr));
        auto* aside = dynamic_cast<CheckPT*>(beside.CreateObject(wide, nullptr));
        if (onRoad == nullptr || aside == nullptr) {
            Finish();
            return;
        }
        onRoad->SetMatrixAndPhysics(HeadingWest(gateX, kRoadLevel, kRoadCentreZ), true);
        aside->SetMatrixAndPhysics(HeadingWest(gateX, kRoadLevel, kRoadCentreZ - kBesideGate), true);
        gate = onRoad->matrix.row[3];
        postsMade = onRoad->posts[0] != nullptr && onRoad->posts[1] != nullptr;
        for (int32_t i = 0; postsMade && i < 2; ++i) {
            posts[i] = onRoad->posts[i]->GetWorldMatrix().row[3];
        }
        g_challenge = ChallengeSide{};
        g_challenge.contexts[0] = across.updateContext = &across;
        acrossContext = &across;
        g_challenge.contexts[1] = beside.updateContext = &beside;
        InstallChallenge();
        // The drive's first leg starts where the car is pushed from: a slow first frame can carry the car
        // past the gate before the next update reads where it is.
        g_challenge.current = start;
        g_challenge.carKnown = true;
        PlayerCar()->GetPhysVehicle()->TeleportLocked(CarWorldMatrix(), qvMathVec{-kPushSpeed, 0.0f, 0.0f, 0.0f},
                                                      nullptr, 1, 1, nullptr);
        placed = true;
        phase = kDriving;
        driveStart = frames;
    }

    // The car stops where it is; the checkpoints, the challenge and the bank go.
    void Finish() {
        if (phase == kDone) {
            return;
        }
        phase = kDone;
        notices = g_challenge.notices;
        if (placed && PlayerCar() != nullptr && PlayerCar()->GetPhysVehicle() != nullptr) {
            PlayerCar()->GetPhysVehicle()->TeleportLocked(CarWorldMatrix(), qvMathVec{}, nullptr, 1, 1, nullptr);
        }
        across.Exit();
        beside.Exit();
        CheckPTSetChallengeHooks(CheckPTChallengeHooks{});
        g_challenge = ChallengeSide{};
        GetScenaricService().UnloadBank(bank);
        SampleFreeRideRun().GiveCar(this);
        GameModeSetQuitRequested(true);
    }

    Phase phase = kWaitCar;
    uint64_t toStartStep = 0;
    int32_t frames = 0;
    int32_t driveStart = 0;
    SCBank bank;
    MngActor across;
    MngActor beside;
    SCBank missionBank;
    MngActor missionObjects;
};

const int32_t kCheckpoint = SampleFreeRideRun().Join<CheckpointWatcher>();

using RunningCheckpointTest = SampleGameFixture;

TEST_F(RunningCheckpointTest, ThePlayersCarPassesTheGateOnTheRoadAndNotTheOneBesideIt) {
    const SharedGameRun& run = SampleFreeRideRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const CheckpointWatcher& s = run.Seen<CheckpointWatcher>(kCheckpoint);
    ASSERT_TRUE(s.placed) << "the player's car and the world at the gate were not ready";
    EXPECT_TRUE(s.bankListed) << "the service lists the bank it loads";
    EXPECT_EQ(s.wideName, "Gate_Checkpoint_Wide");
    EXPECT_EQ(s.narrowName, "Gate_Checkpoint_Narrow");
    // TIME_01 with "pack_cp_virtual": its five gates from the wide templates of their kinds (the loop road
    // has four lanes) with their indices, and its car park.
    EXPECT_TRUE(s.missionRead);
    EXPECT_EQ(s.made, (std::vector<std::string>{"Gate_Start_Wide/1", "CarPark/-1", "Gate_Checkpoint_Wide/2",
                                                "Gate_Checkpoint_Wide/3", "Gate_Checkpoint_Wide/4",
                                                "Gate_Finish_Wide/5"}));
    EXPECT_NEAR(s.startZ, 7994.75f, 1.0f) << "the car starts in its lane; the drive before left it at x " << s.foundAt.x
                                          << " z " << s.foundAt.z;
    EXPECT_LT(s.lowestX, s.gateX - 1.0f) << "the car did not drive past the gates";
    std::string heard;
    for (const Notice& n : s.notices) {
        heard += std::string(n.context == s.acrossContext ? " across" : " beside") + " index " + std::to_string(n.index) +
                 " at x " + std::to_string(n.carX) + " z " + std::to_string(n.carZ) + ";";
    }
    ASSERT_EQ(s.notices.size(), 1u) << "one notice from the gate across the road, none from the one beside:" << heard
                                    << " gate x " << s.gateX;
    const Notice& n = s.notices[0];
    EXPECT_EQ(n.slot, -1) << "no participant";
    EXPECT_EQ(n.carId, 0u);
    EXPECT_EQ(n.index, 0);

    // The posts: across the road from each other, level with the gate, a quarter of the road's width
    // less 0.6 m from the centre line.
    ASSERT_TRUE(s.postsMade);
    const float offset = (kRoadHalfSection + kRoadHalfSection) * 0.25f - 0.6f;
    for (const qvMathVec& post : s.posts) {
        EXPECT_NEAR(post.x, s.gateX, 0.05f);
        EXPECT_NEAR(std::fabs(post.z - kRoadCentreZ), offset, 0.05f);
        EXPECT_NEAR(post.y, s.gate.y, 0.05f);
    }
    EXPECT_LT((s.posts[0].z - kRoadCentreZ) * (s.posts[1].z - kRoadCentreZ), 0.0f) << "both posts on one side";
}

}  // namespace runningcheckpoint

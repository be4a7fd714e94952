// "Service : Scenaric" in the running game on the sample data: its Init installs the world's fixed
// banks, the world's scenario "scworld" with its countdown data and the zone over the start area made
// of one volume, and the empty packs beside it, every one but the world's scenario in the list of loaded
// banks; the pass-by sounds with their sample; the game's end unloads them all.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "audio/WooshSounds.h"
#include "frame/GameMode.h"
#include "qvRender/qvRenderInstance.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/SC321GoData.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCTypeCode.h"
#include "scenaric/SCVolume.h"
#include "scenaric/SCZone.h"

#include "RunningGameFixture.h"
#include "SharedGameRun.h"

namespace {

constexpr int32_t kFixedListedBanks = 8;
constexpr int32_t kCarFrameLimit = 600;  // the nine fixed banks but the world's scenario

class ScenaricBanksWatcher : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Scenaric banks"; }

    void Update(float, float) override {
        if (seen) {
            return;
        }
        GServiceScenaric& service = GetScenaricService();
        const SCAvatarDriver* driver = service.GetPlayerDriver();
        if ((!service.playerCarState || !driver || !driver->GetWheel().node) && ++frames < kCarFrameLimit) {
            // The player's car is put on the road once the ground around the start has streamed in, and its
            // cockpit (with the wheel the figure holds) once the interior bank has loaded.
            return;
        }
        seen = true;
        worldLoaded = service.worldBank.state == kSCBankLoaded;
        worldListed = GetSCBankList().Contains(&service.worldBank);
        for (const SCBank* bank : {&service.cinematicsBank, &service.extraChallengesBank, &service.pedestrianBank,
                                   &service.aircraftBank, &service.boatBank, &service.worldAircraftBank,
                                   &service.worldBoatBank, &service.spotsBank}) {
            loadedListed += bank->state == kSCBankLoaded && GetSCBankList().Contains(bank) ? 1 : 0;
        }
        if (auto* data = dynamic_cast<SC321GoData*>(service.worldBank.FindObject(SCTypeCode("321G"), "StartCountdown"))) {
            countdownValue = data->value;
            countdownZone = data->objectA != nullptr && data->objectA->name != nullptr ? data->objectA->name : "";
        }
        if (auto* zone = dynamic_cast<SCZone*>(service.worldBank.FindObject(SCTypeCode("ZONE"), "StartZone"))) {
            // The start position of the built-in game script lies in the zone; a point far off does not.
            zoneHoldsStart = zone->Contains(qvMathVec{8600.0f, 4.0f, 7994.75f, 1.0f}) != nullptr;
            zoneHoldsFar = zone->Contains(qvMathVec{9600.0f, 4.0f, 7994.75f, 1.0f}) != nullptr;
        }
        hiddenFromSearch = service.FindObjectByName("StartCountdown") == nullptr;
        // The built-in game script gives "WOOSHENABLED": the pass-by sounds hold the sample's RIFF image
        // and the "ClientWoosh" pipeline, with the service's tuning.
        const WooshSounds& woosh = service.woosh;
        wooshRiff = woosh.GetSample() != nullptr && woosh.GetSampleSize() > 12 &&
                    std::memcmp(woosh.GetSample(), "RIFF", 4) == 0 && std::memcmp(woosh.GetSample() + 8, "WAVE", 4) == 0;
        wooshPipeline = woosh.GetPipeline() != nullptr;
        wooshMinSpeed = woosh.tuning.minSpeed;
        // The player's figure sits in the player's car: the wheel of its cockpit is bound and stands at its
        // tilt, turned by the steering (none at the start).
        if (!driver) {
            return;
        }
        driverSeated = driver->GetCar() != nullptr && driver->GetCar() == service.playerCarState;
        driverSeatKind = driver->GetSeatKind();
        driverPosture = driver->GetPosture();
        if (const qvRenderInstanceNode* wheel = driver->GetWheel().node) {
            wheelBound = true;
            wheelRowY = wheel->local[1];
        }
        // The IK offsets: a record for every vehicle row, the sample file's values in the island car's
        // record, which the row sharing its camera id finds too, and in the motorbike's.
        ikCars = service.ikOffsets.GetCarCount();
        ikBikes = service.ikOffsets.GetBikeCount();
        if (const IKCarRecord* car = service.ikOffsets.FindCarRecord(223, true)) {
            ikCarKey = car->key;
            ikHandsSize = car->handsSize;
            ikSeatFrontBack = car->seatFrontBack;
            ikRightHandAngle = car->points[kIKRightHand].rotation.z;
        }
        if (const IKBikeRecord* bike = service.ikOffsets.FindBikeRecord(202, true)) {
            ikRiderAngle = bike->riderAngle;
        }
        GameModeSetQuitRequested(true);
    }

    void AfterRun() override {
        GServiceScenaric& service = GetScenaricService();
        const SCAvatarDriver* driver = service.GetPlayerDriver();
        driverLeft = driver == nullptr || driver->GetCar() == nullptr;
        leftListed = GetSCBankList().GetCount();
        leftWorld = service.worldBank.GetObjectCount();
    }

    bool seen = false;
    int32_t frames = 0;
    bool worldLoaded = false;
    bool worldListed = true;
    int32_t loadedListed = 0;
    uint32_t countdownValue = 0;
    std::string countdownZone;
    bool zoneHoldsStart = false;
    bool zoneHoldsFar = true;
    bool hiddenFromSearch = false;
    bool driverSeated = false;
    int32_t driverSeatKind = 0;
    int32_t driverPosture = -1;
    bool wheelBound = false;
    qvMathVec wheelRowY{};
    bool driverLeft = false;
    int32_t ikCars = 0;
    int32_t ikBikes = 0;
    int32_t ikCarKey = 0;
    float ikHandsSize = 0.0f;
    float ikSeatFrontBack = 0.0f;
    float ikRightHandAngle = 0.0f;
    float ikRiderAngle = 0.0f;
    int32_t leftListed = -1;
    int32_t leftWorld = -1;
    bool wooshRiff = false;
    bool wooshPipeline = false;
    float wooshMinSpeed = 0.0f;
};

const int32_t kScenaricBanks = SampleFreeRideRun().Join<ScenaricBanksWatcher>();

using RunningScenaricServiceTest = SampleGameFixture;

TEST_F(RunningScenaricServiceTest, InitInstallsTheWorldsFixedBanksAndTheIKOffsetsFromTheSampleData) {
    const SharedGameRun& run = SampleFreeRideRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const ScenaricBanksWatcher& s = run.Seen<ScenaricBanksWatcher>(kScenaricBanks);
    ASSERT_TRUE(s.seen);
    EXPECT_TRUE(s.worldLoaded) << "\"Scenarics/Missions/scworld.bnk\" did not load";
    EXPECT_FALSE(s.worldListed) << "the world's scenario is never listed";
    EXPECT_EQ(s.loadedListed, kFixedListedBanks);
    EXPECT_EQ(s.countdownValue, 3u);
    EXPECT_EQ(s.countdownZone, "StartZone") << "the countdown names the start zone";
    EXPECT_TRUE(s.zoneHoldsStart);
    EXPECT_FALSE(s.zoneHoldsFar);
    EXPECT_TRUE(s.hiddenFromSearch);
    EXPECT_TRUE(s.wooshRiff) << "\"Scenarics/woosh.wav\" of the sample data";
    EXPECT_TRUE(s.wooshPipeline) << "the \"ClientWoosh\" client";
    EXPECT_FLOAT_EQ(s.wooshMinSpeed, 80.0f);
    EXPECT_EQ(s.ikCars, 9) << "a record for each car row of the sample database";
    EXPECT_EQ(s.ikBikes, 3) << "and for each motorbike row";
    EXPECT_EQ(s.ikCarKey, 101) << "row 223 shares the island car's camera id";
    EXPECT_FLOAT_EQ(s.ikHandsSize, 0.5f) << "from \"DataBase/IKOffsetDB.bin\"";
    EXPECT_FLOAT_EQ(s.ikSeatFrontBack, 0.02f);
    EXPECT_FLOAT_EQ(s.ikRightHandAngle, -0.3f);
    EXPECT_FLOAT_EQ(s.ikRiderAngle, 0.2f);
    EXPECT_TRUE(s.driverSeated) << "the player's figure sits in the player's car";
    EXPECT_EQ(s.driverSeatKind, kSCSeatCar);
    EXPECT_EQ(s.driverPosture, 3) << "the island car's posture text";
    EXPECT_TRUE(s.wheelBound) << "\"Steer_HR\" of the island car's cockpit";
    // The wheel's y row after its 0.26 rad tilt about x, with the wheel centred: (0, cos, sin).
    EXPECT_NEAR(s.wheelRowY.x, 0.0f, 0.02f);
    EXPECT_NEAR(s.wheelRowY.y, std::cos(0.26f), 0.01f);
    EXPECT_NEAR(s.wheelRowY.z, std::sin(0.26f), 0.01f);
    EXPECT_TRUE(s.driverLeft) << "leaving the world mode takes the figure out of the car";
    EXPECT_EQ(s.leftListed, 0) << "the game's end unloads every bank";
    EXPECT_EQ(s.leftWorld, 0);
}

}  // namespace

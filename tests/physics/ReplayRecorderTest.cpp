// The instant replay recorder: its layout, rings, pose records, view requests, menu commands, display
// and playback inside the physics service's step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "PhysicsTestSupport.h"
#include "physics/ReplayRecordConfig.h"
#include "qvSys/qvSysBytes.h"

using namespace physics_test;

namespace {

qvMathMatrix At(float x, float y, float z) {
    qvMathMatrix m;
    m.row[0].x = m.row[1].y = m.row[2].z = m.row[3].w = 1.0f;
    m.row[3] = qvMathVec{x, y, z, 1.0f};
    return m;
}

bool Called(const ReplayPeers& peers, const std::string& call) {
    return std::find(peers.calls.begin(), peers.calls.end(), call) != peers.calls.end();
}

// A service whose recorder is made at Init with small periods: a control record every 2 steps, a pose
// every 4, a full state every 8.
class ReplayRecorderTest : public testing::Test {
protected:
    void SetUp() override {
        saved = g_replayRecordConfig;
        g_replayRecordConfig = ReplayRecordConfig{};
        g_replayRecordConfig.bufferSize = 64 * 1024;
        g_replayRecordConfig.strides[0] = 2;
        g_replayRecordConfig.strides[1] = 2;
        g_replayRecordConfig.strides[2] = 2;
        g_replayRecordConfig.worldValue = 50;
        qvPhysVehicle::areaLoadedSource = [](const qvMathVec&) { return groundLoaded; };
        groundLoaded = true;
        ASSERT_TRUE(f.Init());
    }
    void TearDown() override {
        g_replayRecordConfig = saved;
        qvPhysVehicle::areaLoadedSource = nullptr;
    }
    ReplayRecorder& r() { return f.service->replay; }
    // Slot `slot` live, recorded, at a place.
    qvPhysVehicle& Car(int32_t slot, float z) {
        qvPhysVehicle& v = f.LiveVehicle(slot);
        v.primaryController = nullptr;
        v.replayRecorded = 1;
        v.chassisMatrix = At(0.0f, 0.0f, z);
        v.PublishSnapshot();
        return v;
    }
    void Command(const char (&text)[5]) { ASSERT_TRUE(r().HandleMenuCommand(ReplayRecorder::CommandCode(text))); }

    static inline bool groundLoaded = true;
    ReplayRecordConfig saved;
    ServiceFixture f;
};

TEST_F(ReplayRecorderTest, InitTakesThePeriodsAndTheBlockFromTheConfiguration) {
    EXPECT_TRUE(r().enabled);
    EXPECT_EQ(r().controlPeriod, 2);
    EXPECT_EQ(r().posePeriod, 4);
    EXPECT_EQ(r().fullStatePeriod, 8);
    EXPECT_EQ(r().fullStateSize, 700);
    EXPECT_EQ(r().bufferBytes, 64u * 1024u);

    ReplayRecorder other;
    g_replayRecordConfig.strides[2] = 0;
    EXPECT_FALSE(other.Init(f.service.get(), 1024));  // no control period: refused
    EXPECT_FALSE(other.enabled);
}

// The block reads zero in every byte from Init on, and again after each reset, whatever was recorded.
TEST_F(ReplayRecorderTest, TheBlockReadsZeroAfterInitAndAfterAReset) {
    const auto zero = [this] {
        return std::all_of(r().buffer, r().buffer + r().bufferBytes, [](uint8_t b) { return b == 0; });
    };
    ASSERT_NE(r().buffer, nullptr);
    EXPECT_TRUE(zero());
    std::memset(r().buffer, 0x77, r().bufferBytes);
    r().Reset();
    EXPECT_TRUE(zero());
    std::memset(r().buffer, 0x77, r().bufferBytes);
    r().Configure(3);
    EXPECT_TRUE(zero());

    ReplayRecorder other;
    ASSERT_TRUE(other.Init(f.service.get(), 4096));
    EXPECT_TRUE(std::all_of(other.buffer, other.buffer + other.bufferBytes, [](uint8_t b) { return b == 0; }));
    other.Term();
    EXPECT_EQ(other.buffer, nullptr);
}

TEST_F(ReplayRecorderTest, ConfigureFitsTheLargestRingIntoTheBlock) {
    r().Configure(0);
    EXPECT_EQ(r().capacity, 0);
    r().StartRecording();
    Car(0, 1.0f);
    for (int i = 0; i < 5; ++i) {
        r().Record(true);
    }
    EXPECT_EQ(r().framesRecorded, 0u);  // nothing to record into

    for (int32_t cars : {1, 3, 32}) {
        r().Configure(cars);
        const auto bytes = [&](int32_t frames) {
            return cars * (frames / 2 * 9 + frames / 4 * 65 + frames / 8 * 700);
        };
        ASSERT_GT(r().capacity, 0) << cars;
        EXPECT_LE(bytes(r().capacity), 64 * 1024) << cars;
        EXPECT_GT(bytes(r().capacity + 8), 64 * 1024) << cars;
        EXPECT_EQ(r().capacity % 8, 0) << cars;
        EXPECT_EQ(r().poseRecords, r().controlRecords + r().controlAreaBytes) << cars;
        EXPECT_EQ(r().fullStateRecords, r().poseRecords + r().poseAreaBytes) << cars;
        EXPECT_LE(r().controlAreaBytes + r().poseAreaBytes + r().fullStateAreaBytes, r().bufferBytes) << cars;
        EXPECT_EQ(r().PoseRecord(4, 1), cars > 1 ? r().poseRecords + (1 * cars + 1) * 65 : nullptr) << cars;
    }
}

TEST_F(ReplayRecorderTest, AFullRingMovesTheOldestFrameByAFullStatePeriodPerCar) {
    Car(0, 1.0f);
    Car(1, 5.0f);
    r().Configure(2);
    r().StartRecording();
    const int32_t capacity = r().capacity;
    ASSERT_GT(capacity, 16);
    for (int32_t i = 0; i < capacity - 1; ++i) {
        r().Record(true);
    }
    EXPECT_EQ(r().oldest, 0);
    EXPECT_EQ(r().next, capacity - 1);
    r().Record(true);  // the ring wraps onto the oldest frame
    EXPECT_EQ(r().next, 0);
    EXPECT_EQ(r().oldest, 2 * 8);
    EXPECT_EQ(r().cursor, 0);
    EXPECT_EQ(r().oldest % r().fullStatePeriod, 0);  // playback starts on a full state
    r().Record(false);                                 // a step that did not run records nothing
    EXPECT_EQ(r().framesRecorded, static_cast<uint32_t>(capacity));
}

TEST_F(ReplayRecorderTest, ARecordedCarBeyondTheCarCountIsNeverWritten) {
    Car(0, 1.0f);
    Car(1, 2.0f);
    Car(2, 3.0f);
    r().Configure(2);
    r().StartRecording();
    const uint32_t used = r().controlAreaBytes + r().poseAreaBytes + r().fullStateAreaBytes;
    r().Record(true);
    EXPECT_EQ(r().PoseRecord(0, 2), nullptr);
    for (uint32_t i = used; i < r().bufferBytes; ++i) {
        ASSERT_EQ(r().buffer[i], 0) << i;
    }
    float z;
    const uint8_t* second = r().PoseRecord(0, 1);
    const uint32_t bits = qvSysReadLE32(second + 28);
    std::memcpy(&z, &bits, sizeof z);
    EXPECT_FLOAT_EQ(z, 2.0f);
}

TEST_F(ReplayRecorderTest, PoseRecordsPackTheRowsTimes32767) {
    qvMathMatrix m = At(10.5f, -2.0f, 300.25f);
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    m.row[0] = qvMathVec{c, 0.0f, -s, 0.0f};
    m.row[2] = qvMathVec{s, 0.0f, c, 0.0f};
    uint8_t record[kReplayPoseSize];
    std::memset(record, 0xAB, sizeof record);
    ReplayRecorder::PackPose(record, m, qvMathVec{1, 2, 3, 0}, qvMathVec{4, 5, 6, 0}, 2);
    EXPECT_EQ(static_cast<int16_t>(qvSysReadLE16(record)), static_cast<int16_t>(c * 32767.0f));
    EXPECT_EQ(static_cast<int16_t>(qvSysReadLE16(record + 4)), static_cast<int16_t>(-s * 32767.0f));
    EXPECT_EQ(static_cast<int16_t>(qvSysReadLE16(record + 8)), 32767);  // up.y
    EXPECT_EQ(record[18], 0);
    EXPECT_EQ(record[19], 0);
    EXPECT_EQ(record[64], 2);
    qvMathMatrix back;
    qvMathVec linear, angular;
    uint8_t membership = 0;
    ReplayRecorder::UnpackPose(record, back, linear, angular, membership);
    for (int row = 0; row < 3; ++row) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(back.row[row][i], m.row[row][i], 1.0f / 32767.0f) << row << i;
        }
        EXPECT_EQ(back.row[row].w, 0.0f);
    }
    EXPECT_EQ(back.row[3].x, 10.5f);
    EXPECT_EQ(back.row[3].z, 300.25f);
    EXPECT_EQ(back.row[3].w, 1.0f);
    EXPECT_EQ(linear.y, 2.0f);
    EXPECT_EQ(angular.z, 6.0f);
    EXPECT_EQ(membership, 2);
}

TEST_F(ReplayRecorderTest, ViewRequestsRefuseARepeatAndDropTheNinth) {
    r().PushRequest(3);
    r().PushRequest(3);
    EXPECT_EQ(r().RequestCount(), 1);
    for (int32_t i = 0; i < 10; ++i) {
        r().PushRequest(i % 2 ? 1 : 2);
    }
    EXPECT_EQ(r().RequestCount(), kReplayRequestCapacity);
    EXPECT_EQ(r().GetOldestRequest(), 3);
    EXPECT_EQ(r().PopRequest(), 2);  // the newest remaining: 3 2 1 2 1 2 1 2, the ninth dropped
    EXPECT_EQ(r().GetOldestRequest(), 2);
    while (r().RequestCount() > 0) {
        r().PopRequest();
    }
    EXPECT_EQ(r().GetOldestRequest(), kReplayViewNone);
    EXPECT_EQ(r().PopRequest(), kReplayViewNone);
    r().peers->fadeReplayView = 1;
    r().PushRequest(3);  // refused while the fade manager shows the replay
    EXPECT_EQ(r().RequestCount(), 0);
}

TEST_F(ReplayRecorderTest, SlowThreeTimesReturnsToNormalSpeed) {
    const char* shown[] = {"/:SlowValue=/2", "/:SlowValue=/4", "/:SlowValue=/1"};
    const int32_t reload[] = {2, 4, 1};
    for (int i = 0; i < 3; ++i) {
        Command("slow");
        EXPECT_EQ(r().slowReload, reload[i]);
        EXPECT_TRUE(Called(*r().peers, shown[i])) << i;
    }
    EXPECT_TRUE(Called(*r().peers, "goto /remote/cam_ic auto"));
    EXPECT_FALSE(r().HandleMenuCommand(ReplayRecorder::CommandCode("nope")));
}

TEST_F(ReplayRecorderTest, TheReplayMoviesCommandsReachTheRecorderThroughTheService) {
    GServicePhysics& service = *f.service;
    EXPECT_TRUE(service.HandleReplayCommand("slow"));
    EXPECT_EQ(r().slowReload, 2);
    EXPECT_TRUE(service.HandleReplayCommand("slowly"));  // the first four characters
    EXPECT_EQ(r().slowReload, 4);
    EXPECT_TRUE(service.HandleReplayCommand("rqre"));
    EXPECT_TRUE(Called(*r().peers, "/:IsRequestReplay=1"));
    EXPECT_FALSE(service.HandleReplayCommand("sl"));  // "sl" and two zero bytes
    EXPECT_FALSE(service.HandleReplayCommand(""));
    EXPECT_FALSE(service.HandleReplayCommand(nullptr));
    EXPECT_FALSE(service.HandleReplayCommand("SLOW"));
    EXPECT_EQ(r().slowReload, 4);
}

TEST_F(ReplayRecorderTest, PauseSilencesAndResumeRestoresTheSound) {
    r().peers->soundLevel = 0.8f;
    Command("play");
    EXPECT_TRUE(r().paused);
    EXPECT_EQ(r().peers->soundLevel, 0.0f);
    EXPECT_TRUE(Called(*r().peers, "mix MixReplayPause"));
    Command("play");
    EXPECT_FALSE(r().paused);
    EXPECT_FLOAT_EQ(r().peers->soundLevel, 0.8f);
}

TEST_F(ReplayRecorderTest, PlaybackHoldsWhileTheGroundUnderThePlayersCarIsNotLoaded) {
    qvPhysVehicle& player = Car(0, 1.0f);
    f.service->playerVehicle = &player;
    r().Configure(1);
    r().StartRecording();
    for (int i = 0; i < 20; ++i) {
        r().Record(true);
    }
    Command("rpin");
    r().Record(true);
    ASSERT_TRUE(r().IsPlayingBack());
    groundLoaded = false;
    EXPECT_FALSE(r().PreStep(false));
    groundLoaded = true;
    EXPECT_TRUE(r().PreStep(false));
    EXPECT_TRUE(r().PreStep(true));  // held by the caller: the world may step
}

TEST_F(ReplayRecorderTest, PlaybackRunsTheRecordedPosesFromTheOldestFrame) {
    qvPhysVehicle& car = Car(0, 0.0f);
    f.service->playerVehicle = &car;
    r().Configure(1);
    r().StartRecording();
    for (int i = 0; i < 24; ++i) {
        car.chassisMatrix = At(0.0f, 0.0f, static_cast<float>(i));
        car.PublishSnapshot();
        r().Record(true);
    }
    car.chassisMatrix = At(50.0f, 0.0f, 0.0f);
    Command("rpin");
    r().Record(true);  // the start of playback
    ASSERT_EQ(r().state, kReplayStatePlayingBack);
    // The display carries out the view requests (our fades end at the next frame).
    for (int i = 0; i < 4; ++i) {
        r().UpdateDisplay();
    }
    EXPECT_TRUE(Called(*r().peers, "replay camera on"));
    std::vector<float> placed;
    for (int i = 0; i < 12 && r().state == kReplayStatePlayingBack; ++i) {
        r().StepSlowMotion();
        r().PreStep(false);
        r().UpdateDisplay();
        placed.push_back(car.chassisMatrix.row[3].z);
    }
    ASSERT_GE(placed.size(), 9u);
    EXPECT_FLOAT_EQ(placed[0], 0.0f);  // frame 0's pose
    EXPECT_FLOAT_EQ(placed[4], 4.0f);
    EXPECT_FLOAT_EQ(placed[8], 8.0f);
    EXPECT_EQ(car.replayKeyNewer.matrix.row[3].z, 12.0f);
    Command("rpou");
    EXPECT_TRUE(r().stopAtEnd);
    EXPECT_EQ(r().cursor, r().lastPoseFrame);
}

// The car states say the live car is the player's.
class PlayerPeers : public RecordingPeers {
public:
    using RecordingPeers::RecordingPeers;
    bool FindCarState(const qvPhysVehicle&, PhysicsCarStateInfo& info) override {
        info.controlSource = 1;
        info.controlIndex = 0;
        return true;
    }
};

TEST_F(ReplayRecorderTest, TheStepRecordsThePlayersCarWhileItDrives) {
    PlayerPeers peers(*f.service);
    f.service->peers = &peers;
    f.service->paused = 0;
    qvPhysVehicle& car = Car(0, 0.0f);
    car.replayRecorded = 0;
    f.service->Step(0.01f, 0.0f);
    EXPECT_EQ(r().carCount, 0);  // no player's car yet
    f.service->playerVehicle = &car;
    for (int i = 0; i < 3; ++i) {
        f.service->Step(0.01f, 0.0f);
    }
    EXPECT_TRUE(car.replayRecorded);
    EXPECT_EQ(r().carCount, 1);
    EXPECT_EQ(r().state, kReplayStateRecording);
    EXPECT_EQ(r().framesRecorded, 3u);
    car.isInstalled = 0;  // driving ends
    f.service->Step(0.01f, 0.0f);
    EXPECT_EQ(r().carCount, 0);
    EXPECT_EQ(r().capacity, 0);
    f.service->peers = &f.peers;
}

TEST_F(ReplayRecorderTest, TheDisplayShowsGearAndSpeedDigits) {
    qvPhysVehicle& car = Car(0, 0.0f);
    f.service->playerVehicle = &car;
    car.drivetrain.gear = 4;  // third forward gear
    car.speed = 123.0f / 3.6f + 0.001f;
    r().hudMovie = &car;
    r().state = kReplayStatePlayingBack;
    r().UpdateDisplay();
    for (const char* call : {"/:Gear=3", "/:SpeedUnit=Kmh", "/:Speed_c=1", "/:Speed_d=2", "/:Speed_u=3"}) {
        EXPECT_TRUE(Called(*r().peers, call)) << call;
    }
    struct MphPeers : ReplayPeers {
        bool SpeedInMph() override { return true; }
    } mph;
    r().peers = &mph;
    car.drivetrain.gear = kGearReverse;
    car.speed = 10.0f;  // 22.37 mph
    r().UpdateDisplay();
    for (const char* call : {"/:Gear=R", "/:SpeedUnit=Mph", "/:Speed_c=0", "/:Speed_d=2", "/:Speed_u=2"}) {
        EXPECT_TRUE(Called(mph, call)) << call;
    }
    r().peers = &r().defaultPeers;
    r().hudMovie = nullptr;
    r().state = kReplayStateOff;
}

}  // namespace

namespace {

TEST_F(ReplayRecorderTest, TheDebugPagesReplayModeReplacesThePoseMode) {
    qvPhysVehicle& car = Car(0, 0.0f);
    car.replayKeyOlder.matrix = At(0.0f, 0.0f, 10.0f);
    car.replayKeyNewer.matrix = At(0.0f, 0.0f, 20.0f);
    car.replayKeyInterval = 0.0f;  // no newer key: live physics
    struct Case {
        int32_t override;
        uint8_t mode;
    };
    const Case cases[] = {{0, 1}, {2, 2}, {3, 3}, {1, 1}, {7, 1}};  // 7 is no mode: ignored
    for (const Case& c : cases) {
        r().poseModeOverride = c.override;
        r().PoseStep(car);
        EXPECT_EQ(car.replayPoseMode, c.mode) << c.override;
    }
    r().poseModeOverride = 0;
}

}  // namespace

namespace {

// Leaving the replay ("rpou") with the physics steps and the display's frames coming in any order.
class ReplayLeaveTest : public ReplayRecorderTest {
protected:
    static constexpr int32_t kRecorded = 46;  // frames 0 to 45 before "rpin": the last pose then at 44
    static constexpr float kPlayedSpeed = 10.0f;

    void SetUp() override {
        ReplayRecorderTest::SetUp();
        qvPhysVehicle& v = f.LiveVehicle(0);
        v.primaryController = nullptr;
        v.replayRecorded = 1;
        physics_test::SetUpFourWheelCar(v, wheels);
        ASSERT_TRUE(v.BuildBodies(nullptr, f.service->world, nullptr, nullptr, false));
        car = &v;
        f.service->playerVehicle = car;
    }
    void TearDown() override {
        car->ReleaseBodies(nullptr);
        car->isInstalled = 0;
        car->isPaused = 0;
        car->drivetrain.wheels = nullptr;
        car->drivetrain.wheelCount = 0;
        f.service->playerVehicle = nullptr;
        ReplayRecorderTest::TearDown();
    }

    // Frame i of the drive: at z = i, at 10 + i m/s (the wheels are left still).
    void Drive(int32_t i) {
        car->ApplyTransform(At(0.0f, 0.0f, static_cast<float>(i)), 0, 0, 1);
        car->chassisObject->SetLinearVelocity(RbVec3{0.0f, 0.0f, kPlayedSpeed + static_cast<float>(i)});
    }
    float Z() const { return car->chassisMatrix.row[3].z; }
    float Speed() const { return car->chassisObject->GetLinearVelocity().z; }

    // The recorder's part of one physics step, in the step's order (nothing steps the world: the body
    // keeps the pose and the velocity it is given). True when it played a frame.
    bool Step() {
        if (r().IsRecording()) {
            Drive(r().cursor);  // the frame this step records
        }
        const int32_t before = r().cursor;
        const int32_t state = r().state;
        r().PreStep(false);
        const bool played = state == kReplayStatePlayingBack && (r().cursor != before || r().state != state);
        r().Record(true);
        car->ProcessRequests();
        if (r().IsPlayingBack() && r().MembershipStep(*car)) {
            r().PoseStep(*car);
        }
        return played;
    }

    qvPhysVehicle* car = nullptr;
    qvPhysWheel wheels[4];
};

// The recording ends on a pose. Leaving holds the car, jumps to that last pose and gives the car back to
// live physics there, with the pose's velocity and its wheels turning at that speed: before,
// leaving played the whole recording again from its oldest frame and gave the car back wherever the
// display's first view change found it, or asked for the replay view again once it was over.
TEST_F(ReplayLeaveTest, TheCarResumesAtItsLastRecordedPoseWhateverTheOrderOfStepsAndFrames) {
    struct Timing {
        const char* name;
        int32_t steps;   // physics steps between two of the display's frames
        int32_t frames;  // display frames between two physics steps
    };
    const Timing timings[] = {{"a step and a frame in turn", 1, 1},
                              {"many steps between two frames", 60, 1},
                              {"many frames between two steps", 1, 30}};
    for (const Timing& t : timings) {
        SCOPED_TRACE(t.name);
        r().defaultPeers = ReplayPeers{};
        r().Configure(1);
        r().StartRecording();
        car->RequestResume(0);
        car->ProcessRequests();
        for (int32_t i = 0; i < kRecorded; ++i) {
            Drive(i);
            r().Record(true);
        }
        // The recording goes on to its next pose record, at 48, while the view fades to the replay; then
        // the beginning of the recording plays.
        Command("rpin");
        for (int32_t round = 0; round < 400 && !(r().IsPlayingBack() && r().cursor >= 12); ++round) {
            for (int32_t i = 0; i < t.steps; ++i) {
                Step();
            }
            for (int32_t i = 0; i < t.frames; ++i) {
                r().UpdateDisplay();
            }
        }
        ASSERT_TRUE(r().IsPlayingBack());
        ASSERT_LT(Z(), 20.0f);
        EXPECT_EQ(r().lastPoseFrame, 48);
        EXPECT_EQ(r().next, 49);

        const int32_t endFrames = r().next - r().lastPoseFrame + 1;  // the last pose's frame to the end, inclusive
        Command("rpou");
        int32_t playedAfterLeaving = 0;
        bool paused = false;
        bool resumed = false;
        bool pausedAgain = false;
        float resumedZ = 0.0f, resumedSpeed = 0.0f;
        float resumedSpin = 0.0f;
        auto watch = [&] {
            paused = paused || car->isPaused || car->pauseRequest == 1;
            const bool live = !car->isPaused && car->pauseRequest != 1;
            pausedAgain = pausedAgain || (resumed && !live);
            if (paused && !resumed && live) {
                resumed = true;
                resumedZ = Z();
                resumedSpeed = Speed();
                resumedSpin = wheels[0].spinSpeed;
            }
        };
        watch();
        for (int32_t round = 0; round < 400 && (!resumed || r().exitPending || r().RequestCount() > 0); ++round) {
            for (int32_t i = 0; i < t.steps; ++i) {
                playedAfterLeaving += Step() ? 1 : 0;
                watch();
            }
            for (int32_t i = 0; i < t.frames; ++i) {
                r().UpdateDisplay();
                watch();
            }
        }
        ASSERT_TRUE(paused) << "leaving did not hold the car";
        ASSERT_TRUE(resumed) << "the car never went back to live physics";
        EXPECT_FALSE(pausedAgain);
        EXPECT_FLOAT_EQ(resumedZ, 48.0f);
        EXPECT_FLOAT_EQ(resumedSpeed, kPlayedSpeed + 48.0f);
        EXPECT_FLOAT_EQ(resumedSpin, resumedSpeed / wheels[0].radius) << "the wheels do not turn at the car's speed";
        EXPECT_LE(playedAfterLeaving, endFrames) << "leaving played more than the end of the recording";
        EXPECT_EQ(r().state, kReplayStateOff);
        EXPECT_FALSE(r().exitPending);
        EXPECT_EQ(r().defaultPeers.fadeReplayView, 0) << "the view did not go back to the game";
        const auto lastCamera = std::find_if(r().defaultPeers.calls.rbegin(), r().defaultPeers.calls.rend(),
                                             [](const std::string& c) { return c.rfind("replay camera", 0) == 0; });
        ASSERT_NE(lastCamera, r().defaultPeers.calls.rend());
        EXPECT_EQ(*lastCamera, "replay camera off");
    }
}

}  // namespace

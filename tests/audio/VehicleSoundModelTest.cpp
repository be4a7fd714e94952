// The vehicle sound model: its curves, the channels the input events start, the channel update (volume
// threshold, out-of-range waiting plays, one instance for a car that is not tracked, staggered loops,
// channel 38), and the configuration read from banks written by the sample-data tool's writer.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "audio/GSVehicleSoundModel.h"
#include "audio/VehicleSoundInstance.h"
#include "qvAudio/qvAudioBufferNode.h"
#include "qvAudio/qvAudioDecoder.h"
#include "qvAudio/qvAudioEmitter.h"
#include "qvAudio/qvAudioHeap.h"
#include "qvAudio/qvAudioReverb.h"
#include "qvAudio/qvAudioSpatialPipeline.h"
#include "qvMath/qvMathMatrix.h"
#include "soundwriter/VehicleSoundBankWriter.h"

namespace {

const char kCommon[] = R"(
sample Wind noise 900 0.2 loop
sample Starter chirp 90 0.2
reverb 1.0 0.1 0.3 12000 40 4 0.6
reverb 0.6 0.5 0.6 6000 3 8 0.8
)";

// Every trigger channel configured, the engine on slot 0 and a four-instance loop on channel 2.
const char kCar[] = R"(
sample Engine engine 100 0.2
sample Click chirp 700 0.3
sample Loop tone 300 0.2 loop
internal 1
channel 0 0 car 1 0 0 1.0 5 300 Engine
at 0 0 2
link pitch 0 0,0.5 500,0.5 7000,7.0
channel 2 2 car 1 0 0 1.0 5 300 Loop
at 1 0 1
at -1 0 1
at 1 0 -1
at -1 0 -1
channel 32 1 car 0 1 0 1.0 3 100 GearUp
channel 33 1 car 0 1 0 1.0 3 100 GearDown
channel 34 1 car 0 1 0 1.0 3 100 DoorOpen
channel 35 1 car 0 1 0 1.0 3 100 DoorClose
channel 36 2 car 1 1 0 1.0 3 100 Window
channel 37 2 car 1 1 0 1.0 3 100 Horn
channel 38 2 car 1 0 0 1.0 3 100 Never
channel 39 1 common 0 1 0 1.0 3 100 Starter
)";

// The banks are written once for every test that takes them.
std::vector<uint8_t> Bank(const char* text, bool common) {
    static std::vector<std::pair<const char*, std::vector<uint8_t>>> written;
    for (const auto& [source, bank] : written) {
        if (source == text) {
            return bank;
        }
    }
    std::vector<uint8_t> bank;
    std::string error;
    EXPECT_TRUE(BuildVehicleSoundBank(text, common, bank, &error)) << error;
    written.emplace_back(text, bank);
    return bank;
}

class VehicleSoundModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        memory.assign(8 << 20, 0);
        qvAudioHeapInit(memory.data(), memory.size());
        registry.RegisterStandard();
        qvAudioGetSourceServices().registry = &registry;
        qvAudioGetSourceServices().clock = [] { return 0.0f; };
        common = Bank(kCommon, true);
        ASSERT_TRUE(GSVehicleSoundModel::LoadCommonConfig(common.data(), static_cast<uint32_t>(common.size())));
        pipeline = new qvAudioSpatialPipeline();
        instance.pipeline = pipeline;
        instance.inputs.Reset();
        instance.model.Reset(nullptr);
        instance.model.Bind(&instance, &instance.inputs);
        Place(0.0f);
    }
    void TearDown() override {
        instance.model.Release();
        delete pipeline;
        GSVehicleSoundModel::ResetCommonConfig();
        qvAudioGetSourceServices() = qvAudioSourceServices{};
        registry.~qvAudioDecoderRegistry();
        new (&registry) qvAudioDecoderRegistry();
        qvAudioHeapInit(nullptr, 0);
    }
    void Configure(const char* text) {
        car = Bank(text, false);
        ASSERT_EQ(carBank.Open(car.data(), static_cast<uint32_t>(car.size()), true), QV_BANK_OK);
        ASSERT_TRUE(instance.model.Configure(carBank));
    }
    // The car's world matrix: identity at x along the x axis.
    void Place(float x) {
        qvMathMatrix m{{qvMathVecAxisX, qvMathVecAxisY, qvMathVecAxisZ, qvMathVec{x, 0.0f, 0.0f, 1.0f}}};
        memcpy(&instance.inputs.slots[kVsSlotMatrix], &m, sizeof m);
    }
    void Frame() {
        instance.inputs.UpdateEvents();
        instance.model.Update(listener);
    }
    qvAudioEmitter* Emitter(int32_t channel, int32_t i = 0) { return instance.model.channels[channel].emitters[i]; }
    bool Playing(int32_t channel, int32_t i = 0) { return Emitter(channel, i) && Emitter(channel, i)->IsPlaying(); }

    std::vector<uint8_t> memory;
    qvAudioDecoderRegistry registry;
    std::vector<uint8_t> common;
    std::vector<uint8_t> car;
    qvBank carBank;
    qvAudioSpatialPipeline* pipeline = nullptr;
    VehicleSoundInstance instance;
    qvMathVec listener{0.0f, 0.0f, 0.0f, 1.0f};
};

TEST(VehicleSoundCurve, PiecewiseLinearWithItsEnds) {
    const float points[] = {0.0f, 0.5f, 1000.0f, 1.0f, 3000.0f, 4.0f};
    struct Case {
        float x;
        float y;
    };
    for (const Case& c : {Case{-5.0f, 0.5f}, Case{0.0f, 0.5f}, Case{500.0f, 0.75f}, Case{1000.0f, 1.0f},
                          Case{2000.0f, 2.5f}, Case{3000.0f, 4.0f}, Case{9000.0f, 4.0f},
                          Case{std::numeric_limits<float>::quiet_NaN(), 1.0f}}) {
        EXPECT_FLOAT_EQ(GSVehicleSoundModel::EvaluateCurve(points, 3, c.x), c.y) << c.x;
    }
    EXPECT_FLOAT_EQ(GSVehicleSoundModel::EvaluateCurve(points, 0, 7.0f), 1.0f) << "no points";
}

TEST_F(VehicleSoundModelTest, TheEngineLoopFollowsTheEngineSpeed) {
    Configure(kCar);
    instance.inputs.tracked = 1;
    instance.inputs.slots[kVsSlotTrackingIndex] = 0.0f;
    for (float rpm : {800.0f, 2500.0f, 6000.0f}) {
        instance.inputs.slots[kVsSlotEngineRpm] = rpm;
        Frame();
        ASSERT_TRUE(Playing(0)) << rpm;
        EXPECT_FLOAT_EQ(instance.model.channels[0].pitch, rpm / 1000.0f);
        EXPECT_FLOAT_EQ(Emitter(0)->GetGameBlock().pitch, rpm / 1000.0f);
        EXPECT_FLOAT_EQ(Emitter(0)->GetGameBlock().dopplerFactor, 0.0f) << "the tracked car's own view";
    }
}

// Each event starts (or stops) its channel's instance; a stop is written even for a disabled channel.
TEST_F(VehicleSoundModelTest, EveryTriggerRow) {
    Configure(kCar);
    instance.inputs.tracked = 1;
    struct Case {
        const char* what;
        void (*raise)(VehicleSoundInputs&);
        int32_t channel;
        int32_t instances[2];
    };
    const Case cases[] = {
        {"gear up", [](VehicleSoundInputs& in) { in.slots[kVsSlotGear] += 1.0f; }, 32, {0, -1}},
        {"gear down", [](VehicleSoundInputs& in) { in.slots[kVsSlotGear] -= 1.0f; }, 33, {0, -1}},
        {"horn", [](VehicleSoundInputs& in) { in.horn = 1; }, 37, {0, -1}},
        {"starter", [](VehicleSoundInputs& in) { in.starting = 1; }, 39, {0, -1}},
        {"left door opened", [](VehicleSoundInputs& in) { in.leftDoorOpen = 1; }, 34, {0, -1}},
        {"right door opened", [](VehicleSoundInputs& in) { in.rightDoorOpen = 1; }, 34, {1, -1}},
        {"left door closed", [](VehicleSoundInputs& in) { in.leftDoorOpen = 0; }, 35, {0, -1}},
        {"right door closed", [](VehicleSoundInputs& in) { in.rightDoorOpen = 0; }, 35, {1, -1}},
        {"window", [](VehicleSoundInputs& in) { in.slots[kVsSlotWindow] += 0.1f; }, 36, {0, 1}},
    };
    for (const Case& c : cases) {
        const bool before = Playing(c.channel, c.instances[0]);
        c.raise(instance.inputs);
        Frame();
        EXPECT_FALSE(before) << c.what;
        for (int32_t i : c.instances) {
            if (i >= 0) {
                EXPECT_TRUE(Playing(c.channel, i)) << c.what << " instance " << i;
            }
        }
    }
    // The doors and the window sit at (1, 0, 0) and (-1, 0, 0) whatever the file says.
    EXPECT_FLOAT_EQ(Emitter(36, 0)->GetGameBlock().position.x, 1.0f);
    EXPECT_FLOAT_EQ(Emitter(36, 1)->GetGameBlock().position.x, -1.0f);
    // Off edges stop the horn, the starter and (once the window stands still) the window.
    instance.inputs.horn = 0;
    instance.inputs.starting = 0;
    Frame();
    EXPECT_FALSE(Playing(37)) << "horn released";
    EXPECT_FALSE(Playing(39)) << "starter off";
    EXPECT_FALSE(Playing(36, 0)) << "window stopped";
    EXPECT_FALSE(Playing(36, 1));
    // The channels written without links read the master factor on every instance, both sides of the
    // doors and the window too.
    EXPECT_FALSE(instance.model.slotFaultLogged);

    // A disabled channel: the stop is written and stays (nothing applies it).
    instance.model.channels[37].enabled = false;
    instance.inputs.horn = 1;
    Frame();
    EXPECT_EQ(instance.model.channels[37].commands[0], kVsNone) << "no play for a disabled channel";
    instance.inputs.horn = 0;
    Frame();
    EXPECT_EQ(instance.model.channels[37].commands[0], kVsStop);
}

TEST_F(VehicleSoundModelTest, AGearChangeWhileTheLastStillSoundsDoesNotRestartIt) {
    Configure(kCar);
    instance.inputs.tracked = 1;
    instance.inputs.slots[kVsSlotGear] = 3.0f;
    Frame();
    qvAudioEmitter* first = Emitter(32);
    ASSERT_TRUE(first && first->IsPlaying());
    first->SetPlayPosition(0.2f, false);
    instance.inputs.slots[kVsSlotGear] = 4.0f;
    Frame();
    EXPECT_EQ(Emitter(32), first) << "the same emitter";
    EXPECT_NEAR(first->GetPlayPosition(false), 0.2f, 1e-3f) << "not played from its start again";
}

TEST_F(VehicleSoundModelTest, AVolumeOfExactlyOneHundredthKeepsPlaying) {
    Configure(kCar);
    instance.inputs.tracked = 1;
    instance.inputs.slots[kVsSlotEngineRpm] = 1000.0f;
    for (const auto& [volume, playing] : {std::pair{0.5f, true}, std::pair{0.01f, true}, std::pair{0.0099f, false}}) {
        instance.model.channels[0].baseVolume = volume;
        Frame();
        EXPECT_EQ(Playing(0), playing) << volume;
    }
}

TEST_F(VehicleSoundModelTest, ATriggerOutOfRangeWaitsAndPlaysOnItsReturn) {
    Configure(kCar);
    instance.inputs.tracked = 1;
    Place(500.0f);  // beyond the gear sound's 100 m
    instance.inputs.slots[kVsSlotGear] = 3.0f;
    Frame();
    EXPECT_EQ(Emitter(32), nullptr);
    EXPECT_EQ(instance.model.channels[32].commands[0], kVsPlay) << "the play waits";
    Frame();
    EXPECT_EQ(Emitter(32), nullptr);
    Place(10.0f);
    Frame();
    EXPECT_TRUE(Playing(32)) << "played on return";
}

// A car that is not tracked plays a many-instance channel once at its origin; a tracked one plays every
// instance at its place, a loop's instances a quarter of the sample apart.
TEST_F(VehicleSoundModelTest, InstancesOfTrackedAndUntrackedCars) {
    Configure(kCar);
    Place(20.0f);
    instance.inputs.tracked = 0;
    Frame();
    ASSERT_TRUE(Playing(2, 0));
    EXPECT_FLOAT_EQ(Emitter(2, 0)->GetGameBlock().position.x, 20.0f) << "the car's origin";
    EXPECT_FLOAT_EQ(Emitter(2, 0)->GetGameBlock().position.z, 0.0f);
    EXPECT_FLOAT_EQ(Emitter(2, 0)->GetGameBlock().dopplerFactor, 1.0f);
    for (int32_t i = 1; i < 4; ++i) {
        EXPECT_EQ(Emitter(2, i), nullptr) << i;
    }
    instance.model.Release();
    instance.inputs.tracked = 1;
    Frame();
    const float length = instance.model.channels[2].sampleSeconds;
    ASSERT_GT(length, 0.0f);
    for (int32_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(Playing(2, i)) << i;
        EXPECT_NEAR(Emitter(2, i)->GetPlayPosition(false), length * static_cast<float>(i) / 4.0f, 1e-3f) << i;
    }
    EXPECT_FLOAT_EQ(Emitter(2, 1)->GetGameBlock().position.x, 19.0f) << "its place in the car";
}

TEST_F(VehicleSoundModelTest, ChannelThirtyEightNeverPlays) {
    Configure(kCar);
    instance.inputs.tracked = 1;
    for (int32_t frame = 0; frame < 3; ++frame) {
        Frame();
    }
    EXPECT_TRUE(instance.model.channels[38].enabled);
    EXPECT_EQ(Emitter(38), nullptr);
}

TEST_F(VehicleSoundModelTest, TheOutsideViewsUseTheOutsideClipDistancesAndDoppler) {
    Configure(kCar);
    instance.inputs.tracked = 1;
    instance.inputs.slots[kVsSlotTrackingIndex] = static_cast<float>(kVsTrackingOutside);
    instance.model.channels[0].clipFar = 250.0f;
    instance.model.channels[0].trackingClipFar = 90.0f;
    Frame();
    ASSERT_TRUE(Playing(0));
    EXPECT_FLOAT_EQ(Emitter(0)->GetGameBlock().farDistance, 250.0f);
    EXPECT_FLOAT_EQ(Emitter(0)->GetGameBlock().dopplerFactor, 1.0f);
    instance.inputs.slots[kVsSlotTrackingIndex] = 2.0f;
    instance.model.channels[0].trackingFactors[2] = 0.5f;
    Frame();
    EXPECT_FLOAT_EQ(Emitter(0)->GetGameBlock().farDistance, 45.0f) << "the tracking distance times its factor";
    EXPECT_FLOAT_EQ(Emitter(0)->GetGameBlock().dopplerFactor, 0.0f);
}

// Indices the data gives without checks: a channel or wave outside its table leaves the channel
// disabled, a link slot outside the block reads 0.
TEST_F(VehicleSoundModelTest, HostileIndicesLeaveChannelsDisabled) {
    Configure(R"(
sample Engine engine 100 0.2
channel 0 5 car 1 0 0 1.0 5 300 BadWave
channel 1 9 common 1 0 0 1.0 5 300 BadCommonWave
channel 2 0 car 1 0 0 1.0 5 300 BadSlot
link pitch 900 0,2 10,2
channel 3 0 car 1 0 0 1.0 5 300 Good
link pitch 0 0,3 10,3
)");
    EXPECT_FALSE(instance.model.channels[0].enabled) << "an empty car table entry";
    EXPECT_FALSE(instance.model.channels[1].enabled) << "outside the common table";
    EXPECT_TRUE(instance.model.channels[3].enabled);
    instance.inputs.tracked = 1;
    Frame();
    EXPECT_FLOAT_EQ(instance.model.channels[2].pitch, 2.0f) << "the curve at input 0";
    EXPECT_FLOAT_EQ(instance.model.channels[3].pitch, 3.0f);
}

TEST_F(VehicleSoundModelTest, PauseFadesAndResumeFadesBackIn) {
    Configure(kCar);
    instance.inputs.tracked = 1;
    Frame();
    ASSERT_TRUE(Playing(0));
    instance.model.Pause();
    EXPECT_TRUE(instance.model.paused);
    EXPECT_EQ(Emitter(0)->GetPendingAction(), kAudioFadeActionPause) << "a 0.1 s fade to the pause";
    instance.model.Resume();
    EXPECT_FALSE(instance.model.paused);
    EXPECT_EQ(instance.model.channels[0].commands[0], kVsResume) << "played again with a fade-in";
}

}  // namespace

namespace {

// The tracked car's reverb: outside the openness climbs towards 1 (dry 1, wet 0); the cockpit with the
// windows and doors shut brings it towards 0, so the dry and wet levels reach the car's preset (the
// second: dry 0.6, wet 0.5); an open window keeps 0.7 of the outside. Entering the cockpit applies the
// preset's mix, cut-off and taps to every channel of the module.
TEST_F(VehicleSoundModelTest, TheCockpitClosesTheReverbOnTheTrackedCar) {
    qvAudioBufferNode parent(kAudioReverbChannels);
    qvAudioReverb reverb;
    qvAudioNode::AddInput(&parent, &reverb);
    ASSERT_NE(reverb.GetChannel(0), nullptr) << "connected";
    instance.model.Reset(&reverb);
    instance.model.Bind(&instance, &instance.inputs);
    Configure(kCar);
    instance.inputs.tracked = 1;
    auto run = [&](int32_t frames) {
        for (int32_t i = 0; i < frames; ++i) {
            Frame();
        }
    };
    run(60);
    EXPECT_NEAR(instance.model.openness, 1.0f, 0.01f) << "outside";
    EXPECT_NEAR(instance.model.lastDry, 1.0f, 0.01f);
    EXPECT_NEAR(instance.model.lastWet, 0.0f, 0.01f);
    EXPECT_EQ(reverb.GetChannel(0)->GetTapCount(), 0) << "no preset applied outside";
    instance.inputs.cockpit = 1;
    Frame();
    EXPECT_EQ(reverb.GetChannel(0)->GetTapCount(), 8) << "the preset's room, on entering";
    EXPECT_NEAR(reverb.GetChannel(4)->GetCutoff(), 6000.0f / 48000.0f, 1e-6f);
    float before = instance.model.openness;
    for (int32_t i = 0; i < 60; ++i) {
        Frame();
        EXPECT_LT(instance.model.openness, before) << "frame " << i;
        before = instance.model.openness;
    }
    EXPECT_LT(instance.model.openness, 0.01f);
    EXPECT_NEAR(instance.model.lastDry, 0.6f, 0.01f);
    EXPECT_NEAR(instance.model.lastWet, 0.5f, 0.01f);
    instance.inputs.slots[kVsSlotWindow] = 0.7f;  // the left window open
    run(80);
    EXPECT_NEAR(instance.model.openness, 0.7f, 0.01f);
    instance.inputs.tracked = 0;
    const float kept = instance.model.openness;
    instance.inputs.slots[kVsSlotWindow] = 0.0f;
    run(10);
    EXPECT_FLOAT_EQ(instance.model.openness, kept) << "a car that is not tracked leaves the reverb alone";
    instance.model.Release();
    qvAudioNode::RemoveInput(&parent, &reverb);
}

}  // namespace

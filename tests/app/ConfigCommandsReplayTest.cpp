/*
 * Runs replay commands through the shared GetConfig() and checks the camera settings and the
 * recording configuration they fill. Both are globals, reset before and after each test. The first
 * cases pin rules that a script line does not show, such as reordered values, converted speeds and
 * the fourth lane of vectors; the last one runs the built-in script and compares its results.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConfigCommandRunner.h"
#include "app/GSConfig.h"
#include "camera/ReplayCameraSettings.h"
#include "physics/ReplayRecordConfig.h"

namespace {

class ReplayCommands : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        g_replayCameraSettings = ReplayCameraSettings{};
        g_replayRecordConfig = ReplayRecordConfig{};
    }
    void Run(const std::vector<std::string>& lines) { RunConfigLines(GetConfig(), lines); }
    // Stays valid across Reset, which assigns new contents to the same global object.
    ReplayCameraSettings& camera = g_replayCameraSettings;
};

// The list's length decides how many floats are read, so the caller must point at no fewer.
// Vectors are passed by the address of x, which relies on their lanes lying next to each other in
// memory.
void ExpectFloats(const float* values, std::initializer_list<float> expected, const char* what) {
    int i = 0;
    for (float e : expected) {
        EXPECT_NEAR(values[i], e, 1e-3f) << what << " " << i;
        ++i;
    }
}

TEST_F(ReplayCommands, RecordingConfigAndFrequency) {
    EXPECT_EQ(camera.frequency[0], 4);  // recording is on unless the script says otherwise
    EXPECT_EQ(camera.frequency[1], 4);
    // The first number is the buffer size, the next three are the strides and the fifth is the
    // world value.
    Run({"RPL_CONFIG = 4194304 8 8 4 1", "RPL_FREQUENCY = 2 6"});
    EXPECT_EQ(g_replayRecordConfig.bufferSize, 4194304);
    EXPECT_EQ(g_replayRecordConfig.strides[0], 8);
    EXPECT_EQ(g_replayRecordConfig.strides[1], 8);
    EXPECT_EQ(g_replayRecordConfig.strides[2], 4);
    EXPECT_EQ(g_replayRecordConfig.worldValue, 1);
    EXPECT_EQ(camera.frequency[0], 2);
    EXPECT_EQ(camera.frequency[1], 6);
    Run({"RPL_FREQUENCY = 3"});  // a short line leaves a zero: no recording
    EXPECT_EQ(camera.frequency[0], 3);
    EXPECT_EQ(camera.frequency[1], 0);
}

// Pairs are stored swapped, so 50 70 is kept as 70, 50. The four zoom numbers 1 2 3 4 end up as 4,
// 3, 1, 2. Code that indexes these arrays must use the stored order, not the script's.
TEST_F(ReplayCommands, FieldsOfViewAreStoredInTheirOwnOrder) {
    Run({"RPL_FOVNORMAL = 50 70", "RPL_FOVLARGE = 60 75", "RPL_FOVZOOM = 1 2 3 4", "RPL_FOVCAR = 65"});
    ExpectFloats(camera.fovNormal, {70.0f, 50.0f}, "normal");
    ExpectFloats(camera.fovLarge, {75.0f, 60.0f}, "large");
    ExpectFloats(camera.fovZoom, {4.0f, 3.0f, 1.0f, 2.0f}, "zoom");
    EXPECT_FLOAT_EQ(camera.fovCar, 65.0f);
}

// The expected factor is 0.44694: 100 becomes 44.694 and 50 becomes 22.347. With a tolerance of
// 0.001, the usual 0.44704 would fail. The fifth speed is stored in a field of its own, outside
// the array.
TEST_F(ReplayCommands, HelicopterSpeedsTurnMilesPerHourIntoMetresPerSecond) {
    Run({"RPL_HELICO_SPEEDS = 100 0 0 0 50", "RPL_HELICO_HEIGHT = 30", "RPL_HELICO_FOV = 40"});
    EXPECT_NEAR(camera.helicoSpeeds[0], 44.694f, 1e-3f);
    EXPECT_FLOAT_EQ(camera.helicoSpeeds[1], 0.0f);
    EXPECT_NEAR(camera.helicoSpeed5, 22.347f, 1e-3f);
    EXPECT_FLOAT_EQ(camera.helicoHeight, 30.0f);
    EXPECT_FLOAT_EQ(camera.helicoFov, 40.0f);
}

TEST_F(ReplayCommands, VectorsTakeTheirFourthLaneByKind) {
    // 7 is neither 0 nor 1, so the check can tell a lane that was left alone from one that was
    // written.
    camera.springRate.w = 7.0f;
    Run({"RPL_CAROFFSETPOS = 0 1.5 -4", "RPL_CAROFFSETTRG = 1 2 3", "RPL_HELICO_AIM = 0 1.5 -4",
         "RPL_SPRINGRATE = 8 6 4"});
    // Positions and targets get 1 in the fourth lane, the aim gets 0, and the spring rate keeps
    // what it had.
    ExpectFloats(&camera.carOffsetPosition.x, {0.0f, 1.5f, -4.0f, 1.0f}, "position");
    ExpectFloats(&camera.carOffsetTarget.x, {1.0f, 2.0f, 3.0f, 1.0f}, "target");
    ExpectFloats(&camera.helicoAim.x, {0.0f, 1.5f, -4.0f, 0.0f}, "aim");
    ExpectFloats(&camera.springRate.x, {8.0f, 6.0f, 4.0f, 7.0f}, "spring");
}

TEST_F(ReplayCommands, BuiltInReplayScriptFillsEveryField) {
    ScopedLogCapture capture{*GetConfig().library};
    // The numbers below repeat those in the built-in script, so a change to the script has to be
    // made here as well.
    RunBuiltInScript(GetConfig(), "Replay.ini", {"Replay"});
    EXPECT_TRUE(UnknownCommands(capture.channel).empty());
    EXPECT_FLOAT_EQ(camera.swapLength, 40.0f);
    ExpectFloats(camera.swapTime, {3.0f, 8.0f}, "swap time");
    ExpectFloats(camera.heights, {0.5f, 1.5f, 4.0f}, "heights");
    EXPECT_FLOAT_EQ(camera.width, 6.0f);
    EXPECT_FLOAT_EQ(camera.speedRatio, 0.5f);
    ExpectFloats(camera.carWheelOffset, {0.4f, 0.4f, 0.3f, 0.3f}, "wheel offset");
    ExpectFloats(camera.dofZoom, {5.0f, 40.0f}, "dof zoom");
    ExpectFloats(camera.dofLarge, {10.0f, 120.0f}, "dof large");
    ExpectFloats(camera.dofNormal, {8.0f, 80.0f}, "dof normal");
    ExpectFloats(camera.dofFixed, {6.0f, 60.0f}, "dof fixed");
    // For the spring vectors only three lanes are compared; the fourth is not checked here.
    ExpectFloats(&camera.springMinPosition.x, {-2.0f, 0.5f, -8.0f}, "spring min");
    ExpectFloats(&camera.springMaxPosition.x, {2.0f, 3.0f, -3.0f}, "spring max");
    ExpectFloats(&camera.springDamping.x, {0.8f, 0.8f, 0.8f}, "damping");
    ExpectFloats(&camera.springForceScale.x, {1.0f, 1.0f, 1.0f}, "force scale");
    ExpectFloats(&camera.springForceDeadZone.x, {0.1f, 0.1f, 0.1f}, "dead zone");
    ExpectFloats(&camera.springForceClamping.x, {20.0f, 20.0f, 20.0f}, "clamping");
    EXPECT_FLOAT_EQ(camera.springTimeScale, 1.0f);
    EXPECT_EQ(g_replayRecordConfig.bufferSize, 4194304);
}

}  // namespace

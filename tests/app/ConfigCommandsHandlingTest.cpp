/*
 * Checks the commands that tune vehicle handling, driving globals, player controls and player
 * creation defaults. Handling commands write to whichever record, car or bike, is the current
 * target, so the tests choose the target before running lines and check that the other record
 * stays as it was. A derived fixture writes a physics script to disk and runs the whole startup
 * sequence, where the bike begins as a copy of the car. The last tests run the built-in scripts
 * and compare the two records they produce.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "../support/TestLog.h"
#include "ConfigCommandRunner.h"
#include "app/CCommandLine.h"
#include "data/GSFile.h"
#include "online/GServiceOnline.h"
#include "player/PlayerCreationDefaults.h"
#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/VehicleTuning.h"
#include "vehicle/PlayerControls.h"

namespace {

// Uses its own GSConfig, but the handling, driving and creation records are still global, so SetUp
// resets them. The target is put back to the car as well, because a test may have left it on the
// bike and later commands would then write there.
class ConfigHandling : public ::testing::Test {
protected:
    void SetUp() override {
        HandlingTuning& tuning = GetHandlingTuning();
        tuning.car = VehicleTuning{};
        tuning.bike = VehicleTuning{};
        tuning.TargetCar();
        GetDrivingGlobals() = DrivingGlobals{};
        GetPlayerCreationDefaults() = PlayerCreationDefaults{};
    }
    void TearDown() override {
        GetHandlingTuning().TargetCar();
        GetPlayerCreationDefaults() = PlayerCreationDefaults{};
    }

    VehicleTuning& Car() { return GetHandlingTuning().car; }

    GSConfig config;
    // Must be declared after config: it is built from config's library, and members are destroyed
    // in reverse order, so the capture ends while that library still exists.
    ScopedLogCapture capture{*config.library};
};

// The value is a function, not a number, because it has to be read after the line has run. A
// command that writes two places appears in two rows with the same line, one for each place.
struct ValueCase {
    const char* line;
    std::function<float()> value;
    float expected;
};

TEST_F(ConfigHandling, ValuesLandInTheCarRecordAndTheDrivingGlobals) {
    VehicleTuning& car = Car();
    DrivingGlobals& globals = GetDrivingGlobals();
    // The lambdas capture the two records by reference, so they see whatever the loop below stores
    // in them.
    const ValueCase cases[] = {
        {"GRAVITYCOEF = 1.5", [&] { return car.gravityCoef; }, 1.5f},
        {"MASSCOEF = 2", [&] { return car.massCoef; }, 2.0f},
        {"INERTIACOEF = 0.25", [&] { return car.inertiaCoef; }, 0.25f},
        {"CGHEIGHTCOEF = 1.25", [&] { return car.cgHeightCoef; }, 1.25f},
        {"REBOUNDCOEF = 3", [&] { return car.reboundCoef; }, 3.0f},
        {"TORQUEINERTIAUP = 0.5", [&] { return car.torqueInertiaUp; }, 0.5f},
        {"TORQUEINERTIADOWN = 0.75", [&] { return car.torqueInertiaDown; }, 0.75f},
        {"ENGINEBRAKEPOWER = 4", [&] { return car.engineBrakePower; }, 4.0f},
        {"REDLINEPURCENT = 0.9", [&] { return car.redlinePercent; }, 0.9f},
        {"FRONTFRICTIONCOEF = 1.5", [&] { return car.front.friction; }, 1.5f},
        {"REARFRICTIONCOEF = 1.25", [&] { return car.rear.friction; }, 1.25f},
        {"FRONTLATERALFRICTIONCOEF = 0.5", [&] { return car.front.lateralFriction; }, 0.5f},
        {"REARLATERALFRICTIONCOEF = 0.25", [&] { return car.rear.lateralFriction; }, 0.25f},
        {"FRONTLNGBRAKEFRICTIONCOEF = 2", [&] { return car.front.lngBrakeFriction; }, 2.0f},
        {"REARLNGBRAKEFRICTIONCOEF = 3", [&] { return car.rear.lngBrakeFriction; }, 3.0f},
        {"FRONTLATBRAKEFRICTIONCOEFSLOW = 0.8", [&] { return car.front.latBrakeCoefSlow; }, 0.8f},
        {"REARLATBRAKEFRICTIONCOEFSLOW = 0.7", [&] { return car.rear.latBrakeCoefSlow; }, 0.7f},
        {"FRONTLATBRAKEFRICTIONCOEFFAST = 0.6", [&] { return car.front.latBrakeCoefFast; }, 0.6f},
        {"REARLATBRAKEFRICTIONCOEFFAST = 0.5", [&] { return car.rear.latBrakeCoefFast; }, 0.5f},
        {"RESISTIVECOEF = 0.5 0.25", [&] { return car.front.resistive; }, 0.5f},
        {"RESISTIVECOEF = 0.5 0.25", [&] { return car.rear.resistive; }, 0.25f},
        {"RESISTIVELATERALCOEF = 1 2", [&] { return car.front.resistiveLateral; }, 1.0f},
        {"RESISTIVELATERALCOEF = 1 2", [&] { return car.rear.resistiveLateral; }, 2.0f},
        {"WHEELMAXSLIPRATIO = 5 6", [&] { return car.front.maxSlipRatio; }, 5.0f},
        {"WHEELMAXSLIPRATIO = 5 6", [&] { return car.rear.maxSlipRatio; }, 6.0f},
        {"WHEELMAXSLIPANGLE = 7 8", [&] { return car.front.maxSlipAngle; }, 7.0f},
        {"WHEELMAXSLIPANGLE = 7 8", [&] { return car.rear.maxSlipAngle; }, 8.0f},
        {"SLIPRATIOSTARTLOOSELATERAL = 0.5 0.75", [&] { return car.front.slipRatioStartLooseLateral; }, 0.5f},
        {"SLIPRATIOSTARTLOOSELATERAL = 0.5 0.75", [&] { return car.rear.slipRatioStartLooseLateral; }, 0.75f},
        {"MAXLATERALLOSS = 0.1 0.2", [&] { return car.front.maxLateralLoss; }, 0.1f},
        {"MAXLATERALLOSS = 0.1 0.2", [&] { return car.rear.maxLateralLoss; }, 0.2f},
        // Speeds are written in km/h and kept in m/s, the same for both axles.
        {"LATBRAKEFRICTIONSPEEDSLOW = 36", [&] { return car.front.latBrakeSpeedSlow; }, 10.0f},
        {"LATBRAKEFRICTIONSPEEDSLOW = 36", [&] { return car.rear.latBrakeSpeedSlow; }, 10.0f},
        {"LATBRAKEFRICTIONSPEEDFAST = 72", [&] { return car.front.latBrakeSpeedFast; }, 20.0f},
        {"LATBRAKEFRICTIONSPEEDFAST = 72", [&] { return car.rear.latBrakeSpeedFast; }, 20.0f},
        {"SPRINGCOEF = 1.5 2.5", [&] { return car.springCoef; }, 1.5f},
        {"SPRINGCOEF = 1.5 2.5", [&] { return globals.springGlobal; }, 2.5f},
        {"TORQUEPURCENTTOCONTACT = 0.75", [&] { return globals.torquePercentToContact; }, 0.75f},
        {"IGNITIONFADETIME = 1.5", [&] { return globals.ignitionFadeTime; }, 1.5f},
        {"SHIFTTIMEMANUAL = 0.3 0.2", [&] { return globals.shiftTimeManual[0]; }, 0.3f},
        {"SHIFTTIMEMANUAL = 0.3 0.2", [&] { return globals.shiftTimeManual[1]; }, 0.2f},
        {"SHIFTTIMESEQUENTIAL = 0.15 0.1", [&] { return globals.shiftTimeSequential[0]; }, 0.15f},
        {"SHIFTTIMESEQUENTIAL = 0.15 0.1", [&] { return globals.shiftTimeSequential[1]; }, 0.1f},
        {"SHIFT2NDTO1ST = 0.5", [&] { return globals.shift2ndTo1st; }, 0.5f},
        // A missing argument reads as 0.
        {"RESISTIVECOEF = 0.5", [&] { return car.rear.resistive; }, 0.0f},
    };
    // Speeds come out divided by 3.6: 36 km/h becomes 10 m/s and 72 km/h becomes 20 m/s.
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.line);
        // Assigning into the existing records keeps the lambdas' references valid and removes what
        // the previous row wrote, so a value cannot pass because of an earlier line.
        car = VehicleTuning{};
        globals = DrivingGlobals{};
        RunConfigLines(config, {c.line});
        EXPECT_FLOAT_EQ(c.value(), c.expected);
    }
    // The capture has been open since the fixture was built, so this one check covers the lines of
    // the whole table.
    EXPECT_FALSE(capture.channel.Contains("Command unknown"));
    EXPECT_EQ(GetHandlingTuning().bike.massCoef, VehicleTuning{}.massCoef);  // never the target
}

TEST_F(ConfigHandling, CommandsWriteTheRecordThatIsTheTarget) {
    // From here on the same commands must change the bike. The car is then compared with a fresh
    // VehicleTuning to show that it kept its defaults.
    GetHandlingTuning().TargetBike();
    RunConfigLines(config, {"MASSCOEF = 3", "FRONTFRICTIONCOEF = 2", "USESTEERCONTROL = 1"});
    EXPECT_EQ(GetHandlingTuning().bike.massCoef, 3.0f);
    EXPECT_EQ(GetHandlingTuning().bike.front.friction, 2.0f);
    EXPECT_EQ(GetHandlingTuning().bike.useSteerControl, 1);
    EXPECT_EQ(Car().massCoef, VehicleTuning{}.massCoef);
    EXPECT_EQ(Car().useSteerControl, 0);
}

TEST_F(ConfigHandling, UseSteerControlIsAFlag) {
    // The number is reduced to a flag: 7 is stored as 1, not as 7.
    RunConfigLines(config, {"USESTEERCONTROL = 7"});
    EXPECT_EQ(Car().useSteerControl, 1);
    RunConfigLines(config, {"USESTEERCONTROL = 0"});
    EXPECT_EQ(Car().useSteerControl, 0);
}

TEST_F(ConfigHandling, UseAutomaticSetsTheFirstPlayersGearbox) {
    RunConfigLines(config, {"USEAUTOMATIC = 1"});  // no controls records yet: refused, logged
    EXPECT_TRUE(capture.channel.Contains("USEAUTOMATIC: no local player yet"));

    // The controls records do not exist until this call. Two are created so that the test can tell
    // the first player from the others.
    ASSERT_TRUE(config.CreatePlayerControls(2));
    // Given a known value so that the check after "USEAUTOMATIC = 3" proves that the second player
    // was left alone. The 3 itself is stored as 1.
    config.settings.controls[1].automaticGearbox = 0;
    RunConfigLines(config, {"USEAUTOMATIC = 3"});
    EXPECT_EQ(config.settings.controls[0].automaticGearbox, 1);
    EXPECT_EQ(config.settings.controls[1].automaticGearbox, 0);
    RunConfigLines(config, {"USEAUTOMATIC = 0"});
    EXPECT_EQ(config.settings.controls[0].automaticGearbox, 0);
}

// The equals sign counts as an argument here too: the sensitivity needs exactly two and the seat
// position exactly three. "DEFAULTSENSITIVITY 8" therefore has one too few, and a line with a
// wrong count leaves the defaults at 0.
TEST_F(ConfigHandling, PlayerDefaultsNeedTheirExactArgumentCount) {
    struct Case {
        const char* line;
        float sensitivity;
        float seat0;
        float seat1;
    };
    const Case cases[] = {
        {"DEFAULTSENSITIVITY = 8", 8.0f, 0.0f, 0.0f},
        {"DEFAULTSENSITIVITY = 8.75", 8.0f, 0.0f, 0.0f},  // the integer value
        {"DEFAULTSENSITIVITY 8", 0.0f, 0.0f, 0.0f},
        {"DEFAULTSENSITIVITY = 8 9", 0.0f, 0.0f, 0.0f},
        {"DEFAULTSEATPOSITION = 1.5 2.5", 0.0f, 2.5f, 1.5f},  // stored the other way round
        {"DEFAULTSEATPOSITION = 1.5", 0.0f, 0.0f, 0.0f},
        {"DEFAULTSEATPOSITION = 1.5 2.5 3.5", 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        PlayerCreationDefaults& defaults = GetPlayerCreationDefaults();
        // Cleared for each row, so a refused line is seen to keep 0 and not the value of the row
        // before.
        defaults = PlayerCreationDefaults{};
        RunConfigLines(config, {c.line});
        EXPECT_EQ(defaults.defaultSensitivity, c.sensitivity);
        EXPECT_EQ(defaults.defaultSeatPosition[0], c.seat0);
        EXPECT_EQ(defaults.defaultSeatPosition[1], c.seat1);
    }
}

// The physics runner: "Car" tunes the car, the motorbike starts as a copy without the car's named
// electronic parameters and "Bike" tunes it; afterwards the car is the target again.
class ConfigPhysicsRunner : public ConfigHandling {
protected:
    // The base SetUp comes first, so the tuning records are clean before any script can run. The
    // rest gives a test its own folder, starts the file service and saves the global server host.
    void SetUp() override {
        ConfigHandling::SetUp();
        // Named after the running test, so tests of this fixture do not find one another's
        // scripts.
        dir = std::string("config_handling_test/") +
              testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        // Removes what an interrupted earlier run may have left; a stale script would change the
        // results.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        GSFileHooks hooks;
        // The data root is set before Init, so the file service starts with the test folder in
        // place of the game's data.
        hooks.dataRoot = [] { return "config_handling_test/"; };
        GSFile::SetHooks(hooks);
        ASSERT_TRUE(GetFileService().Init(nullptr));
        // The command line is global and the test overwrites its host, so the full buffer is kept
        // for TearDown to restore.
        memcpy(savedHost, g_commandLine->serverHost, sizeof savedHost);
    }
    void TearDown() override {
        memcpy(g_commandLine->serverHost, savedHost, sizeof savedHost);
        // Loads still in flight have to finish before the service is ended, and the hooks are put
        // back only once it has stopped using them. The config is ended after that, and the base
        // class then resets the target.
        GetFileService().WaitPendingLoads();
        GetFileService().Term();
        GSFile::SetHooks(GSFileHooks{});
        config.Term();
        ConfigHandling::TearDown();
    }

    std::string dir;
    char savedHost[kServerHostSize] = {};
    // The strings own the text that pointers refers to. Both are members so that they outlive the
    // test body and are still there when TearDown ends the config. Do not change words once
    // pointers has been filled, as that can leave the pointers dangling.
    std::vector<std::string> words;
    std::vector<const char*> pointers;
};

TEST_F(ConfigPhysicsRunner, BikeStartsFromTheCarAndTheOrbHostReachesTheOnlineSettings) {
    // Binary mode keeps the written line ends as they are; in text mode Windows would turn each
    // "\r\n" into "\r\r\n".
    std::ofstream(dir + "physics.ini", std::ios::binary)
        << "[Car]\r\nMASSCOEF = 2\r\nGRAVITYCOEF = 3\r\nELECTRONICPARAMS = Sport\r\n"
           "ELECTRONICPARAMSVALUE ESP = 0.5\r\n"
           "[Bike]\r\nMASSCOEF = 5\r\nELECTRONICPARAMSVALUE LEAN = 6\r\n";
    // This file is not created. Naming it for the audio, game, device and replay scripts leaves
    // the physics script as the one file with content.
    const std::string missing = dir + "missing.ini";
    words = {"", "-physics", dir + "physics.ini", "-audio", missing, "-game", missing,
             "-device", missing, "-replay", missing};
    // Runs after the list is complete, because adding strings later could move them and invalidate
    // the pointers taken here.
    for (const std::string& w : words) {
        pointers.push_back(w.c_str());
    }
    GSConfigStartup startup;
    startup.wordCount = static_cast<int32_t>(pointers.size());
    startup.words = pointers.data();
    config.SetStartup(startup);
    // Set before the scripts run, because the checks below expect the run to carry this host over
    // to the online endpoints and to log it.
    snprintf(g_commandLine->serverHost, kServerHostSize, "orb.example");
    GetHandlingTuning().TargetBike();  // left over: the runner starts with the car

    config.RunGameScripts();

    const VehicleTuning& car = GetHandlingTuning().car;
    const VehicleTuning& bike = GetHandlingTuning().bike;
    EXPECT_EQ(car.massCoef, 2.0f);
    EXPECT_EQ(car.gravityCoef, 3.0f);
    EXPECT_STREQ(car.electronicParamNames[0], "ESP");
    EXPECT_EQ(car.electronicParamValues[0], 0.5f);
    // A used name slot is followed by an empty one: "ESP" is the single parameter the car section
    // sets.
    EXPECT_STREQ(car.electronicParamNames[1], "");
    EXPECT_EQ(bike.massCoef, 5.0f);
    EXPECT_EQ(bike.gravityCoef, 3.0f);  // set for the car only
    // The bike section does not set this text, so "Sport" shows that it was copied from the car
    // along with gravityCoef.
    EXPECT_STREQ(bike.electronicParams, "Sport");
    // The named parameters are left out of the copy. Had "ESP" come along, it would hold slot 0
    // and "LEAN" would be in slot 1.
    EXPECT_STREQ(bike.electronicParamNames[0], "LEAN");
    EXPECT_EQ(bike.electronicParamValues[0], 6.0f);
    EXPECT_STREQ(bike.electronicParamNames[1], "");
    EXPECT_EQ(bike.electronicParamValues[1], 0.0f);
    // The test began with the bike as target and the runner ended with its section, so this shows
    // that the runner itself switches back to the car.
    EXPECT_FALSE(GetHandlingTuning().IsBikeTarget());
    EXPECT_STREQ(GetOnlineService().endpoints.orbHost, "orb.example");
    // The test sets just the host; the port comes from elsewhere in the configuration and must
    // still be 9000 after the run.
    EXPECT_EQ(GetOnlineService().endpoints.orbPort, 9000);
    EXPECT_TRUE(capture.channel.Contains("Set ORB = orb.example [ 9000 ]"));
}

// Every command of the built-in physics script and of the built-in game script's player and online
// sections is known.
TEST_F(ConfigHandling, BuiltInScriptsUseNoUnknownCommand) {
    RunBuiltInScript(config, "Physics.ini", {"Car", "Bike"});
    RunBuiltInScript(config, "GamePC.ini", {"CarStateConfig", "Online"});
    // Comparing with an empty list, and not just testing for emptiness, makes a failure print the
    // unknown words.
    EXPECT_EQ(UnknownCommands(capture.channel), std::vector<std::string>{});
    // An empty list would also result if the sections had run nothing, so one value from each
    // script is looked at as well.
    EXPECT_NE(GetHandlingTuning().car.front.friction, 0.0f);
    EXPECT_STRNE(GetPlayerCreationDefaults().defaultHouse, "");
}

// The built-in script's "Bike" section changes only what differs: every other value is the car's,
// including the ones neither section writes.
TEST_F(ConfigHandling, BuiltInBikeKeepsTheCarValuesItDoesNotRepeat) {
    GetHandlingTuning().car.front.friction = 9.0f;  // dirt the blocks: the runner starts from the car
    // Repeats the runner's steps by hand, and their order matters: the car section has to finish
    // before the copy so that its values are taken along, and the bike section has to come after
    // the copy or it would be overwritten.
    RunBuiltInScript(config, "Physics.ini", {"Car"});
    GetHandlingTuning().CopyCarOverBike();
    GetHandlingTuning().TargetBike();
    RunBuiltInScript(config, "Physics.ini", {"Bike"});
    GetHandlingTuning().TargetCar();
    const VehicleTuning& car = GetHandlingTuning().car;
    const VehicleTuning& bike = GetHandlingTuning().bike;
    // Shows that the bike section did write to the bike. Without this, the equal values below
    // could simply mean that it changed nothing.
    EXPECT_NE(bike.inertiaCoef, car.inertiaCoef);  // repeated in "Bike"
    EXPECT_EQ(bike.front.friction, car.front.friction);
    EXPECT_EQ(bike.engineBrakePower, car.engineBrakePower);
    EXPECT_EQ(bike.steering[kSteeringSpeed].value[1], car.steering[kSteeringSpeed].value[1]);
    EXPECT_EQ(bike.pullDownHeightSpan, 1.5f);  // no command: the default stays
    EXPECT_EQ(bike.value36, 1.0f);
    EXPECT_STREQ(bike.electronicParams, car.electronicParams);
}

}  // namespace

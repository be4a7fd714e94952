/*
 * Runs handling command lines and checks the numbers and names they leave in the car's
 * VehicleTuning record and in the global DrivingGlobals. The fixture renews the records and
 * targets the car before each test, since both are shared by all tests. A table pairs a command
 * line with the address it writes to and the values expected there, which brings out unit
 * conversions, reordering and repeated values. Separate tests cover the shared curve speeds, the
 * ten named parameter slots and the copy of the car over the bike.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "ConfigCommandRunner.h"
#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/VehicleTuning.h"

namespace {

class ConfigSteering : public ::testing::Test {
protected:
    void SetUp() override {
        GetHandlingTuning().car = VehicleTuning{};
        GetHandlingTuning().bike = VehicleTuning{};
        GetHandlingTuning().TargetCar();
        GetDrivingGlobals() = DrivingGlobals{};
    }
    // SetUp renews the records, so only the choice of vehicle is put back here.
    void TearDown() override { GetHandlingTuning().TargetCar(); }

    VehicleTuning& Car() { return GetHandlingTuning().car; }

    GSConfig config;
    ScopedLogCapture capture{*config.library};
};

// The pointer carries no length, so count must stay within the array it points into.
std::vector<float> Values(const float* values, int count) { return std::vector<float>(values, values + count); }

struct ArrayCase {
    const char* line;
    // Points into a record that lives throughout the test. It stays valid between rows because the
    // records are assigned to, not replaced.
    const float* values;  // where the command writes
    std::vector<float> expected;
};

TEST_F(ConfigSteering, ValuesLandInTheCarRecordAndTheDrivingGlobals) {
    VehicleTuning& car = Car();
    DrivingGlobals& globals = GetDrivingGlobals();
    // Speeds in km/h are divided by 3.6, so 36, 72 and 144 become 10, 20 and 40 m/s.
    // STEERINGHELPSTRAIGHT fills slots 2 and 3 and leaves 1.25 and -0.5 before them. AEROSPEEDS
    // stores squares, so -4 becomes 16. AEROWIDTH puts its first argument last, SENSITIVTY fills
    // slots 3 and 5, and LEAN_CURVE_RANGE writes one argument twice. TCSTRAIGHTTRIGGER repeats its
    // three speeds in three rows.
    const ArrayCase cases[] = {
        {"STEERINGHELPSTRAIGHT = 0.5 0.25", car.straightHelp, {1.25f, -0.5f, 0.5f, 0.25f}},
        {"STEERINGHELPTURN = 0.75 0.5", car.turnHelp, {0.75f, 0.5f}},
        {"STEERINGLIMIT = 1 0.5 0.25", car.steering[kSteeringLimit].value, {1.0f, 0.5f, 0.25f}},
        {"STEERINGSPEED = 3 2 1.5", car.steering[kSteeringSpeed].value, {3.0f, 2.0f, 1.5f}},
        {"STEERINGCENTERSPEED = 4 3 2.5", car.steering[kSteeringCenterSpeed].value, {4.0f, 3.0f, 2.5f}},
        {"STEERINGSTRAIGHTSPEED = 2 1.5 1", car.steering[kSteeringStraightSpeed].value, {2.0f, 1.5f, 1.0f}},
        {"STEERINGCOUNTERSPEED = 5 4 3", car.steering[kSteeringCounterSpeed].value, {5.0f, 4.0f, 3.0f}},
        // The first three ABS speeds are km/h, the fourth and fifth are kept as written.
        {"ACTIVEABSSPEED = 36 72 144 4 5", car.absSpeed, {10.0f, 20.0f, 40.0f}},
        {"ACTIVEABSSPEED = 36 72 144 4 5", car.absExtraSpeed, {4.0f, 5.0f}},
        {"ACTIVEABSVALUE = 0.9 0.8 0.7 0.6 0.5", car.absValue, {0.9f, 0.8f, 0.7f}},
        {"ACTIVEABSVALUE = 0.9 0.8 0.7 0.6 0.5", car.absExtraValue, {0.6f, 0.5f}},
        {"ELECTRONICPOWERCOEF = 1 2 3 4 5 6", car.electronicPower[0], {1.0f, 2.0f}},
        {"ELECTRONICPOWERCOEF = 1 2 3 4 5 6", car.electronicPower[1], {3.0f, 4.0f}},
        {"ELECTRONICPOWERCOEF = 1 2 3 4 5 6", car.electronicPower[2], {5.0f, 6.0f}},
        {"ACTIVETCTRIGGER = 0.2 0.3 0.4", car.tcTrigger, {0.2f, 0.3f, 0.4f}},
        {"ACTIVETCVALUE = 0.8 0.6 0.5", car.tcValue, {0.8f, 0.6f, 0.5f}},
        {"TCSTRAIGHTVALUE = 0.9 0.7 0.5", car.tcStraightValue, {0.9f, 0.7f, 0.5f}},
        {"TCSTRAIGHTTRIGGER = 36 72 144", car.tcStraightTrigger[0], {10.0f, 20.0f, 40.0f}},
        {"TCSTRAIGHTTRIGGER = 36 72 144", car.tcStraightTrigger[1], {10.0f, 20.0f, 40.0f}},
        {"TCSTRAIGHTTRIGGER = 36 72 144", car.tcStraightTrigger[2], {10.0f, 20.0f, 40.0f}},
        {"AEROSPEEDS = 3 -4", car.aeroSpeedSquared, {9.0f, 16.0f}},
        {"AEROLENGTH = 5 50", car.aeroLength, {5.0f, 50.0f}},
        {"AEROWIDTH = 20 7.5 35", car.aeroWidth, {7.5f, 35.0f, 20.0f}},
        {"AERODENSITY = 1.25 0.75", &car.aeroDensity, {1.25f}},
        {"AERODENSITY = 1.25 0.75", &car.aeroDensity2, {0.75f}},
        {"SENSITIVTY = 2 3", globals.sensitivity, {0.0f, 0.5f, 1.0f, 2.0f, 1.0f, 3.0f}},
        {"LEAN_SPEED_RANGE = 36 72 144", globals.leanSpeed, {10.0f, 20.0f, 40.0f}},
        {"LEAN_SPEED_VAL = 0.2 0.6 1 1.5", globals.leanValue, {0.2f, 0.6f, 1.0f, 1.5f}},
        {"LEAN_CURVE_RANGE = 0.7", globals.leanCurveRange, {0.7f, 0.7f}},
        {"LEAN_CURVE_VAL = 0.5 1", globals.leanCurveValue, {0.5f, 1.0f}},
        {"LEAN_HEAD = 0.3 0.5", globals.leanHead, {0.3f, 0.5f}},
    };
    for (const ArrayCase& c : cases) {
        SCOPED_TRACE(c.line);
        // Both records start afresh for each row, so slots the command leaves alone show their
        // defaults and no earlier row can supply a value.
        car = VehicleTuning{};
        globals = DrivingGlobals{};
        RunConfigLines(config, {c.line});
        // Only as many values are read as the row lists, so a row may check just the start of an
        // array.
        const std::vector<float> got = Values(c.values, static_cast<int>(c.expected.size()));
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_FLOAT_EQ(got[i], c.expected[i]) << "value " << i;
        }
    }
    EXPECT_FALSE(capture.channel.Contains("Command unknown"));
}

// One command moves the three breakpoints of every curve; the curves' own values stay.
TEST_F(ConfigSteering, FilterSpeedsGoToAllFiveCurves) {
    // The limits are set first, so that the filter speeds get a chance to overwrite them.
    RunConfigLines(config, {"STEERINGLIMIT = 1 2 3", "STEERINGFILTERSPEED = 36 72 144"});
    for (const SteeringCurve& curve : Car().steering) {
        EXPECT_FLOAT_EQ(curve.speed[0], 10.0f);
        EXPECT_FLOAT_EQ(curve.speed[1], 20.0f);
        EXPECT_FLOAT_EQ(curve.speed[2], 40.0f);
    }
    EXPECT_EQ(Values(Car().steering[kSteeringLimit].value, 3), (std::vector<float>{1.0f, 2.0f, 3.0f}));
    // This curve was given no values, so zeros show that the speeds went to the breakpoints only.
    EXPECT_EQ(Values(Car().steering[kSteeringSpeed].value, 3), (std::vector<float>{0.0f, 0.0f, 0.0f}));
}

TEST_F(ConfigSteering, ElectronicParametersFillTenSlotsAndCutNamesTo31Characters) {
    const std::string longName(40, 'N');
    RunConfigLines(config, {"ELECTRONICPARAMS = " + longName});
    EXPECT_EQ(std::string(Car().electronicParams), std::string(31, 'N'));

    std::vector<std::string> lines;
    // Eleven names for ten slots. Values start at 1, so a slot that was never written, holding 0,
    // cannot pass.
    for (int i = 0; i < 11; ++i) {
        lines.push_back("ELECTRONICPARAMSVALUE P" + std::to_string(i) + " = " + std::to_string(i + 1));
    }
    // The long name takes slot 3 with value 4, which keeps the i + 1 pattern checked below.
    lines[3] = "ELECTRONICPARAMSVALUE " + longName + " = 4";
    RunConfigLines(config, lines);
    for (int i = 0; i < kElectronicParamCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::string(Car().electronicParamNames[i]),
                  i == 3 ? std::string(31, 'N') : "P" + std::to_string(i));
        EXPECT_EQ(Car().electronicParamValues[i], static_cast<float>(i + 1));
    }
    // The eleventh changed nothing: a slot emptied since takes the next one.
    Car().electronicParamNames[5][0] = '\0';
    // Slot 5 is the only free one, so LATE must land there. Had P10 been kept for later, it would
    // have been in the way.
    RunConfigLines(config, {"ELECTRONICPARAMSVALUE LATE = 42"});
    EXPECT_STREQ(Car().electronicParamNames[5], "LATE");
    EXPECT_EQ(Car().electronicParamValues[5], 42.0f);
}

TEST_F(ConfigSteering, CopyOverTheBikeEmptiesOnlyTheNamedParameters) {
    HandlingTuning& tuning = GetHandlingTuning();
    RunConfigLines(config, {"ELECTRONICPARAMS = Sport", "ELECTRONICPARAMSVALUE ESP = 0.5", "AEROLENGTH = 5 6"});
    // A leftover in the bike's last slot, which the copy must bring to 0.
    tuning.bike.electronicParamValues[9] = 7.0f;
    tuning.CopyCarOverBike();
    EXPECT_STREQ(tuning.bike.electronicParams, "Sport");
    EXPECT_EQ(tuning.bike.aeroLength[1], 6.0f);
    for (int i = 0; i < kElectronicParamCount; ++i) {
        // The car has ESP with 0.5 in slot 0, so an empty name and 0 here show that the named
        // parameters are cleared and not copied, while electronicParams and the aero lengths are.
        EXPECT_STREQ(tuning.bike.electronicParamNames[i], "");
        EXPECT_EQ(tuning.bike.electronicParamValues[i], 0.0f);
    }
    EXPECT_STREQ(tuning.car.electronicParamNames[0], "ESP");
}

}  // namespace

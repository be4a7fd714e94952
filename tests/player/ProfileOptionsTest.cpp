// The profile options: the defaults of a full reset, the language and its units, the options movie's
// switches, gamma and the driving options the player's vehicle takes.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "frame/GameModeNames.h"
#include "player/GSDevice.h"
#include "player/GServicePlayerData.h"
#include "qvPhysVehicle/qvPhysVehicle.h"

namespace {

// The hooks' two-way board. A test sets system, mode and optionsShown to choose what the hooks
// answer, while variables and gamma collect what the service sends out, in call order. It is
// reached through the global g_seen because the hook lambdas capture nothing.
struct Seen {
    std::vector<std::pair<std::string, int32_t>> variables;
    std::vector<int32_t> gamma;
    const char* system = "us";
    int32_t mode = 1;
    bool optionsShown = true;
};
Seen g_seen;

class ProfileOptions : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh value drops the calls recorded by the test before and puts the answers back to
        // "us", mode 1 and a shown movie.
        g_seen = Seen{};
        GPlayerDataHooks hooks;
        hooks.setOptionsVariable = [](const char* name, int32_t value) {
            // A movie that is not shown takes no value: nothing is recorded and the hook answers
            // false, which lets a test check that a setter stores its option anyway.
            if (g_seen.optionsShown) {
                g_seen.variables.emplace_back(name, value);
            }
            return g_seen.optionsShown;
        };
        hooks.setGamma = [](int32_t level) { g_seen.gamma.push_back(level); };
        hooks.systemLanguage = [] { return g_seen.system; };
        hooks.currentMode = [] { return g_seen.mode; };
        hooks.seatHeight = [] { return 0.25f; };
        hooks.seatPosition = [] { return -0.5f; };
        // The hooks belong to the class, not to one service, and go in before the service is
        // built, so a hook call made during construction would already reach g_seen.
        GServicePlayerData::SetHooks(hooks);
        service = std::make_unique<GServicePlayerData>();
    }
    void TearDown() override {
        // The hooks and the device service outlive the fixture, so both are put back here;
        // otherwise an inverted force or a lambda reading g_seen would carry over into the next
        // test. The service member is destroyed only after this runs, when the hooks are already
        // empty.
        GServicePlayerData::SetHooks({});
        GetDeviceService().invertForce = false;
    }
    std::unique_ptr<GServicePlayerData> service;
};

// One row for one option. The reader turns its field into a double so that integers, floats and
// texts fit the same table; a text is judged by its first character, where 0 means empty.
struct DefaultCase {
    const char* field;
    std::function<double(const GPlayerOptions&)> read;
    double expected;
};

TEST_F(ProfileOptions, AFullResetGivesEveryDefault) {
    GPlayerOptions& o = service->options;
    // The options are filled with 0x5A bytes first, so a field that the reset skips holds rubbish
    // and cannot pass by already having its default. The fill covers the bytes before keyMap and
    // those from onlineOptions to the end; keyMap itself is not overwritten with raw bytes.
    memset(static_cast<void*>(&o), 0x5A, offsetof(GPlayerOptions, keyMap));
    memset(reinterpret_cast<uint8_t*>(&o) + offsetof(GPlayerOptions, onlineOptions), 0x5A,
           sizeof(GPlayerOptions) - offsetof(GPlayerOptions, onlineOptions));
    // With false as the first argument the hooks are not consulted for these fields: the language
    // ends up empty and the seat at 0.0, although the hooks would answer "us", 0.25 and -0.5. The
    // second argument asks for the full reset.
    service->ResetOptions(false, true);
    const std::vector<DefaultCase> cases = {
        {"language", [](const GPlayerOptions& x) { return double(x.language[0]); }, 0},
        {"units", [](const GPlayerOptions& x) { return double(x.units); }, 0},
        {"display option 1", [](const GPlayerOptions& x) { return double(x.displayOption1); }, 1},
        {"display option 4", [](const GPlayerOptions& x) { return double(x.displayOption4); }, 1},
        {"display option 2", [](const GPlayerOptions& x) { return double(x.displayOption2); }, 1},
        {"GPS rotation", [](const GPlayerOptions& x) { return double(x.gpsRotation); }, 1},
        {"help system", [](const GPlayerOptions& x) { return double(x.helpSystem); }, 0},
        {"gamma", [](const GPlayerOptions& x) { return double(x.gamma); }, 0.5},
        {"radial blur", [](const GPlayerOptions& x) { return double(x.radialBlur); }, 0.5},
        {"shake camera", [](const GPlayerOptions& x) { return double(x.shakeCamera); }, 0.0},
        {"subtitles", [](const GPlayerOptions& x) { return double(x.subtitles); }, 0},
        {"gearbox", [](const GPlayerOptions& x) { return double(x.gearbox); }, 1},
        {"pad sensitivity", [](const GPlayerOptions& x) { return double(x.padSensitivity); }, double(7.0f / 15.0f)},
        {"bar sensitivity", [](const GPlayerOptions& x) { return double(x.barSensitivity); }, 0.5},
        {"mouse sensitivity", [](const GPlayerOptions& x) { return double(x.mouseSensitivity); }, 0.5},
        {"quiver sensitivity", [](const GPlayerOptions& x) { return double(x.quiverSensitivity); }, 0.5},
        {"option word 1", [](const GPlayerOptions& x) { return double(x.optionWord1); }, 1},
        {"option word 2", [](const GPlayerOptions& x) { return double(x.optionWord2); }, 0},
        {"stake on", [](const GPlayerOptions& x) { return double(x.stakeOn); }, 0},
        {"stake value", [](const GPlayerOptions& x) { return double(x.stakeValue); }, 1000},
        {"wheel", [](const GPlayerOptions& x) { return double(x.wheel); }, 0},
        {"linearity", [](const GPlayerOptions& x) { return double(x.linearity); }, 0.5},
        {"mouse invert", [](const GPlayerOptions& x) { return double(x.mouseInvert); }, 0},
        {"automatic clutch", [](const GPlayerOptions& x) { return double(x.autoClutch); }, 1},
        {"H shifter", [](const GPlayerOptions& x) { return double(x.hShifter); }, 0},
        {"head tracking", [](const GPlayerOptions& x) { return double(x.headTracking); }, 0},
        {"force-feedback invert", [](const GPlayerOptions& x) { return double(x.ffbInvert); }, 0},
        {"seat height", [](const GPlayerOptions& x) { return double(x.seatHeight); }, 0.0},
        {"seat position", [](const GPlayerOptions& x) { return double(x.seatPosition); }, 0.0},
        {"radio station", [](const GPlayerOptions& x) { return double(x.radioStation); }, 0},
        {"pad configuration", [](const GPlayerOptions& x) { return double(x.padConfig); }, 1},
        {"profile byte A", [](const GPlayerOptions& x) { return double(x.profileByteA); }, 0},
        {"profile byte B", [](const GPlayerOptions& x) { return double(x.profileByteB); }, 0},
        {"identity text 1", [](const GPlayerOptions& x) { return double(x.nickname[0]); }, 0},
        {"identity text 2", [](const GPlayerOptions& x) { return double(x.email[0]); }, 0},
        {"identity text 3", [](const GPlayerOptions& x) { return double(x.password[0]); }, 0},
        {"online options", [](const GPlayerOptions& x) {
             // Folds the bytes into one decimal number so that a single expected value covers them
             // all. The bytes 1, 1, 0, 1, 1, 1, 1, 1, 1 give 1, 11, 110, 1101 and so on up to
             // 110111111.
             double code = 0;
             for (uint8_t b : x.onlineOptions) {
                 code = code * 10 + b;
             }
             return code;
         }, 110111111},
        {"display words 1 to 3", [](const GPlayerOptions& x) { return double(x.displayWords[0] | x.displayWords[1] | x.displayWords[2]); }, 0},
        {"display word 4", [](const GPlayerOptions& x) { return double(x.displayWord4); }, 0},
        {"display flag", [](const GPlayerOptions& x) { return double(x.displayFlag); }, 0},
        {"display word 5", [](const GPlayerOptions& x) { return double(x.displayWord5); }, 0},
        {"display word 6", [](const GPlayerOptions& x) { return double(x.displayWord6); }, 0},
        {"display sizes", [](const GPlayerOptions& x) { return double(x.displaySizes[0] | x.displaySizes[1]); }, 0},
        {"display bytes", [](const GPlayerOptions& x) {
             // The bytes are unsigned, so the sum is 0 only when every one of them is 0.
             double sum = 0;
             for (uint8_t b : x.displayBytes) {
                 sum += b;
             }
             return sum;
         }, 0},
        {"level 1", [](const GPlayerOptions& x) { return double(x.level1); }, 1.0},
        {"level 2", [](const GPlayerOptions& x) { return double(x.level2); }, double(0.16f)},
        {"level 3", [](const GPlayerOptions& x) { return double(x.level3); }, 0.5},
        {"flag 2", [](const GPlayerOptions& x) { return double(x.flag2); }, 0},
        {"flag 1", [](const GPlayerOptions& x) { return double(x.flag1); }, 1},
    };
    for (const DefaultCase& c : cases) {
        // The comparison allows just a few units in the last place of a double, so an expected
        // value that is not exact in binary must be computed as a float and then widened, as
        // double(0.16f) is. A plain 0.16 would differ from the widened field. A failing row names
        // its field and the loop goes on.
        EXPECT_DOUBLE_EQ(c.read(o), c.expected) << c.field;
    }
}

TEST_F(ProfileOptions, AReappliedResetTakesTheSystemLanguageAndTheSeat) {
    g_seen.system = "fr";
    // The units start at 1 so that the 0 expected below has to be written by the reset, as it goes
    // with "fr".
    service->options.units = 1;
    service->ResetOptions(true, true);
    EXPECT_STREQ(service->options.language, "fr");
    EXPECT_EQ(service->options.units, 0);
    // Both seat values are the answers of the hooks. The same full reset with false as its first
    // argument leaves them at 0.0.
    EXPECT_FLOAT_EQ(service->options.seatHeight, 0.25f);
    EXPECT_FLOAT_EQ(service->options.seatPosition, -0.5f);
    EXPECT_FLOAT_EQ(service->timeStamp, -144000.125f);
}

TEST_F(ProfileOptions, AFirstGetLanguageTakesTheSystemsWithItsUnits) {
    struct Case {
        const char* system;
        int32_t units;
    };
    for (const Case& c : {Case{"us", 1}, Case{"fr", 0}, Case{"ge", 0}}) {
        service->options = GPlayerOptions();
        // The units start at the opposite of the expected value, for example 0 for "us", which
        // must end at 1. A GetLanguage that set only the text would fail here.
        service->options.units = 1 - c.units;
        g_seen.system = c.system;
        EXPECT_STREQ(service->GetLanguage(), c.system);
        EXPECT_EQ(service->options.units, c.units) << c.system;
        g_seen.system = "it";  // asked once: the profile keeps its language
        EXPECT_STREQ(service->GetLanguage(), c.system);
    }
}

TEST_F(ProfileOptions, SetLanguageInTheLoginModeKeepsTheUnits) {
    struct Case {
        int32_t mode;
        const char* before;
        int32_t units;
    };
    // The units are kept only when the login mode meets a profile that already has a language:
    // going from "fr" to "us" there leaves 0. With no language yet, or in mode 1, "us" brings its
    // own units, 1.
    for (const Case& c : {Case{GAME_MODE_LOGIN, "fr", 0}, Case{GAME_MODE_LOGIN, "", 1}, Case{1, "fr", 1}}) {
        service->options = GPlayerOptions();
        // Written straight into the field, since SetLanguage is the call being tested and would
        // also touch the units and the changed flag. An empty text stands for a profile with no
        // language yet.
        snprintf(service->options.language, sizeof service->options.language, "%s", c.before);
        g_seen.mode = c.mode;
        service->SetLanguage("us", true);
        EXPECT_STREQ(service->options.language, "us");
        EXPECT_EQ(service->options.units, c.units) << c.mode << " from '" << c.before << "'";
        EXPECT_TRUE(service->languageChanged);
    }
}

TEST_F(ProfileOptions, SettersShowTheirValueInTheOptionsMovie) {
    using Shown = std::vector<std::pair<std::string, int32_t>>;
    service->SetUnits(1);
    service->SetUnits(0);
    service->SetUnits(2);
    // The movie's switch is the reverse of the units: 1 shows 0, while 0 and 2 both show 1. The
    // option itself is stored as given, so it still reads 2 afterwards.
    EXPECT_EQ(g_seen.variables, (Shown{{"/:state_Metric", 0}, {"/:state_Metric", 1}, {"/:state_Metric", 1}}));
    EXPECT_EQ(service->options.units, 2);
    // Emptied so that the next comparison, which is against the whole list, sees only the calls
    // that follow.
    g_seen.variables.clear();
    service->SetControlScheme(3);
    service->SetControlScheme(1);
    service->SetHelpSystem(true);
    // The movie gets a yes or no and not the scheme's number: scheme 3 shows 1 and scheme 1 shows
    // 0.
    EXPECT_EQ(g_seen.variables,
              (Shown{{"/:IsAlternateButton", 1}, {"/:IsAlternateButton", 0}, {"/:IsHelpSystem", 1}}));
    g_seen.optionsShown = false;
    service->SetControlScheme(3);
    EXPECT_EQ(service->options.padConfig, 3);  // stored while the movie is not shown
}

TEST_F(ProfileOptions, GammaIsTenthsOfTheClampedOption) {
    struct Case {
        float gamma;
        int32_t level;
    };
    // The option is first held between 0 and 1, then multiplied by ten and cut down to a whole
    // number. So 1.7 gives 10 and -0.2 gives 0, while 0.99 becomes 9.9 and gives 9, not 10.
    for (const Case& c : {Case{1.7f, 10}, Case{-0.2f, 0}, Case{0.5f, 5}, Case{0.99f, 9}, Case{1.0f, 10}}) {
        // With the list emptied for each row, comparing it with a single entry also proves that
        // ApplyGamma calls the hook exactly once.
        g_seen.gamma.clear();
        service->options.gamma = c.gamma;
        service->ApplyGamma();
        EXPECT_EQ(g_seen.gamma, std::vector<int32_t>{c.level}) << c.gamma;
    }
}

TEST_F(ProfileOptions, TheVehicleTakesTheDrivingOptions) {
    struct Case {
        uint8_t wheel;
        uint8_t autoClutch;
        uint8_t hShifter;
        float sensitivity;
        float linearity;
    };
    // Three different numbers, so a vehicle that took its value from the wrong option would show
    // it.
    service->options.padSensitivity = 0.3f;
    service->options.barSensitivity = 0.8f;
    service->options.linearity = 0.6f;
    // The wheel option chooses the source. Without a wheel the vehicle gets the pad sensitivity,
    // 0.3, and a linearity of 0 whatever the option says; with one it gets the bar sensitivity,
    // 0.8, and the stored linearity, 0.6.
    for (const Case& c : {Case{0, 1, 0, 0.3f, 0.0f}, Case{1, 0, 1, 0.8f, 0.6f}}) {
        service->options.wheel = c.wheel;
        service->options.autoClutch = c.autoClutch;
        service->options.hShifter = c.hShifter;
        // A new vehicle for each row, so nothing applied in the first row can make the second one
        // pass.
        qvPhysVehicle vehicle;
        service->ApplyDrivingOptions(&vehicle);
        // Two flags are the reverse of their options: a wheel turns digital steering off, and the
        // automatic clutch turns the clutch pedal off. The shifter flag is passed on as it is.
        EXPECT_EQ(vehicle.digitalSteering, c.wheel ? 0 : 1);
        EXPECT_EQ(vehicle.useClutchPedal, c.autoClutch ? 0 : 1);
        EXPECT_EQ(vehicle.hPatternShifter, c.hShifter);
        EXPECT_EQ(vehicle.noDrivingAids, 0);
        EXPECT_FLOAT_EQ(vehicle.steeringSensitivity, c.sensitivity);
        EXPECT_FLOAT_EQ(vehicle.steeringLinearity, c.linearity);
    }
}

// The profile's invert-force option reaches the force feedback wherever the options are applied: with
// the driving options (a car or none) and by a full reset.
TEST_F(ProfileOptions, TheForceFeedbackTakesTheInvertForceOption) {
    GSDevice& device = GetDeviceService();
    qvPhysVehicle vehicle;
    // ApplyDrivingOptions accepts a null vehicle and must still update the device. For each target
    // the option is switched on and then off, so both directions are seen.
    for (qvPhysVehicle* target : {&vehicle, static_cast<qvPhysVehicle*>(nullptr)}) {
        service->options.ffbInvert = 1;
        service->ApplyDrivingOptions(target);
        EXPECT_TRUE(device.invertForce) << (target ? "a car" : "no car");
        service->options.ffbInvert = 0;
        service->ApplyDrivingOptions(target);
        EXPECT_FALSE(device.invertForce) << (target ? "a car" : "no car");
    }
    service->options.ffbInvert = 1;
    service->ApplyInputOptions();
    // An assertion that stops the test, because the checks after it mean something only if the
    // device starts out inverted.
    ASSERT_TRUE(device.invertForce);
    service->ResetOptions(false, false);  // a partial reset keeps the options
    EXPECT_TRUE(device.invertForce);
    service->ResetOptions(false, true);
    // The full reset clears the option and also hands the new value to the device, with no
    // separate apply call.
    EXPECT_EQ(service->options.ffbInvert, 0);
    EXPECT_FALSE(device.invertForce);
}

}  // namespace

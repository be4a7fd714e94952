// The dashboard of the head-up display: needles mapping a value through their calibration (two ends
// and an optional knee) onto the clip's rotation, the speed digits, the counters' clamping and zero
// fill, the gear letters, the gauge bank's script ("STYLE", "ADDHUD"), the unit switch recalibrating
// the speed needle, a bank entry that cannot be read, and the draw hooks' textured quad.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../qvFlash/FlashTestHost.h"
#include "bankwriter/BankWriter.h"
#include "flash/FlashRender.h"
#include "flash/FlashTextures.h"
#include "qvFile/qvBank.h"
#include "qvRender/qvRenderResource.h"
#include "hud/HudCounter.h"
#include "hud/HudGauges.h"
#include "hud/HudLogLines.h"
#include "hud/HudNeedle.h"
#include "player/GServicePlayerData.h"
#include "vmfbank/VMFBank.h"

namespace {

// A dashboard movie: the digits, the gear, the odometer and the three needles in their dials, whose
// frames are labelled "classic" and "sport".
const std::string kDashboard = std::string(kMovieHead) + R"(font 1 99 "DejaVu Sans" 12 " 0123456789RNkmh/"
edittext 2 1 12 0,0 20,16 var=/:Speed_u
edittext 3 1 12 0,0 20,16 var=/:Speed_d
edittext 4 1 12 0,0 20,16 var=/:Speed_c
edittext 5 1 12 0,0 20,16 var=/:Gear
edittext 6 1 12 0,0 90,16 var=/:Km
edittext 7 1 12 0,0 20,16 var=/:Sec
edittext 8 1 12 0,0 40,16 var=/:SpeedUnit
shape 9
fill solid 255 0 0 255
rect 1 -2,-40 4,40
end
sprite 10
place 1 9
frame
end
sprite 11
label classic
place 1 10 name=aiguille
place 2 10 name=aiguille_rpm
place 3 10 name=aiguille_speed
actions
stop
end
frame
label sport
actions
stop
end
frame
end
sprite 12
place 1 11 name=compteur_ext x=60 y=60
place 2 11 name=compteur_int x=200 y=60
frame
end
place 1 12 name=hud
place 2 2
place 3 3
place 4 4
place 5 5
place 6 6
place 7 7
place 8 8
frame
)";

// Gives each test a freshly loaded dashboard movie, so a needle turned or a text written by one
// test cannot be seen by the next.
class HudDashboardTest : public FlashTest {
protected:
    void SetUp() override {
        FlashTest::SetUp();
        movie = Load(kDashboard);
        ASSERT_NE(movie, nullptr);
    }
    // The helpers that return a value check with EXPECT, because gtest's ASSERT macros can stand
    // only in functions returning void. A failure in them is recorded and the test goes on.
    float Rotation(const char* path) {
        qvFlashClipHandle clip;
        EXPECT_TRUE(qvFlashGetTarget(&clip, movie, path)) << path;
        return qvFlashClipGetProperty(clip, kFlashPropRotation);
    }
    // A gauge bank of the script lines alone (no pictures need a renderer).
    static std::vector<uint8_t> ScriptBank(const std::string& script) {
        VMFGauges gauges;
        gauges.script = script;
        ByteBuffer bank;
        std::string error;
        EXPECT_TRUE(VMFBuildGaugeBank("Test", gauges, bank, &error)) << error;
        return bank;
    }
    qvFlashHandle movie = nullptr;
};

TEST_F(HudDashboardTest, ANeedleTurnsItsClipByItsCalibration) {
    struct Case {
        HudNeedleCalibration calibration;
        float value;
        float angle;
    };
    // A calibration is the low and high value, their two angles, then the knee's value and angle,
    // with -1 for no knee. Without one, 2000 of 8000 is a quarter of the 240 degrees from -120, so
    // -60. With the knee at 100 and 0 degrees the two sides have their own slopes: 50 is halfway
    // from -135 to 0, and 200 is halfway from 0 to 135. Values past an end stay at that end's
    // angle.
    const Case cases[] = {
        {{0, 8000, -120, 120, -1, -1}, 4000, 0.0f},     {{0, 8000, -120, 120, -1, -1}, 9000, 120.0f},
        {{0, 8000, -120, 120, -1, -1}, -50, -120.0f},   {{0, 8000, -120, 120, -1, -1}, 2000, -60.0f},
        {{0, 300, -135, 135, 100, 0}, 50, -67.5f},      {{0, 300, -135, 135, 100, 0}, 200, 67.5f},
        {{0, 300, -135, 135, 100, 0}, 100, 0.0f},       {{0, 300, -135, 135, 100, 0}, 400, 135.0f},
        {{0, 6.2831855f, 0, 360, -1, -1}, 3.1415927f, 180.0f},
    };
    for (const Case& c : cases) {
        HudNeedle needle;
        needle.Bind(movie, "/hud/compteur_ext", "aiguille");
        needle.Calibrate(c.calibration);
        needle.Set(c.value);
        EXPECT_NEAR(needle.Angle(), c.angle, 1e-3f) << c.value;
        // The movie reads a rotation back without its sign.
        EXPECT_NEAR(Rotation("/hud/compteur_ext/aiguille"), std::fabs(c.angle), 1e-2f) << c.value;
    }
}

TEST_F(HudDashboardTest, AnUncalibratedNeedleNeverMoves) {
    // Besides the empty calibration, one has its two values meeting at 100, which leaves no span
    // to divide by, and one has its two angles meeting at 90. Set has to drop the value in these
    // cases, not just the movement: Value() still reads 0 after 5000.
    const HudNeedleCalibration uncalibrated[] = {{}, {100, 100, -120, 120, -1, -1}, {0, 8000, 90, 90, -1, -1}};
    for (const HudNeedleCalibration& c : uncalibrated) {
        HudNeedle needle;
        needle.Bind(movie, "/hud/compteur_int", "aiguille_rpm");
        needle.Calibrate(c);
        needle.Set(5000.0f);
        EXPECT_EQ(needle.Angle(), 0.0f);
        EXPECT_EQ(needle.Value(), 0.0f);
        EXPECT_NEAR(Rotation("/hud/compteur_int/aiguille_rpm"), 0.0f, 1e-3f);
    }
}

TEST_F(HudDashboardTest, TheSpeedDigitsShowUnitsTensAndHundreds) {
    struct Case {
        int32_t value;
        const char* units;
        const char* tens;
        const char* hundreds;
    };
    // The value is held to 0..999 before it is split, so 1000 shows 999 and not 000, and -3 shows
    // 000. Leading zeros are written and not blanked, as 57 gives "0" for its hundreds.
    const Case cases[] = {{1000, "9", "9", "9"}, {57, "7", "5", "0"}, {-3, "0", "0", "0"}, {305, "5", "0", "3"}};
    // The order fixes which text gets which digit: units first, then tens, then hundreds.
    const char* const names[kHudDigitCount] = {"Speed_u", "Speed_d", "Speed_c"};
    for (const Case& c : cases) {
        HudDigits digits;
        digits.Bind(movie, "", names);
        digits.Set(c.value);
        EXPECT_EQ(Var(movie, "/:Speed_u"), c.units) << c.value;
        EXPECT_EQ(Var(movie, "/:Speed_d"), c.tens) << c.value;
        EXPECT_EQ(Var(movie, "/:Speed_c"), c.hundreds) << c.value;
    }
}

TEST_F(HudDashboardTest, ACounterClampsAndZeroFillsToItsWidth) {
    struct Case {
        HudCounter counter;
        int32_t value;
        const char* text;
    };
    // The fields are the variable's path, the lowest and highest value, whether to fill with
    // zeros, and the width. Clamping comes before the text is made: 1234 in a 0..59 counter
    // becomes "59", and 123456789 becomes eight nines and so keeps to its width. Without the fill
    // flag the width adds nothing, and 7 stays "7".
    Case cases[] = {
        {{"/:Sec", 0, 59, true, 2}, 1234, "59"},          {{"/:Km", 0, 99999999, true, 8}, 1234, "00001234"},
        {{"/:Sec", 0, 59, true, 2}, 5, "05"},             {{"/:Sec", 0, 59, true, 2}, -7, "00"},
        {{"/:Km", 0, 99999999, true, 8}, 123456789, "99999999"}, {{"/:Sec", 0, 999, false, 2}, 7, "7"},
    };
    // The cases are taken by plain reference because Bind and Set change the counter held in the
    // table.
    for (Case& c : cases) {
        c.counter.Bind(movie);
        c.counter.Set(c.value);
        EXPECT_EQ(Var(movie, c.counter.Path()), c.text) << c.counter.Path() << " " << c.value;
    }
    // A counter with no movie still keeps its value, so it can be set before anything is bound.
    HudCounter unbound{"/:Sec", 0, 59, true, 2};
    unbound.Set(12);
    EXPECT_EQ(unbound.Value(), 12);
}

TEST(HudGearLetterTest, EachGearIndexHasItsLetter) {
    // Index 0 is reverse and 1 is neutral, so a forward gear's number is its index less one.
    // Indices outside 0..10, here 11 and -1, fall back to "N" and do not read past the letters.
    const char* const letters[] = {"R", "N", "1", "2", "3", "4", "5", "6", "7", "8", "9", "N"};
    for (int32_t gear = 0; gear < 12; ++gear) {
        EXPECT_STREQ(HudGearLetter(gear), letters[gear]) << gear;
    }
    EXPECT_STREQ(HudGearLetter(-1), "N");
}

TEST_F(HudDashboardTest, TheBankScriptStylesTheDialsAndCalibratesTheNeedles) {
    HudGauges gauges;
    gauges.Bind(movie, kUnitsMetric, 800.0f);
    // An ADDHUD line counts when its name is followed by four numbers, or by six when it has a
    // knee. The refused lines carry values different from the accepted ones, so taking one by
    // mistake would show in the checks below.
    const std::vector<uint8_t> bank = ScriptBank(
        "STYLE sport extra\r\n"                         // two arguments: ignored
        "STYLE sport\r\n"
        "ADDHUD exterior_rpm 0 8000 -120 120\r\n"
        "ADDHUD interior_rpm 0 8000 -120\r\n"           // four: ignored
        "ADDHUD interior_rpm 0 7000 -90 90 1 2 3\r\n"   // eight: ignored
        "ADDHUD Interior_rpm 0 7000 -90 90\r\n"         // names match exactly
        "ADDHUD interior_kmh 0 300 -135 135 100 0\r\n"
        "ADDHUD interior_mph 0 200 -135 135\r\n");
    ASSERT_TRUE(gauges.Bank().InstallImage(bank.data(), static_cast<uint32_t>(bank.size()), &gauges));
    // Style 2 agrees with the dials' second frame, the one labelled "sport", and the single STYLE
    // line sets the exterior and the interior dial together.
    EXPECT_EQ(gauges.ExteriorStyle(), 2);
    EXPECT_EQ(gauges.InteriorStyle(), 2);
    EXPECT_EQ(gauges.ExteriorRpm().Calibration().highValue, 8000.0f);
    // The three interior_rpm lines are refused, for too few numbers, too many and a capital
    // letter, so this needle keeps its uncalibrated 0.
    EXPECT_EQ(gauges.InteriorRpm().Calibration().highValue, 0.0f);
    EXPECT_EQ(gauges.Speed().Calibration().kneeValue, 100.0f);  // km/h is the current unit
    // The mph set is kept beside the km/h one although metric is in use, which is what lets the
    // unit switch work without the bank. Its line names no knee, so the knee's value is -1.
    EXPECT_EQ(gauges.MphSet().highValue, 200.0f);
    EXPECT_EQ(gauges.MphSet().kneeValue, -1.0f);

    // The unit switch recalibrates the speed needle without a reload, and rewrites the unit's text.
    gauges.SetUnits(kUnitsImperial);
    EXPECT_EQ(gauges.Speed().Calibration().highValue, 200.0f);
    EXPECT_EQ(gauges.Speed().Calibration().kneeValue, -1.0f);
    EXPECT_EQ(Var(movie, "/:SpeedUnit"), "mph");
    gauges.SetUnits(kUnitsMetric);
    EXPECT_EQ(gauges.Speed().Calibration().highValue, 300.0f);
    EXPECT_EQ(Var(movie, "/:SpeedUnit"), "km/h");
}

TEST_F(HudDashboardTest, AFrameWritesTheGearDigitsRpmAndNeedles) {
    HudGauges gauges;
    gauges.Bind(movie, kUnitsImperial, 800.0f);
    // Before the first update the gear reads "0", which is none of the letters HudGearLetter
    // gives.
    EXPECT_EQ(Var(movie, "/:Gear"), "0");
    const std::vector<uint8_t> bank = ScriptBank("ADDHUD exterior_rpm 0 8000 -120 120\r\n");
    ASSERT_TRUE(gauges.Bank().InstallImage(bank.data(), static_cast<uint32_t>(bank.size()), &gauges));
    // The expected readings follow from this frame: gear index 4 is the letter "3", 160.9 km/h is
    // 100 mph, the distance loses its fraction before it is filled to eight digits, and 6000 of
    // 8000 turns the needle to -120 + 0.75 * 240 = 60 degrees.
    HudGaugesFrame frame;
    frame.hasCar = true;
    frame.speedKmh = 160.9f;  // 100 mph
    frame.rpm = 6000.0f;
    frame.gear = 4;
    frame.distance = 1234.56f;
    gauges.Update(frame);
    EXPECT_EQ(Var(movie, "/:Gear"), "3");
    EXPECT_EQ(Var(movie, "/:Speed_c"), "1");
    EXPECT_EQ(Var(movie, "/:Speed_d"), "0");
    EXPECT_EQ(Var(movie, "/:Speed_u"), "0");
    EXPECT_EQ(Var(movie, "/:Km"), "00001234");
    EXPECT_NEAR(Rotation("/hud/compteur_ext/aiguille"), 60.0f, 1e-2f);
}

// A dashboard whose needles are a bitmap (character 20) the movie draws with its own texture 55.
class HudNeedleBitmapTest : public HudDashboardTest {
protected:
    void SetUp() override {
        // The base fixture's SetUp is passed over, since it would load the plain dashboard; this
        // one loads its own changed copy.
        FlashTest::SetUp();
        std::string source = kDashboard;
        const std::string solid = "shape 9\nfill solid 255 0 0 255\n";
        // The text searched for must match the shape's lines in kDashboard exactly. If they are
        // edited there and not here, find returns npos and replace throws. The new character is 6
        // by 80 and shows the part of its texture from u 0.25 to 0.5, the values checked when the
        // movie's own picture returns.
        source.replace(source.find(solid), solid.size(), "bitmap 20 6 80 0.25 0 0.5 1\nshape 9\nfill bitmap 20 1 1 0 0 -2 -40\n");
        movie = Load(source);
        ASSERT_NE(movie, nullptr);
        qvFlashBindBitmap(movie, 20, 55, false);
    }
    static std::vector<uint8_t> Bank(const std::string& text) {
        VMFGauges gauges;
        std::string error;
        EXPECT_TRUE(VMFParseGauges(text, gauges, &error)) << error;
        ByteBuffer bank;
        EXPECT_TRUE(VMFBuildGaugeBank("Test", gauges, bank, &error)) << error;
        return bank;
    }
    // Installs a bank as its read's completion does: the gauges then wait for the dials' style.
    void Install(HudGauges& gauges, const std::vector<uint8_t>& bank) {
        // This assertion returns from Install alone, so a test that calls it carries on after the
        // failure is recorded.
        ASSERT_TRUE(gauges.Bank().InstallImage(bank.data(), static_cast<uint32_t>(bank.size()), &gauges));
        gauges.SetState(kHudGaugesNeedle);
    }
    qvFlashBitmapCharacter Needle() {
        qvFlashBitmapCharacter c;
        EXPECT_TRUE(qvFlashGetBitmapCharacter(movie, 20, &c));
        return c;
    }
};

TEST_F(HudNeedleBitmapTest, ABankNeedleReplacesTheMoviesOwnUntilTheBankGoes) {
    HudGauges gauges;
    gauges.Bind(movie, kUnitsMetric, 800.0f);
    HudGaugesFrame frame;
    frame.suppressed = true;  // no dials drawn: the test is the needle's picture
    const std::vector<uint8_t> withNeedle = Bank("needle NEEDLE 4 40 255 255 0\nscript STYLE sport\n");
    Install(gauges, withNeedle);
    // FindTexture gives 0 for a name the bank lacks, so the number must differ from 0 before it
    // can be compared with the movie's texture.
    const uint32_t needle = gauges.Bank().FindTexture("NEEDLE");
    ASSERT_NE(needle, 0u);

    // The swap waits until the dials have reached the style's frame. One update before the movie
    // has run leaves the state and texture 55 as they were; after a movie frame the next update
    // makes the swap.
    gauges.Update(frame);  // the dials still stand at "classic"
    EXPECT_EQ(gauges.State(), kHudGaugesNeedle);
    EXPECT_EQ(Needle().texture, 55u);
    Frame(movie);
    gauges.Update(frame);
    EXPECT_EQ(gauges.State(), kHudGaugesReady);
    qvFlashBitmapCharacter shown = Needle();
    EXPECT_EQ(shown.texture, needle);
    EXPECT_EQ(shown.width, 6u);  // the shape's mapping stays, the whole texture is shown
    EXPECT_EQ(shown.height, 80u);
    EXPECT_FLOAT_EQ(shown.uMin, 0.0f);
    EXPECT_FLOAT_EQ(shown.uMax, 1.0f);

    // A car change lets the bank go: the movie's own picture comes back with it.
    frame.hasCar = false;
    struct Case {
        const char* bank;
        bool swapped;
    };
    const Case cases[] = {{"needle NEEDLE 4 40 255 255 0\nscript STYLE sport\n", true},  // saved once: still 55 after
                          {"dial EXT_RPM 8 10 20 30\nscript STYLE sport\n", false}};
    for (const Case& c : cases) {
        // CarChanged alone does not finish the release: the update after it brings the state back
        // to loadable and restores texture 55 with its original extents. A new bank is installed
        // after that point.
        gauges.CarChanged();
        gauges.Update(frame);
        EXPECT_EQ(gauges.State(), kHudGaugesLoadable);
        shown = Needle();
        EXPECT_EQ(shown.texture, 55u) << c.bank;
        EXPECT_FLOAT_EQ(shown.uMin, 0.25f) << c.bank;
        EXPECT_FLOAT_EQ(shown.uMax, 0.5f) << c.bank;
        Install(gauges, Bank(c.bank));
        Frame(movie);  // the dials take the script's style
        gauges.Update(frame);
        EXPECT_EQ(gauges.State(), kHudGaugesReady) << c.bank;
        // The first bank swaps the needle again, so the second round's check for 55 proves that
        // the saved picture was not overwritten by a bank's. The second bank has no needle and
        // reaches the ready state with the movie's own still shown.
        EXPECT_EQ(Needle().texture, c.swapped ? gauges.Bank().FindTexture("NEEDLE") : 55u) << c.bank;
    }
    gauges.Exit();
}

// The exterior dial's part of its texture: on a screen at most 640 pixels wide a low-resolution bank's
// "EXT_RPM" shows 0.8359375 of it (0.703125 x 0.6953125 when the bank has only "INT_RPM"); on a wider
// screen the whole texture shows.
TEST_F(HudNeedleBitmapTest, TheDialsExtentsAtBothWidths) {
    // The width 640 is the limit itself and still counts as narrow. Both kinds of bank are tried
    // at both widths, because the extents depend on the width and on which dial picture the bank
    // holds.
    const struct {
        float width;
        const char* bank;
        float u, v;
    } cases[] = {
        {640.0f, "dial EXT_RPM 8 10 20 30\nscript STYLE sport\n", 0.8359375f, 0.8359375f},
        {800.0f, "dial EXT_RPM 8 10 20 30\nscript STYLE sport\n", 1.0f, 1.0f},
        {640.0f, "dial INT_RPM 8 10 20 30\nscript STYLE sport\n", 0.703125f, 0.6953125f},
        {800.0f, "dial INT_RPM 8 10 20 30\nscript STYLE sport\n", 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        HudGauges gauges;
        gauges.Bind(movie, kUnitsMetric, c.width);
        // The bank's STYLE line and the movie frame after it are both needed: without them the
        // update could not take the gauges to the ready state asserted below.
        Install(gauges, Bank(c.bank));
        Frame(movie);  // the dials take the script's style
        HudGaugesFrame frame;
        frame.hasCar = true;
        gauges.Update(frame);
        ASSERT_EQ(gauges.State(), kHudGaugesReady) << c.width << " " << c.bank;
        // A bank with INT_RPM alone still gives the exterior dial a texture, so that picture
        // stands in for the missing one.
        EXPECT_NE(gauges.RevDial().texture, 0u) << c.width << " " << c.bank;
        EXPECT_FLOAT_EQ(gauges.RevDial().u, c.u) << c.width << " " << c.bank;
        EXPECT_FLOAT_EQ(gauges.RevDial().v, c.v) << c.width << " " << c.bank;
        gauges.Exit();
    }
}

TEST_F(HudDashboardTest, ABankEntryThatCannotBeReadReleasesTheBank) {
    HudGauges gauges;
    gauges.Bind(movie, kUnitsMetric, 800.0f);
    // A good dial, then one whose picture is cut short.
    VMFGauges cut;
    ASSERT_TRUE(VMFParseGauges("dial INT_RPM 8 10 20 30\n", cut, nullptr));
    ByteBuffer first;
    ASSERT_TRUE(VMFBuildGaugeBank("Cut", cut, first, nullptr));
    const std::vector<uint8_t> valid = first;
    BankWriter writer;
    qvBank reader;
    ASSERT_EQ(reader.Open(valid.data(), static_cast<uint32_t>(valid.size()), false), QV_BANK_OK);
    qvBankEntry e;
    // The entries are copied with their kind and type, so the good dial is as loadable in the new
    // bank as in the old. An index of -1 marks the end of the walk.
    for (reader.GetFirstEntry(e); e.GetIndex() != -1; reader.GetNextEntry(e)) {
        writer.Add(e.GetName(), e.GetData(), e.GetSize(), static_cast<uint16_t>(e.kind), static_cast<uint16_t>(e.type));
    }
    const uint8_t garbage[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The bad entry goes in after the good dial, so the failure comes when there is already a
    // texture to give back.
    writer.Add("EXT_RPM.2DB", garbage, sizeof garbage, kBankGaugeKind, kBankGaugeTexture);
    ByteBuffer bank;
    ASSERT_TRUE(writer.Build(bank));
    // The first free texture slot, before and after.
    qvRenderTexture probe;
    // Registering hands out the first free slot, and releasing it at once leaves it free for the
    // bank. If the failed install kept the good dial's texture, the same probe afterwards would
    // land in another slot.
    const uint32_t free = FlashRegisterTexture(&probe);
    FlashReleaseTexture(free);
    EXPECT_FALSE(gauges.Bank().InstallImage(bank.data(), static_cast<uint32_t>(bank.size()), &gauges));
    EXPECT_EQ(gauges.Bank().State(), kHudBankNone);
    EXPECT_EQ(gauges.Bank().TextureCount(), 0);
    EXPECT_EQ(gauges.Bank().FindTexture("INT_RPM"), 0u);
    const uint32_t freeAfter = FlashRegisterTexture(&probe);
    FlashReleaseTexture(freeAfter);
    EXPECT_EQ(freeAfter, free) << "the good dial's texture stays registered";
    // The loader can take the next bank.
    const std::vector<uint8_t> good = ScriptBank("STYLE classic\r\n");
    EXPECT_TRUE(gauges.Bank().InstallImage(good.data(), static_cast<uint32_t>(good.size()), &gauges));
    EXPECT_EQ(gauges.Bank().State(), kHudBankLoaded);
    // A bank larger than the buffer is refused.
    gauges.Bank().Release();
    // One byte over the buffer's size is the smallest image the size limit has to refuse.
    std::vector<uint8_t> huge(kHudGaugesBufferSize + 1, 0);
    EXPECT_FALSE(gauges.Bank().InstallImage(huge.data(), static_cast<uint32_t>(huge.size()), &gauges));
}

// A batch that records what the quads add.
class RecordingBatch : public qvFlashBatch {
public:
    // A full batch refuses before it writes to the log, so whatever the log then holds must come
    // from calls made in spite of the refusal.
    bool Begin(int kind, int count) override {
        if (full) {
            return false;
        }
        log.push_back("begin " + std::to_string(kind) + " " + std::to_string(count));
        return true;
    }
    void End() override { log.push_back("end"); }
    void SetTexture(uint32_t) override {}
    void SetColour(uint32_t) override {}
    // The pair is kept until the next vertex takes it, as a batch uses its current state, so a
    // quad must set the coordinates before adding the corner. They are logged in tenths: 0.1 and
    // 0.4 become "1,4".
    void SetUV(float u, float v) override { uv = std::to_string(int(u * 10)) + "," + std::to_string(int(v * 10)); }
    void AddVertex(float x, float y, float) override {
        log.push_back(std::to_string(int(x)) + "," + std::to_string(int(y)) + " " + uv);
    }
    std::vector<std::string> log;
    std::string uv;
    bool full = false;
};

TEST(FlashRenderTest, AQuadGoesCornerByCornerInItsOwnSubBatchUnlessCollecting) {
    // The quad runs from (10, 20) to (30, 40) and its corners go in a zigzag, the y = 40 pair
    // before the y = 20 pair, with v 0.4 paired with y = 40 and v 0.2 with y = 20.
    const std::vector<std::string> corners = {"10,40 1,4", "30,40 3,4", "10,20 1,2", "30,20 3,2"};
    struct Case {
        int32_t mode;
        bool switchOn;
        const char* begin;  // null: no sub-batch of its own
    };
    // Filled quads begin kind 4 and outlined ones kind 2, both with four vertices. Collecting mode
    // or the open switch means that a sub-batch already surrounds the quads, so the corners are
    // added with no begin or end.
    const Case cases[] = {{FlashRender::kFilled, false, "begin 4 4"},
                          {FlashRender::kOutlined, false, "begin 2 4"},
                          {FlashRender::kCollecting, false, nullptr},
                          {FlashRender::kFilled, true, nullptr}};
    for (const Case& c : cases) {
        RecordingBatch batch;
        qvFlashRenderContext context;
        context.batch = &batch;
        context.depth = 0.0f;
        // The switch is static and outlives the case, so it is cleared again after the two quads;
        // left on, it would take the begin and end from quads drawn by later tests.
        FlashRender::subBatchOpen = c.switchOn;
        FlashRender::DrawQuad(context, c.mode, 0.1f, 0.2f, 0.3f, 0.4f, 10.0f, 20.0f, 30.0f, 40.0f);
        FlashRender::DrawQuad(context, c.mode, 0.1f, 0.2f, 0.3f, 0.4f, 10.0f, 20.0f, 30.0f, 40.0f);
        FlashRender::subBatchOpen = false;
        std::vector<std::string> want;
        for (int i = 0; i < 2; ++i) {
            if (c.begin) {
                want.push_back(c.begin);
            }
            want.insert(want.end(), corners.begin(), corners.end());
            if (c.begin) {
                want.push_back("end");
            }
        }
        EXPECT_EQ(batch.log, want) << c.mode << " " << c.switchOn;
        // The depth moves one step for each quad with its own sub-batch, two steps here, and stays
        // at 0 when the quads share one.
        EXPECT_FLOAT_EQ(context.depth, c.begin ? 2 * kFlashDepthStep : 0.0f);
    }
}

TEST(FlashRenderTest, AFullBatchDrawsNothing) {
    RecordingBatch batch;
    batch.full = true;
    qvFlashRenderContext context;
    context.batch = &batch;
    FlashRender::DrawQuad(context, FlashRender::kFilled, 0, 0, 1, 1, 0, 0, 10, 10);
    // An empty log shows that neither a corner nor an End followed the refused Begin.
    EXPECT_TRUE(batch.log.empty());
}

}  // namespace

namespace {

const std::string kLogMovie = std::string(kMovieHead) + R"(font 1 98 "DejaVu Sans" 12 " abcdefghijklmnopqrstuvwxyz"
edittext 2 1 12 0,0 200,60 var=/:Log wrap
place 1 2
frame
)";

class HudLogTest : public FlashTest {};

TEST_F(HudLogTest, TheLogScrollsAtMostOnceEveryThirtySeconds) {
    qvFlashHandle movie = Load(kLogMovie);
    ASSERT_NE(movie, nullptr);
    HudLogLines log;
    log.Bind(movie);
    snprintf(log.text, sizeof log.text, "one\ntwo\nthree");
    struct Step {
        float from, to;  // frames every 1/60 s over [from, to)
        int32_t scrolls;
        const char* text;
    };
    // The scroll counts are totals since the start, due at about 30, 60, 90, 120, 150 and 180
    // seconds, which makes six by 200. The third empties the text, and the later ones still count
    // while there is nothing left to remove.
    const Step steps[] = {{0.0f, 29.9f, 0, "one\ntwo\nthree"}, {29.9f, 30.5f, 1, "two\nthree"},
                          {30.5f, 59.5f, 1, "two\nthree"},     {59.5f, 61.0f, 2, "three"},
                          {61.0f, 200.0f, 6, ""}};
    for (const Step& s : steps) {
        // The clock restarts from the step's own start, so the rounding error of adding 1/60 over
        // and over does not carry into the next step.
        for (float t = s.from; t < s.to; t += 1.0f / 60.0f) {
            log.Update(t);
        }
        EXPECT_EQ(log.scrolls, s.scrolls) << s.to;
        EXPECT_EQ(std::string(log.text), s.text) << s.to;
        EXPECT_EQ(Var(movie, "/:Log"), s.text) << "the movie reads the buffer itself";
    }
}

}  // namespace

// The minimap's GPS without the running game: which objective record it follows, the distance it shows
// and its unit, the arrow of a turn at a junction, the turn prompts and distance call-outs it says.

#include <gtest/gtest.h>

#include <vector>

#include "frame/GameModeNames.h"
#include "hud/MngGPS.h"
#include "world/GpsObjectiveTable.h"

namespace {

// Sample numbers in the order the voice sink received them. It sits at namespace scope because the
// sink in SetUp captures nothing, and a test that loops over cases clears it first, or the samples
// of the case before would be compared too.
std::vector<int32_t> g_said;

// The sink and the announced objective are set through static calls, not on one MngGPS, so both
// are reset before and after each test.
class GpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_said.clear();
        table.ClearAll();
        MngGPS::SetVoiceSink([](int32_t sample) { g_said.push_back(sample); });
        MngGPS::ForgetAnnouncedObjective();
    }
    void TearDown() override {
        MngGPS::SetVoiceSink(nullptr);
        MngGPS::ForgetAnnouncedObjective();
    }
    GpsObjectiveTable table;
};

// The two places differ in x, so comparing x alone tells which record was chosen.
const qvMathVec kShop{8340.0f, 4.0f, 9000.0f, 1.0f};
const qvMathVec kHouse{10460.0f, 4.0f, 9600.0f, 1.0f};

// Free play follows the first set record of 2, 1, 0; clearing record 2 turns it to record 0 at once.
// MISSION follows record 3 and its next, 4, and is never reached.
TEST_F(GpsTest, TheObjectiveIsTheFirstSetFreePlayRecordOrTheMissions) {
    EXPECT_FALSE(MngGPS::ChooseObjective(GAME_MODE_FREERIDE, false, table).set);
    table.Set(0, kHouse, "start");
    table.Set(2, kShop, "finish");
    GpsObjectiveChoice choice = MngGPS::ChooseObjective(GAME_MODE_FREERIDE, false, table);
    ASSERT_TRUE(choice.set);
    EXPECT_STREQ(choice.label, "finish");
    EXPECT_FLOAT_EQ(choice.position.x, kShop.x);
    EXPECT_FALSE(choice.hasNext);
    EXPECT_FLOAT_EQ(choice.arrivalRadius, kGpsArrivalRadius);
    // Nothing is kept from the earlier choice: the same call, made again, now gives record 0.
    table.Clear(2);
    choice = MngGPS::ChooseObjective(GAME_MODE_FREERIDE, false, table);
    ASSERT_TRUE(choice.set);
    EXPECT_STREQ(choice.label, "start");
    EXPECT_FLOAT_EQ(choice.position.x, kHouse.x);

    // Record 0 is still set here, so the empty result shows that a mission does not fall back to
    // it.
    EXPECT_FALSE(MngGPS::ChooseObjective(GAME_MODE_MISSION, false, table).set) << "free-play records only";
    table.Set(kGpsObjectiveMission, kShop, "finish");
    table.Set(kGpsObjectiveMissionNext, kHouse, "start");
    choice = MngGPS::ChooseObjective(GAME_MODE_MISSION, false, table);
    ASSERT_TRUE(choice.set);
    EXPECT_FLOAT_EQ(choice.position.x, kShop.x);
    EXPECT_TRUE(choice.hasNext);
    EXPECT_FLOAT_EQ(choice.next.x, kHouse.x);
    EXPECT_TRUE(choice.routeOption) << "no challenge runs";
    EXPECT_FLOAT_EQ(choice.arrivalRadius, 0.0f);
    // Only the second argument differs from the call above, so it alone turns routeOption off.
    EXPECT_FALSE(MngGPS::ChooseObjective(GAME_MODE_MISSION, true, table).routeOption);
}

// The metres are converted first and then rounded up to a tenth: 1234 m is 1.234 km and shows 1.3,
// or about 0.767 miles and shows 0.8. An exact tenth stays as it is, so 1000 m shows 1.0 but 1001
// m shows 1.1.
TEST_F(GpsTest, TheDistanceShowsInTenthsRoundedUp) {
    struct Case {
        float metres;
        bool imperial;
        float shown;
    } cases[] = {
        {1234.0f, false, 1.3f}, {1234.0f, true, 0.8f}, {1000.0f, false, 1.0f}, {1001.0f, false, 1.1f},
        {0.0f, false, 0.0f},    {59.0f, false, 0.1f},  {100.0f, false, 0.1f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(MngGPS::DisplayDistance(c.metres, c.imperial), c.shown, 1e-4f)
            << c.metres << " m " << (c.imperial ? "imperial" : "metric");
    }
    EXPECT_STREQ(MngGPS::DisplayUnit(false), "km");
    EXPECT_STREQ(MngGPS::DisplayUnit(true), "mi.");
}

// The arrow depends on the turn relative to a1 and on the other exits. 0 to 90 with an exit at 60,
// 90 to 180 with one at 150, and 350 to 80 with one at 50 are the same 90 degree turn, the last
// across 360, and all give 2. An exit can shift the code: 0 to 80 gives 2 alone, but 3 with an
// exit at 120.
TEST_F(GpsTest, ATurnsArrowByItsAngleAndTheJunctionsExits) {
    struct Case {
        float a1;
        float a2;
        std::vector<float> exits;
        int32_t code;
    } cases[] = {
        {0, 90, {60}, 2},     {0, 100, {60}, 1},   {0, 180, {60}, 0},   {0, 30, {}, 3},     {0, 80, {120}, 3},
        {0, 80, {}, 2},       {0, 130, {}, 1},     {0, 150, {150}, 0},  {0, 150, {150, 170}, 1},
        {0, 210, {210}, 0},   {0, 230, {}, 7},     {0, 260, {300}, 7},  {0, 280, {250}, 5},  {0, 270, {}, 6},
        {0, 320, {}, 5},      {90, 180, {150}, 2}, {350, 80, {50}, 2},
    };
    for (const Case& c : cases) {
        // Starts outside the accepted range, so a call that never writes the angle fails the check
        // below.
        float angle = -1.0f;
        // For an empty list data() may be null, so the count has to be what limits the reading.
        const int32_t exits = static_cast<int32_t>(c.exits.size());
        EXPECT_EQ(MngGPS::ClassifyTurn(c.a1, c.a2, c.exits.data(), exits, &angle), c.code)
            << "from " << c.a1 << " into " << c.a2;
        EXPECT_GE(angle, 0.0f);
        EXPECT_LT(angle, 360.0f);
    }
    EXPECT_STREQ(MngGPS::ArrowLabel(kGpsArrowDown), "down");
    EXPECT_STREQ(MngGPS::ArrowLabel(kGpsArrowEmpty), "empty");
    EXPECT_STREQ(MngGPS::ArrowLabel(99), "empty");
}

// A call-out for a threshold just crossed, once, when the new distance is within 50 m past it; a car
// that went further past it hears nothing; the imperial call-outs count in miles.
TEST_F(GpsTest, DistanceCallOutsOnceForAThresholdJustCrossed) {
    // From 2100 to 1990 is 10 m past 2000 and says 8, while 1940 is 60 m past and says nothing. In
    // imperial, 3210 is just under two miles (about 3219 m) and 800 just under half a mile (about
    // 805 m).
    struct Case {
        float from;
        float to;
        bool imperial;
        std::vector<int32_t> said;
    } cases[] = {
        {2100, 1990, false, {8}}, {2100, 1940, false, {}}, {2010, 1995, false, {8}}, {3040, 2995, false, {9}},
        {520, 480, false, {5}},   {1990, 1900, false, {}}, {3250, 3210, true, {13}}, {830, 800, true, {10}},
        {2600, 1990, false, {8}}, {1200, 940, false, {}},
    };
    for (const Case& c : cases) {
        // A new object for each case, so the last distance of one case is not taken as the start
        // of the next.
        MngGPS gps;
        g_said.clear();
        gps.SayDistance(c.from, c.imperial);
        gps.SayDistance(c.to, c.imperial);
        gps.SayDistance(c.to - 1.0f, c.imperial);  // the threshold is behind: nothing more
        EXPECT_EQ(g_said, c.said) << c.from << " to " << c.to << (c.imperial ? " imperial" : " metric");
    }
    MngGPS quiet;
    quiet.callOutsOn = false;
    g_said.clear();
    // The same step says 8 in the table above, so the silence comes from callOutsOn.
    quiet.SayDistance(2100, false);
    quiet.SayDistance(1990, false);
    EXPECT_TRUE(g_said.empty());
}

TEST_F(GpsTest, TurnPromptsAt200AndAt50Metres) {
    // 90 is a right turn, 270 a left one, and 180 gets no prompt. 230 to 190 crosses 200 and 80 to
    // 40 crosses 50; 230 to 140 lands 60 m past 200 and stays silent, and 190 to 150 crosses
    // neither.
    struct Case {
        float angle;
        float from;
        float to;
        std::vector<int32_t> said;
    } cases[] = {
        {90, 230, 190, {kGpsSayRightFar}}, {90, 80, 40, {kGpsSayRightNear}}, {270, 230, 190, {kGpsSayLeftFar}},
        {270, 60, 45, {kGpsSayLeftNear}},  {180, 230, 190, {}},              {90, 300, 190, {kGpsSayRightFar}},
        {90, 230, 140, {}},                {90, 190, 150, {}},
    };
    for (const Case& c : cases) {
        MngGPS gps;
        g_said.clear();
        gps.SayTurn(c.angle, c.from);
        gps.SayTurn(c.angle, c.to);
        EXPECT_EQ(g_said, c.said) << "angle " << c.angle << " from " << c.from << " to " << c.to;
    }
}

TEST_F(GpsTest, TheLiveGpsIsPublished) {
    EXPECT_EQ(MngGPS::Current(), nullptr);
    {
        // Construction alone publishes the object and leaving the scope withdraws it, so the null
        // check before it also needs every earlier MngGPS to be gone.
        MngGPS gps;
        EXPECT_EQ(MngGPS::Current(), &gps);
    }
    EXPECT_EQ(MngGPS::Current(), nullptr);
}

}  // namespace

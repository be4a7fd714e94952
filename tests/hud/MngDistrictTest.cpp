// The district names: the name under the car fades in after its delay, holds and fades out; a change
// during the display waits for its end; the table's indexes and the grid bound every lookup.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/MngFade.h"
#include "hud/MngDistrict.h"
#include "world/World.h"

namespace {

struct Drawn {
    std::string text;
    int32_t alpha;
};
std::vector<Drawn> g_drawn;

void RecordDraw(const char* text, float right, float line, int32_t alpha) {
    EXPECT_FLOAT_EQ(right, 0.9453125f);
    EXPECT_FLOAT_EQ(line, 0.16145833f);
    g_drawn.push_back({text, alpha});
}

// One area of 2 x 2 sectors: sector (0,0) and (1,0) name entry 0, (0,1) entry 1, (1,1) entry 7 (none).
class DistrictTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_drawn.clear();
        MngDistrict::SetDrawHook(&RecordDraw);
        table.areaColumns = 1;
        table.sectorsPerRow = 2;
        table.areaLists = lists;
        table.areaListCount = 1;
        table.sectorsPerList = 4;
        table.nameCount = 3;
        table.names = names;
        district.table = &table;
        district.Enter();
    }
    void TearDown() override { MngDistrict::SetDrawHook(nullptr); }
    // Runs the display at a sector for a number of frames of 1/8 s.
    void Run(int32_t sectorX, int32_t sectorZ, int32_t frames) {
        const WorldCell area{0, 0};
        const WorldCell sector{sectorX, sectorZ};
        for (int32_t i = 0; i < frames; ++i) {
            district.UpdateAt(kFrame, &area, &sector);
        }
    }
    static constexpr float kFrame = 0.125f;
    const int32_t indexes[4] = {0, 0, 1, 7};
    const int32_t* const lists[1] = {indexes};
    std::string longName = std::string(130, 'x');
    const char* names[3] = {"Harbour", "Hills", longName.c_str()};
    MngDistrictTable table;
    MngFade fade;  // idle: no fade holds the announcement back
    MngDistrict district;
};

TEST_F(DistrictTest, LookupAnswersTheFallbackForIndexesPastTheNamesAndNothingOutsideTheGrid) {
    struct Case {
        int32_t ax, az, sx, sz;
        const char* name;
    } cases[] = {
        {0, 0, 0, 0, "Harbour"}, {0, 0, 1, 0, "Harbour"}, {0, 0, 0, 1, "Hills"}, {0, 0, 1, 1, "Zuze"},
        {1, 0, 0, 0, nullptr},   {0, 1, 0, 0, nullptr},   {0, 0, 2, 0, nullptr}, {0, 0, 0, 2, nullptr},
        {-1, 0, 0, 0, nullptr},  {0, 0, -1, 0, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(district.Lookup(c.ax, c.az, c.sx, c.sz), c.name) << c.ax << c.az << c.sx << c.sz;
    }
}

TEST_F(DistrictTest, FirstNameWaitsTwoSecondsFadesInHoldsFourSecondsAndFadesOut) {
    // The timeline after Enter in frames of 1/8 s: the state and alpha at the end of each stretch.
    struct Step {
        int32_t frames;
        int32_t state;
        int32_t alpha;
    } steps[] = {
        {16, kDistrictFadingIn, 0},     // 2.0 s of start delay
        {2, kDistrictFadingIn, 64},     // fading in
        {3, kDistrictHolding, 255},     // the rest of the 0.5 s fade-in
        {12, kDistrictFadingOut, 255},  // 1.5 s held
        {20, kDistrictFadingOut, 255},  // 2.5 s more at full strength
        {2, kDistrictFadingOut, 127},   // fading out
        {2, kDistrictIdle, 0},          // the end of the 0.5 s fade-out
    };
    for (const Step& s : steps) {
        Run(0, 0, s.frames);
        EXPECT_EQ(district.state, s.state) << "after " << s.frames << " more frames";
        EXPECT_EQ(district.Alpha(), s.alpha) << "after " << s.frames << " more frames";
    }
    ASSERT_FALSE(g_drawn.empty());
    EXPECT_EQ(g_drawn.front().text, "<Harbour");
    int32_t full = 0;
    for (const Drawn& d : g_drawn) {
        full += d.alpha == 255;
    }
    EXPECT_NEAR(full * kFrame, 4.0f, 0.2f) << "4.0 s at full strength";
}

TEST_F(DistrictTest, AChangeDuringTheDisplayWaitsAndTheSameEntryIsOneDistrict) {
    Run(0, 0, 30);  // Harbour is showing
    Run(0, 1, 10);  // into the hills during the display: not taken
    EXPECT_STREQ(district.currentName, "Harbour");
    Run(0, 1, 60);  // the display has ended: the hills follow at once, without a start delay
    EXPECT_STREQ(district.currentName, "Hills");
    Run(0, 1, 80);
    ASSERT_EQ(district.state, kDistrictIdle);
    g_drawn.clear();
    Run(1, 0, 5);  // another sector of the same entry would be Harbour again ...
    EXPECT_STREQ(district.currentName, "Harbour");
    Run(1, 0, 80);
    g_drawn.clear();
    Run(0, 0, 5);  // ... and this one is the same entry: nothing new
    EXPECT_TRUE(g_drawn.empty());
    EXPECT_EQ(district.state, kDistrictIdle);
}

TEST_F(DistrictTest, ALongNameIsCutTo126Characters) {
    const char* extra[4] = {"Harbour", "Hills", longName.c_str()};
    table.names = extra;
    const int32_t longIndexes[4] = {2, 2, 2, 2};
    const int32_t* const longLists[1] = {longIndexes};
    table.areaLists = longLists;
    Run(0, 0, 1);
    EXPECT_EQ(std::string(district.text), "<" + std::string(126, 'x'));
}

TEST_F(DistrictTest, DisabledDisplayKeepsItsNameAndResumesWithoutDelay) {
    Run(0, 0, 80);
    ASSERT_EQ(district.state, kDistrictIdle);
    district.SetEnabled(false);
    Run(0, 1, 10);
    EXPECT_STREQ(district.currentName, "Harbour");
    district.SetEnabled(true);
    g_drawn.clear();
    Run(0, 1, 1);
    EXPECT_STREQ(district.currentName, "Hills");
    EXPECT_EQ(district.state, kDistrictFadingIn);
    Run(0, 1, 1);
    ASSERT_FALSE(g_drawn.empty());
    EXPECT_GT(g_drawn.back().alpha, 0) << "the fade-in starts at once";
}

TEST_F(DistrictTest, ARunningFadeHoldsTheAnnouncementBack) {
    fade.flags = kMngFadeRunning;
    fade.duration = 100.0f;
    Run(0, 0, 30);
    EXPECT_EQ(district.currentName, nullptr);
    fade.flags = 0;
    Run(0, 0, 1);
    EXPECT_STREQ(district.currentName, "Harbour");
}

TEST(DistrictPublishing, OnlyTheFirstDisplayIsPublished) {
    MngDistrict first;
    EXPECT_EQ(MngDistrict::Current(), &first);
    EXPECT_STREQ(first.text, "<");
    {
        MngDistrict second;
        EXPECT_EQ(MngDistrict::Current(), &first);
    }
    EXPECT_EQ(MngDistrict::Current(), &first) << "the second display's end took the first one's place away";
}

TEST(DistrictPublishing, TheLastDisplayGoneLeavesNone) {
    {
        MngDistrict only;
        EXPECT_EQ(MngDistrict::Current(), &only);
    }
    EXPECT_EQ(MngDistrict::Current(), nullptr);
}

}  // namespace

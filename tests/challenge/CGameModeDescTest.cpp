/*
 * Checks that a challenge description starts with known defaults, keeps linked controls consistent
 * when one of them changes, and derives its key, shown controls, vehicle checks and texts from the
 * current control values. The controls hang in one linked list, which the tests walk through next
 * or search with Find. Each test builds its own descriptions, sets a few controls and reads the
 * outcome, so the order of the tests does not matter. The units test also touches the shared
 * player options and has to put them back.
 */
#include "challenge/CGameModeDesc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "challenge/ChallengeTextIds.h"
#include "player/GServicePlayerData.h"

namespace {

TEST(CGameModeDescTest, FreshDescription) {
    CGameModeDesc desc;
    EXPECT_STREQ(desc.key, "UUFF0000");
    EXPECT_EQ(desc.source, 0);
    EXPECT_EQ(desc.GetKind(), -1);
    EXPECT_EQ(desc.GetType(), 0xC0C3);
    EXPECT_STREQ(desc.GetNameText(), "Mission Zuzevava");
    EXPECT_STREQ(desc.GetDescriptionText(), "ISLAND");
    int32_t records = 0;
    const FlashControl* last = nullptr;
    // The walk counts the nodes by hand, so the stored count and the stored last pointer are both
    // checked against the links themselves. A control linked in without updating either one fails
    // here.
    for (const FlashControl* c = desc.controls.first; c; c = c->next) {
        ++records;
        last = c;
    }
    EXPECT_EQ(records, 57);
    EXPECT_EQ(desc.controls.count, 57);
    ASSERT_NE(desc.controls.first, nullptr);
    EXPECT_EQ(desc.controls.first->id, 0);
    EXPECT_EQ(desc.controls.first->word1, 0u);
    EXPECT_EQ(last, desc.controls.last);
    EXPECT_EQ(last->id, FourCC("dbd1"));
}

// The list order: each group is followed by its six sub-controls, which carry its tag and page.
TEST(CGameModeDescTest, GroupsRegisterTheirSubControlsAfterThem) {
    CGameModeDesc desc;
    const struct {
        int32_t group;
        int32_t subs[6];
        uint32_t tag;
    } groups[] = {
        {FourCC("IAS0"), {FourCC("IAS1"), FourCC("IAS2"), FourCC("IAS3"), FourCC("IAS4"), FourCC("IAS5"), FourCC("IAS6")}, 533},
        {FourCC("VSpe"), {FourCC("VBra"), FourCC("VBrM"), FourCC("VMod"), FourCC("VSca"), FourCC("VScf"), FourCC("VSct")}, 518},
    };
    for (const auto& g : groups) {
        // Find gives the group's own node. From there next must lead straight to the six
        // sub-controls in table order, so a control registered in between breaks the test.
        const FlashControl* c = desc.Find(g.group);
        ASSERT_NE(c, nullptr);
        for (int32_t sub : g.subs) {
            c = c->next;
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->id, sub);
            EXPECT_EQ(c->word1, g.tag);
            EXPECT_EQ(c->page, 3);
            EXPECT_EQ(c->showMask, 0u);
        }
    }
}

// Gold, silver and bronze must stay at least one step of 5000 apart, and a change can push its
// neighbours either way. Gold at 300000 passes silver's 200000 and bronze's 240000, so silver
// becomes 305000 and bronze 310000. Bronze then set to 200000 lies below silver, which drops to
// 195000.
TEST(CGameModeDescTest, ReferenceTimesStayStrictlyIncreasing) {
    CGameModeDesc desc;
    EXPECT_EQ(desc.timeSilver.GetValue(), 200000);
    EXPECT_EQ(desc.timeBronze.GetValue(), 240000);
    desc.timeGold.SetValue(300000, true);
    EXPECT_EQ(desc.timeSilver.GetValue(), 305000);
    EXPECT_EQ(desc.timeBronze.GetValue(), 310000);
    // A listener brought down to its master pushes the master a step below it.
    desc.timeBronze.SetValue(200000, true);
    EXPECT_EQ(desc.timeSilver.GetValue(), 195000);
}

// Unlike the times, neighbouring speeds may be equal, so a conflict is settled by copying the
// value without a step. Gold at 10000 brings silver and bronze to 10000, and bronze raised to
// 20000 takes silver up to 20000.
TEST(CGameModeDescTest, ReferenceSpeedsStayNonIncreasing) {
    CGameModeDesc desc;
    desc.speedGold.SetValue(10000, true);
    EXPECT_EQ(desc.speedSilver.GetValue(), 10000);
    EXPECT_EQ(desc.speedBronze.GetValue(), 10000);
    desc.speedBronze.SetValue(20000, true);
    EXPECT_EQ(desc.speedSilver.GetValue(), 20000);
}

// The key is one letter for the kind, one for the type, then six hex digits made from the day of
// the month and the time. Here 5 * 86400 + 10 * 3600 + 20 * 60 + 30 = 469230, which is 0728EE. A
// kind of -1 gives U, and so does a type of 0 or kChallengeTypeUnset.
TEST(CGameModeDescTest, MakeKey) {
    const struct {
        int32_t kind, type;
        const char* key;
    } cases[] = {
        {3, kChallengeTypeMulti, "RM0728EE"},
        {0, kChallengeTypeSolo, "TS0728EE"},
        {1, kChallengeTypeClub, "SC0728EE"},
        {2, kChallengeTypeUnset, "DU0728EE"},
        {-1, 0, "UU0728EE"},
    };
    // Month and year stay zero because the expected digits follow from the day, hour, minute and
    // second alone.
    std::tm local{};
    local.tm_mday = 5;
    local.tm_hour = 10;
    local.tm_min = 20;
    local.tm_sec = 30;
    for (const auto& c : cases) {
        CGameModeDesc desc;
        desc.kind.SetValue(c.kind, false);
        desc.type.SetValue(c.type, false);
        desc.MakeKey(local);
        EXPECT_STREQ(desc.key, c.key);
    }
}

TEST(CGameModeDescTest, PageMasks) {
    CGameModeDesc desc;
    // Four kinds times three types give twelve combinations on one description. Masks must
    // therefore follow the current values and keep nothing from the previous round.
    for (int32_t kind = 0; kind <= 3; ++kind) {
        for (int32_t type : {kChallengeTypeSolo, kChallengeTypeMulti, kChallengeTypeClub}) {
            desc.kind.SetValue(kind, false);
            desc.type.SetValue(type, false);
            for (const FlashControl* c = desc.controls.first; c; c = c->next) {
                // No control may appear on page 2 in any combination; the id is printed in hex to
                // identify the one that does.
                EXPECT_FALSE(desc.IsControlShown(*c, 2)) << std::hex << c->id;
            }
            EXPECT_EQ(desc.IsControlShown(desc.timeBonus, 3), kind != 1) << kind;
            EXPECT_EQ(desc.IsControlShown(desc.speedSilver, 3), kind == 1 && type == kChallengeTypeSolo) << kind;
            // The page-1 switches of a time attack: all but "ChNC" outside multi.
            if (kind == 0) {
                EXPECT_TRUE(desc.IsControlShown(desc.countdownOn, 1));
                EXPECT_FALSE(desc.IsControlShown(desc.countdownOn, 3));
                EXPECT_EQ(desc.IsControlShown(desc.noCollision, 1), false);
            }
        }
    }
    // A listener of a check box is shown while its master is on.
    desc.kind.SetValue(0, false);
    // countdownOn is still at its default here, so its listener is hidden although the kind alone
    // would not hide it.
    EXPECT_FALSE(desc.IsControlShown(desc.countdown, 3));
    desc.countdownOn.SetValue(1, true);
    EXPECT_TRUE(desc.IsControlShown(desc.countdown, 3));
}

// Restriction 4 is a class range and 3 a single class. With vehicle type 2 (bikes) the range is
// refused in both orders: choosing bikes lowers an existing 4 to 3, and setting 4 afterwards ends
// at 3 again. Back on type 1 the range holds.
TEST(CGameModeDescTest, BikeTypeLowersAClassRangeToOneClass) {
    CGameModeDesc desc;
    desc.restriction.SetValue(4, true);
    EXPECT_EQ(desc.restriction.GetValue(), 4);
    desc.vehicleType.SetValue(2, true);
    EXPECT_EQ(desc.restriction.GetValue(), 3);
    desc.restriction.SetValue(4, true);
    EXPECT_EQ(desc.restriction.GetValue(), 3);
    desc.vehicleType.SetValue(1, true);
    desc.restriction.SetValue(4, true);
    EXPECT_EQ(desc.restriction.GetValue(), 4);
}

TEST(CGameModeDescTest, ImperialUnitsGiveTheSpeedThresholdInMiles) {
    GPlayerOptions& options = GetPlayerDataService().options;
    // The options are shared by the whole process, so the old units are kept and restored;
    // otherwise later tests would run in imperial units.
    const int32_t units = options.units;
    options.units = kUnitsImperial;
    // The units are read while the description is built. The option is restored before the checks,
    // which shows that a finished description keeps its numbers.
    CGameModeDesc imperial;
    options.units = units;
    EXPECT_EQ(imperial.speedThreshold.GetValue(), 6435);
    // The step is not scaled like the threshold: 804 / 500 is about 1.61, while 6435 / 5000 is
    // about 1.29. Each unit system has its own pair of defaults.
    EXPECT_EQ(imperial.speedThreshold.step, 804);
    CGameModeDesc metric;
    EXPECT_EQ(metric.speedThreshold.GetValue(), 5000);
    EXPECT_EQ(metric.speedThreshold.step, 500);
}

TEST(CGameModeDescTest, TypedNameUntilADatabaseNameIsChosen) {
    CGameModeDesc desc;
    desc.SetName("A very long typed name that goes on and on past the sixty-four characters of its field");
    // The field holds 64 characters with the terminator, so 63 remain of the longer text.
    EXPECT_EQ(std::strlen(desc.GetNameText()), 63u);
    // While databaseName is -1 no database name is chosen, and GetNameText answers with the typed
    // text.
    EXPECT_EQ(desc.databaseName.GetValue(), -1);
    EXPECT_EQ(std::string(desc.GetNameText()).substr(0, 12), "A very long ");
}

TEST(CGameModeDescTest, ResetPutsTheDefaultsBack) {
    CGameModeDesc desc;
    desc.kind.SetValue(3, false);
    desc.reward.SetValue(5, false);
    desc.countdownOn.SetValue(1, true);
    desc.SetName("x");
    desc.ResetToDefaults();
    EXPECT_EQ(desc.GetKind(), -1);
    EXPECT_EQ(desc.reward.GetValue(), 20000);
    EXPECT_EQ(desc.reward.max, 200000);
    EXPECT_FALSE(desc.reward.clamp);
    // Only countdownOn was set above, so this checks that the reset also reaches the control that
    // depends on it.
    EXPECT_FALSE(desc.countdown.enabled);
    EXPECT_STREQ(desc.GetNameText(), "Mission Zuzevava");
}

}  // namespace

namespace {

// The player's level against the required one (player levels count from 0, required levels from 1).
TEST(CGameModeDescRequirementsTest, RequiredLevel) {
    // A level is too low when required > player + 1. Required 3 against player 1 compares 3 with 2
    // and fails, while required 2 against player 1 is just enough. Required 0 asks for nothing.
    const struct {
        int32_t required, player;
        bool tooLow;
    } cases[] = {{3, 1, true}, {2, 1, false}, {0, 0, false}, {6, 5, false}, {6, 4, true}, {1, 0, false}};
    for (const auto& c : cases) {
        CGameModeDesc desc;
        desc.playerLevel.SetValue(c.required, false);
        // The level is judged without any vehicle: no current car and an empty garage are valid
        // input.
        EXPECT_EQ(desc.CheckRequirements(c.player, nullptr, nullptr, 0).levelTooLow, c.tooLow)
            << c.required << " " << c.player;
    }
}

TEST(CGameModeDescRequirementsTest, VehicleRestrictions) {
    const RequirementVehicle carB{101, false, 77, kTextCarClasses[1]};
    const RequirementVehicle carE{102, false, 78, kTextCarClasses[4]};
    const RequirementVehicle bikeA{201, true, 77, kTextBikeClasses[0]};
    // Restriction 0 accepts any class, 2 one model, 3 a single class and 4 a range. The class
    // columns are positions in the class tables, so carB is 1, carE is 4 and bikeA is 0. The range
    // 1 to 4 takes both cars and leaves the bike out; a start of 4 with an end of 1 is not swapped
    // and accepts nothing.
    const struct {
        const char* what;
        int32_t vehicleType, restriction, single, rangeEnd, rangeStart;
        bool carBFits, carEFits, bikeFits;
    } cases[] = {
        {"any", 0, 0, 0, 0, 0, true, true, true},
        {"cars only", 1, 0, 0, 0, 0, true, true, false},
        {"bikes only", 2, 0, 0, 0, 0, false, false, true},
        {"class B", 0, 3, 1, 0, 0, true, false, false},
        {"class A takes the bike class mA", 0, 3, 0, 0, 0, false, false, true},
        {"classes B to E", 0, 4, 0, 4, 1, true, true, false},
        {"a range whose end is above its start", 0, 4, 0, 1, 4, false, false, false},
        {"model 102", 0, 2, 0, 0, 0, false, true, false},
    };
    for (const auto& c : cases) {
        CGameModeDesc desc;
        desc.vehicleType.SetValue(c.vehicleType, true);
        desc.restriction.SetValue(c.restriction, true);
        // The operands live in the choice slots, whatever the slot names suggest: the single class
        // in kVehicleScale, the range's end in kVehicleClassFilter and its start in
        // kVehicleClassModel.
        desc.restriction.choices[kVehicleScale].value = c.single;
        desc.restriction.choices[kVehicleClassFilter].value = c.rangeEnd;
        desc.restriction.choices[kVehicleClassModel].value = c.rangeStart;
        // Model 102 is set in each case but counts only under restriction 2, as carB (101) still
        // fits in others.
        desc.restriction.choices[kVehicleModel].value = 102;
        EXPECT_EQ(desc.AcceptsVehicle(carB), c.carBFits) << c.what;
        EXPECT_EQ(desc.AcceptsVehicle(carE), c.carEFits) << c.what;
        EXPECT_EQ(desc.AcceptsVehicle(bikeA), c.bikeFits) << c.what;
    }
}

// The current car first; otherwise the first garage car that fits.
TEST(CGameModeDescRequirementsTest, CurrentCarThenGarage) {
    CGameModeDesc desc;
    desc.vehicleType.SetValue(2, true);
    const RequirementVehicle car{101, false, 77, kTextCarClasses[1]};
    const RequirementVehicle bike{201, true, 77, kTextBikeClasses[0]};
    // The only bike stands last, so the count passed with the array decides whether the search
    // reaches it.
    const RequirementVehicle garage[] = {car, car, bike};
    RequirementResult r = desc.CheckRequirements(0, &bike, garage, 3);
    EXPECT_TRUE(r.currentCarFits);
    // The garage holds a fitting bike, yet the flag stays false because a fitting current car ends
    // the search.
    EXPECT_FALSE(r.garageCarFits);
    r = desc.CheckRequirements(0, &car, garage, 3);
    EXPECT_FALSE(r.currentCarFits);
    EXPECT_TRUE(r.garageCarFits);
    r = desc.CheckRequirements(0, &car, garage, 2);
    EXPECT_FALSE(r.currentCarFits);
    EXPECT_FALSE(r.garageCarFits);
}

}  // namespace

namespace {

// A single class fills only the first text; a range puts its low class first and its high class
// second, so low 1 and high 5 give B and F. Bike classes come from their own table, where position
// 2 has no text. One bad end, such as 9, blanks both texts. Blank here means the literal word
// "empty", which menus must not confuse with a zero-length string.
TEST(CGameModeDescTextsTest, RestrictionTexts) {
    const struct {
        int32_t vehicleType, restriction, single, high, low;
        const char* first;
        const char* second;
    } cases[] = {
        {0, 0, 0, 0, 0, "empty", "empty"},
        {0, 3, 2, 0, 0, "C", "empty"},
        {1, 3, 6, 0, 0, "G", "empty"},
        {2, 3, 1, 0, 0, "mB", "empty"},
        {2, 3, 2, 0, 0, "empty", "empty"},
        {0, 4, 0, 5, 1, "B", "F"},
        {2, 3, 0, 1, 0, "mA", "empty"},
        {0, 4, 0, 9, 1, "empty", "empty"},
        {0, 1, 0, 0, 0, "empty", "empty"},
    };
    for (const auto& c : cases) {
        CGameModeDesc desc;
        desc.vehicleType.SetValue(c.vehicleType, true);
        desc.restriction.SetValue(c.restriction, true);
        desc.restriction.choices[kVehicleScale].value = c.single;
        desc.restriction.choices[kVehicleClassFilter].value = c.high;
        desc.restriction.choices[kVehicleClassModel].value = c.low;
        char first[8], second[8];
        desc.GetRestrictionTexts(first, second);
        EXPECT_STREQ(first, c.first) << c.vehicleType << c.restriction;
        EXPECT_STREQ(second, c.second) << c.vehicleType << c.restriction;
    }
}

// The summary stays inside the buffer whatever its capacity, and a model needs 99 bytes of room.
TEST(CGameModeDescTextsTest, SummaryStaysInsideItsBuffer) {
    CGameModeDesc desc;
    desc.vehicleType.SetValue(1, true);
    for (int32_t capacity : {1, 2, 8}) {
        // Four extra bytes filled with x lie behind the stated capacity, so a write just past it
        // is noticed without leaving the vector.
        std::vector<char> buffer(static_cast<size_t>(capacity) + 4, 'x');
        EXPECT_EQ(desc.GetSummaryText(buffer.data(), capacity, true), buffer.data());
        EXPECT_LT(std::strlen(buffer.data()), static_cast<size_t>(capacity));
        EXPECT_EQ(buffer[static_cast<size_t>(capacity)], 'x') << "nothing past the capacity";
    }
    EXPECT_EQ(desc.GetSummaryText(nullptr, 10, true), nullptr);
    // Fifty bytes are less than the 99 a model needs, so its text is left out whole instead of
    // being cut.
    char small[50];
    desc.vehicleType.SetValue(0, true);
    desc.restriction.SetValue(2, true);
    EXPECT_STREQ(desc.GetSummaryText(small, sizeof small, true), "");
}

}  // namespace

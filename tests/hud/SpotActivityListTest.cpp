// The spot menu's list: the activity the menu names chooses the places it lists (the rentals with both
// their kinds), each line shows a place's name, an unknown name lists the player's houses.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "hud/SpotActivityList.h"
#include "world/CSpot.h"
#include "worldbankwriter/SpotTableWriter.h"

namespace {

// The list without a movie: the menu's name is given, the lines' texts are kept.
class ListUnderTest : public SpotActivityList {
public:
    std::string whatSpot;
    // Keyed by the full variable path; a variable that was never written reads back as an empty
    // string.
    std::map<std::string, std::string> texts;

protected:
    // Returns true for an empty name too, so the "" case tests a name that was read, not a failed
    // read.
    bool ReadWhatSpot(char* text, int32_t size) override {
        snprintf(text, static_cast<size_t>(size), "%s", whatSpot.c_str());
        return true;
    }
    void WriteText(const char* variable, const char* text) override { texts[variable] = text; }
    // With no integer to read and no clip found, the list works from its own members, which the
    // tests set directly.
    bool ReadInt(const char*, int32_t*) override { return false; }
    bool ClipExists(const char*) override { return false; }
};

SpotSpec Spot(const char* name, uint8_t type, uint8_t subType) {
    SpotSpec spec;
    spec.name = name;
    spec.bankName = name;
    spec.type = type;
    spec.subType = subType;
    return spec;
}

class SpotActivityListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ByteBuffer table;
        // Places of one kind are deliberately not adjacent: RENT_1 and RENT_2 have PAINT_1 between
        // them, so a list must pick its places from the whole table and keep their order.
        ASSERT_TRUE(BuildSpotTable({Spot("DEALER_1", 1, 0), Spot("WASH_1", 8, 0), Spot("RENT_1", 8, 2),
                                    Spot("PAINT_1", 8, 1), Spot("RENT_2", 8, 3), Spot("DEALER_2", 1, 0),
                                    Spot("TUNE_1", 4, 0)},
                                   table));
        ASSERT_TRUE(CSpotTable::Install(table.data(), static_cast<uint32_t>(table.size())));
    }
    void TearDown() override { CSpotTable::Clear(); }
};

// Four places have type 8, so the sub-kind has to separate them. "carRental" reports sub-kind 2
// yet counts 2 places, RENT_1 with sub-type 2 and RENT_2 with 3, while "carWash" finds only
// WASH_1.
TEST_F(SpotActivityListTest, TheMenusNameChoosesThePlaces) {
    struct Case {
        const char* whatSpot;
        int32_t kind;
        int32_t subKind;
        int32_t count;
        const char* first;
    } cases[] = {
        {"carDealer", 1, 0, 2, "DEALER_1"},
        {"bikeDealer", 2, 0, 0, nullptr},
        {"goodies", 3, 0, 0, nullptr},
        {"tuning", 4, 0, 1, "TUNE_1"},
        {"carWash", 8, 0, 1, "WASH_1"},
        {"carPaint", 8, 1, 1, "PAINT_1"},
        {"carRental", 8, 2, 2, "RENT_1"},
        {"estates", 8, 4, 0, nullptr},
        {"home", kSpotListHouses, 0, 0, nullptr},  // no player: no house
        {"", kSpotListHouses, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.whatSpot);
        ListUnderTest list;
        list.whatSpot = c.whatSpot;
        list.OnCommand("open", nullptr);
        EXPECT_EQ(list.kind, c.kind);
        EXPECT_EQ(list.subKind, c.subKind);
        EXPECT_EQ(list.GetCount(), c.count);
        const CSpot* first = list.GetSpot(0);
        // Compares presence first and stops on a mismatch, so the name is read only from a place
        // that exists.
        ASSERT_EQ(first != nullptr, c.first != nullptr);
        if (first) {
            // One byte more than the name size, and zeroed, so a name of full length still ends in
            // a terminator.
            char name[kSpotNameSize + 1] = {};
            CSpot::IdToName(first->id, name);
            EXPECT_STREQ(name, c.first);
        }
        // The count is one past the last valid index; for an empty list this is index 0 again.
        EXPECT_EQ(list.GetSpot(c.count), nullptr);
    }
}

// Lines are numbered from 1 in the clip; a line past the places reads "UNKNOW NAME".
TEST_F(SpotActivityListTest, EachLineShowsItsPlacesName) {
    ListUnderTest list;
    snprintf(list.path, sizeof list.path, "%s", kSpotListPath);
    list.whatSpot = "carRental";
    list.OnCommand("open", nullptr);
    // The first argument is the place's index and the second the line counted from 0: (1, 0) puts
    // RENT_2 in line1. (2, 1) asks for a third rental where there are two, so line2 gets the
    // unknown name.
    list.FillLine(1, 0);
    list.FillLine(2, 1);
    EXPECT_EQ(list.texts["/menus/ss_menus/array/spots/line1:name"], "RENT_2");
    EXPECT_EQ(list.texts["/menus/ss_menus/array/spots/line2:name"], kSpotListUnknownName);
    list.start = 0;
    list.curLine = 1;
    list.OnSelectionChanged();
    EXPECT_EQ(list.selected, list.GetSpot(1));
    // The same object is opened again under another name. The old selection was index 1, which the
    // single-place car wash list does not have.
    list.whatSpot = "carWash";
    list.OnCommand("open", nullptr);
    EXPECT_TRUE(list.selected == nullptr || list.selected == list.GetSpot(0))
        << "a rental stays selected in the car wash list";
}

}  // namespace

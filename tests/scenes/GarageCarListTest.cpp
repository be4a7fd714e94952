// The garage car list: its order by car name, by house name or by place, either way round; a moving car's
// line; the cars of the viewed house in gold; a list for one house silent until the player data changes.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "player/CPlayerGarage.h"
#include "scenes/GarageCarList.h"

namespace {

constexpr uint64_t kHouseA = 0xA1, kHouseB = 0xB2;

// The names come from a table; the movie is the labels and texts the list writes.
class TestList : public GarageCarList {
public:
    using GarageCarList::GarageCarList;
    std::map<int32_t, std::string> cars;
    std::map<uint64_t, std::string> houses;
    std::map<std::string, std::string> labels, texts;
    const CPlayerGarage* places = nullptr;

protected:
    std::string CarName(int32_t slot) const override { return cars.at(slot); }
    std::string HouseName(int32_t slot) const override { return houses.at(places->places[slot].GetHouse()); }
    void GotoLabel(const char* clip, const char* label, bool) override { labels[clip] = label; }
    void WriteText(const char* variable, const char* text) override { texts[variable] = text; }
    bool ReadInt(const char*, int32_t*) override { return false; }
};

class GarageCarListTest : public ::testing::Test {
protected:
    void SetUp() override {
        garage = std::make_unique<CPlayerGarage>();
        // Places 1, 4, 6 and 9: "Zeta" in B, "Alpha" in A, "Mid" in B, "Beta" in A.
        const struct {
            int32_t place;
            uint64_t house;
            const char* name;
        } cars[] = {{1, kHouseB, "Zeta"}, {4, kHouseA, "Alpha"}, {6, kHouseB, "Mid"}, {9, kHouseA, "Beta"}};
        for (const auto& c : cars) {
            garage->places[c.place].houseKey.Set64(c.house);
            garage->places[c.place].slot.SetCarBasic(100 + c.place);
            names[c.place] = c.name;
        }
        garage->RecountUsed();
    }
    std::unique_ptr<TestList> List(bool forHouse) {
        auto list = forHouse ? std::make_unique<TestList>(garage.get(), kHouseA) : std::make_unique<TestList>(garage.get());
        list->cars = names;
        list->houses = {{kHouseA, "Hillside"}, {kHouseB, "Bayview"}};
        list->places = garage.get();
        snprintf(list->path, sizeof list->path, "%s", "/ss_menu/array_list");
        list->nbLines = 6;
        return list;
    }
    std::vector<int32_t> Order(const TestList& list) {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < 4; ++i) {
            out.push_back(list.GetSlotAt(i));
        }
        return out;
    }
    std::unique_ptr<CPlayerGarage> garage;
    std::map<int32_t, std::string> names;
};

TEST_F(GarageCarListTest, SortsByCarNameHouseNameOrPlaceEitherWayRound) {
    const struct {
        int32_t mode;
        bool descending;
        std::vector<int32_t> order;
    } cases[] = {
        {0, false, {4, 9, 6, 1}},  // Alpha, Beta, Mid, Zeta
        {0, true, {1, 6, 9, 4}},
        {1, false, {1, 6, 4, 9}},  // Bayview (1, 6), then Hillside (4, 9): equal names keep their order
        {2, false, {1, 4, 6, 9}},
        {7, true, {9, 6, 4, 1}},
    };
    auto list = List(false);
    for (const auto& c : cases) {
        list->sortMode = c.mode;
        list->sortDescending = c.descending;
        list->Sort();
        EXPECT_EQ(Order(*list), c.order) << "mode " << c.mode << " descending " << c.descending;
    }
    EXPECT_EQ(list->GetSlotAt(4), -1);
}

TEST_F(GarageCarListTest, AListForAHouseIsSilentUntilItsFirstChange) {
    auto list = List(true);
    EXPECT_EQ(list->GetCount(), 0);
    list->OnNotify(0);
    EXPECT_FALSE(list->singleHouse);
    EXPECT_EQ(list->GetCount(), 4);
    EXPECT_EQ(list->texts["/:nb_cars"], "4");
    // Sorted by place: line 2 is place 4 (house A, the viewed one) in gold, line 1 place 1 normal.
    EXPECT_EQ(list->labels["/ss_menu/array_list/line1"], "normal");
    EXPECT_EQ(list->labels["/ss_menu/array_list/line2"], "gold");
    EXPECT_EQ(list->texts["/ss_menu/array_list/line2/:IsValid"], "0");
    EXPECT_EQ(list->texts["/ss_menu/array_list/line2:column1"], "Alpha");
    EXPECT_EQ(list->texts["/ss_menu/array_list/line2:column2"], "Hillside");
    EXPECT_EQ(list->labels["/ss_menu/array_list/line5"], "empty") << "past the cars";
}

TEST_F(GarageCarListTest, AMovingCarShowsItsOwnLineWhateverTheHouse) {
    garage->places[4].slot.SetState(kGarageSlotMoving);
    for (bool forHouse : {true, false}) {
        auto list = List(forHouse);
        list->OnNotify(0);
        EXPECT_EQ(list->labels["/ss_menu/array_list/line2"], "red") << forHouse;
        EXPECT_EQ(list->labels["/ss_menu/array_list/line4"], forHouse ? "gold" : "normal") << forHouse;
    }
}

}  // namespace

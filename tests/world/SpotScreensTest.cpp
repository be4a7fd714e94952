// What the spot screens read of a spot: the filter masks, the icons, the entry check and the vehicle
// class bits.

#include <gtest/gtest.h>

#include <cstring>

#include "world/CSpot.h"
#include "world/SpotHooks.h"

namespace {

// Answers for the player hooks below. The lambdas read them when called, so a test can change them
// between rows without installing the hooks again.
bool g_owned = false;
int32_t g_stat = 0;
int32_t g_level = 0;
bool g_currentCar = true;
bool g_garageCar = false;

class SpotScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_owned = false;
        g_stat = 0;
        g_level = 0;
        g_currentCar = true;
        g_garageCar = false;
        SpotHooks hooks;
        hooks.hasItem = [](uint64_t) { return g_owned; };
        hooks.getStatInt = [](uint64_t) { return g_stat; };
        hooks.playerLevel = [] { return g_level; };
        hooks.currentCarAllowed = [](const CSpot&) { return g_currentCar; };
        hooks.garageCarAllowed = [](const CSpot&) { return g_garageCar; };
        // Knows one car class and one bike class; other names give -1. strcmp needs a real string,
        // so the null name in the last test has to be turned away before this hook.
        hooks.resolveNameId = [](const char* name) {
            return std::strcmp(name, "Class_C") == 0 ? 75900264 : std::strcmp(name, "Bike_B") == 0 ? 77800264 : -1;
        };
        // Gives the same answer for any brand: the two class bits 0x3000, and only the second flag
        // set, which appears in the brand row's mask as 0x80.
        hooks.brandClassFlags = [](uint32_t, bool* first, bool* second) {
            *first = false;
            *second = true;
            return 0x3000u;
        };
        // Model 2 is a bike, other ids are cars, and id 0 reports failure.
        hooks.modelClass = [](uint32_t id, bool* bike, uint32_t* flag) {
            *bike = id == 2;
            *flag = id == 2 ? 0x80000u : 0x4000u;
            return id != 0;
        };
        SetSpotHooks(hooks);
    }
    void TearDown() override { SetSpotHooks(SpotHooks{}); }
    static CSpot Make(uint8_t type, uint8_t subType, const char* name = "S") {
        CSpot s;
        s.id = CSpot::MakeId(name);
        s.type = type;
        s.subType = subType;
        return s;
    }
};

// Type 0 is split by ownership and type 8 by sub-type, while types 4 and 9 share the bit 0x80.
TEST_F(SpotScreensTest, PlacesGetAPlaceMaskByTypeAndService) {
    struct Case {
        uint8_t type, subType;
        bool owned;
        uint32_t mask;
    } cases[] = {
        {0, 0, true, 0x1}, {0, 0, false, 0x2}, {1, 0, false, 0x8}, {2, 0, false, 0x10}, {3, 0, false, 0x100},
        {4, 0, false, 0x80}, {5, 0, false, 0x400}, {6, 0, false, 0x200}, {8, 0, false, 0x40}, {8, 1, false, 0x20},
        {8, 9, false, 0x20}, {8, 4, false, 0x4}, {8, 2, false, 0x800}, {9, 0, false, 0x80},
    };
    for (const Case& c : cases) {
        g_owned = c.owned;
        CSpotFilterRecord r;
        // Filled with a value beforehand to show that a place clears the vehicle mask instead of
        // leaving it alone.
        r.vehicleMask = 77;
        CSpot::GetFilterFlags(Make(c.type, c.subType), r);
        EXPECT_EQ(r.group, 2) << int(c.type);
        EXPECT_EQ(r.placeMask, c.mask) << int(c.type) << " " << int(c.subType);
        EXPECT_EQ(r.vehicleMask, 0u);
    }
}

// The sub-type's high digit picks the mode bit, which the HACK names override, and its low digit
// picks 0x200, 0x400 or 0x800. With low digit 0 the stat adds 0x40 for 0 or 0x20 for 1. For 0x30
// with stat 1 this gives 0x8, 0x200 and 0x20. The vehicle and class bits follow from the remaining
// fields.
TEST_F(SpotScreensTest, ChallengesGetAVehicleMaskFromModeCodeAndRestriction) {
    struct Case {
        const char* name;
        uint8_t subType;
        int32_t stat;
        // vehicles is 0 for cars and bikes, 1 for cars, 2 for bikes. Car classes take the seven
        // bits from 0x1000 and bike classes the two from 0x80000, so class 1 for both gives 0x2000
        // and 0x100000. A class number out of range sets all nine bits, 0x1FF000. Ranges are cut
        // to the classes that exist: cars 2 to 9 become 2 to 6, or 0x7C000.
        uint8_t vehicles, restriction, cls, high, low;
        uint32_t ids0;
        uint32_t mask;
    } cases[] = {
        // Mode bits, code bits, then an unrestricted spot for cars and bikes.
        {"R", 0x10, 0, 0, 0, 0, 0, 0, 0, 0x2 | 0x200 | 0x40 | 0x100 | 0x7F000 | 0x180000},
        {"R", 0x30, 1, 1, 0, 0, 0, 0, 0, 0x8 | 0x200 | 0x20 | 0x100 | 0x7F000},
        {"R", 0x21, 0, 2, 0, 0, 0, 0, 0, 0x1 | 0x400 | 0x100 | 0x180000},
        {"R", 0xF2, 0, 2, 0, 0, 0, 0, 0, 0x1 | 0x800 | 0x100 | 0x180000},
        {"HACK_HVK", 0x10, 0, 2, 0, 0, 0, 0, 0, 0x200 | 0x40 | 0x100 | 0x180000},
        {"HACK_DRV", 0x11, 0, 2, 0, 0, 0, 0, 0, 0x4 | 0x400 | 0x100 | 0x180000},
        // Brand, model.
        {"R", 0x00, 0, 0, 1, 0, 0, 0, 5, 0x1 | 0x200 | 0x40 | 0x3000 | 0x80},
        {"R", 0x00, 0, 0, 2, 0, 0, 0, 1, 0x1 | 0x200 | 0x40 | 0x80 | 0x4000},
        {"R", 0x00, 0, 0, 2, 0, 0, 0, 2, 0x1 | 0x200 | 0x40 | 0x100 | 0x80000},
        // Class: a car class, a bike class, an unknown class.
        {"R", 0x00, 0, 1, 3, 2, 0, 0, 0, 0x1 | 0x200 | 0x40 | 0x80 | 0x4000},
        {"R", 0x00, 0, 0, 3, 1, 0, 0, 0, 0x1 | 0x200 | 0x40 | 0x80 | 0x2000 | 0x100 | 0x100000},
        {"R", 0x00, 0, 1, 3, 9, 0, 0, 0, 0x1 | 0x200 | 0x40 | 0x80 | 0x1FF000},
        {"R", 0x00, 0, 2, 3, 4, 0, 0, 0, 0x1 | 0x200 | 0x40 | 0x100 | 0x1FF000},
        // Ranges: cars 2..9 capped at 6, bikes 0..1; bikes 0..0.
        {"R", 0x00, 0, 1, 4, 0, 9, 2, 0, 0x1 | 0x200 | 0x40 | 0x80 | 0x7C000},
        {"R", 0x00, 0, 2, 4, 0, 3, 0, 0, 0x1 | 0x200 | 0x40 | 0x100 | 0x180000},
        {"R", 0x00, 0, 2, 4, 0, 0, 0, 0, 0x1 | 0x200 | 0x40 | 0x100 | 0x80000},
    };
    for (const Case& c : cases) {
        g_stat = c.stat;
        CSpot s = Make(7, c.subType, c.name);
        s.vehicles = c.vehicles;
        s.restriction = c.restriction;
        s.vehicleClass = c.cls;
        s.highestClass = c.high;
        s.lowestClass = c.low;
        // Holds the brand for restriction 1 and the model for restriction 2.
        s.vehicleIds[0] = c.ids0;
        CSpotFilterRecord r;
        CSpot::GetFilterFlags(s, r);
        EXPECT_EQ(r.group, 1);
        EXPECT_EQ(r.placeMask, 0u);
        // std::hex stays in force for the rest of the message, so the numbers after it print in
        // hexadecimal too.
        EXPECT_EQ(r.vehicleMask, c.mask) << std::hex << c.name << " sub " << int(c.subType) << " restriction "
                                         << int(c.restriction) << " got " << r.vehicleMask;
    }
}

// For type 7 the sub-type's high digit selects the icon, with 1 and 3 having their own and 2 and
// 15 falling back to 0, and the low digit is the code class. So 0x31 gives icon 3 and class 1.
TEST_F(SpotScreensTest, IconsAndCodeClasses) {
    struct Case {
        uint8_t type, subType;
        bool owned;
        int32_t icon, codeClass;
    } cases[] = {
        {0, 0, true, 11, 0}, {0, 0, false, 12, 0}, {1, 0, false, 5, 0},   {2, 0, false, 4, 0},
        {3, 0, false, 9, 0}, {4, 0, false, 10, 0}, {5, 0, false, 13, 0},  {6, 0, false, 14, 0},
        {7, 0x10, false, 1, 0}, {7, 0x31, false, 3, 1}, {7, 0x22, false, 0, 2}, {7, 0xF1, false, 0, 1},
        {8, 0, false, 7, 0}, {8, 1, false, 15, 0}, {8, 2, false, 6, 0},   {8, 3, false, 6, 0},
        {8, 4, false, 8, 0}, {8, 9, false, 20, 0}, {8, 5, false, -5, 0},  // unchanged
    };
    for (const Case& c : cases) {
        g_owned = c.owned;
        // Values no row expects by accident: sub-type 5 of type 8 must leave the icon at -5, while
        // the code class is written in each row, 0 for places.
        int32_t icon = -5;
        int32_t codeClass = 9;
        CSpot::GetIconKind(Make(c.type, c.subType), icon, codeClass);
        EXPECT_EQ(icon, c.icon) << int(c.type) << " " << int(c.subType);
        EXPECT_EQ(codeClass, c.codeClass) << int(c.type) << " " << int(c.subType);
    }
}

// The player may be one level short: required 3 passes at level 2 but is too low at level 1. The
// car check is separate, so the second row is too low and still allowed. A suitable garage car is
// enough when the current car is not.
TEST_F(SpotScreensTest, EntryChecksTheLevelAndTheCarThenTheGarage) {
    struct Case {
        uint8_t required;
        int32_t level;
        bool current, garage;
        bool tooLow, allowed;
    } cases[] = {
        {0, 0, true, false, false, true},  {3, 1, true, false, true, true},  {3, 2, true, false, false, true},
        {3, 5, false, false, false, false}, {1, 0, false, true, false, true},
    };
    for (const Case& c : cases) {
        g_level = c.level;
        g_currentCar = c.current;
        g_garageCar = c.garage;
        CSpot s = Make(7, 0);
        s.level = c.required;
        // Both results start as the opposite of what is expected, so an output that CheckEntry did
        // not write fails the row.
        bool tooLow = !c.tooLow;
        bool allowed = !c.allowed;
        CSpot::CheckEntry(s, tooLow, allowed);
        EXPECT_EQ(tooLow, c.tooLow) << int(c.required) << " " << c.level;
        EXPECT_EQ(allowed, c.allowed) << c.current << " " << c.garage;
    }
}

// Car class identifiers step by 1000000 from 73900264 to 79900264 and bike ones from 76800264 to
// 77800264, each step moving to the next bit. Other values, 0 and -1 among them, give no flag.
TEST_F(SpotScreensTest, VehicleClassFlagsByNameIdentifier) {
    struct Case {
        int32_t id;
        uint32_t flag;
    } cases[] = {
        {73900264, 0x1000}, {74900264, 0x2000},  {75900264, 0x4000},   {76900264, 0x8000}, {77900264, 0x10000},
        {78900264, 0x20000}, {79900264, 0x40000}, {76800264, 0x80000}, {77800264, 0x100000}, {78800264, 0},
        {0, 0},              {-1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetVehicleClassFlagOfId(c.id), c.flag) << c.id;
    }
    // Goes through the name hook first: Class_C resolves to 75900264, which maps to 0x4000. An
    // unknown name resolves to -1 and so to 0.
    EXPECT_EQ(GetVehicleClassFlag("Class_C"), 0x4000u);
    EXPECT_EQ(GetVehicleClassFlag("Bike_B"), 0x100000u);
    EXPECT_EQ(GetVehicleClassFlag("Unknown"), 0u);
    EXPECT_EQ(GetVehicleClassFlag(nullptr), 0u);
    // With default hooks nothing resolves names, so a name that gave a flag just above now gives
    // 0.
    SetSpotHooks(SpotHooks{});
    EXPECT_EQ(GetVehicleClassFlag("Class_C"), 0u) << "no database: no class";
    EXPECT_EQ(GetVehicleClassFlagOf(nullptr), 0u);
}

}  // namespace

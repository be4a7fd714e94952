// The car display's tuning pages opened through the debug menu's page table: each page's items in
// order with their ranges, steps and defaults, all editing the global tuning values in place.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../render/DebugPageItems.h"
#include "cars/CarDisplayPages.h"
#include "cars/CarDisplayReport.h"
#include "cars/CarDisplayTuning.h"
#include "qvDebug/qvDebug.h"
#include "qvDebug/qvDebugPageTable.h"

namespace {

// One menu row, as read from the library or as expected. Four zeros in the numbers are what Open
// leaves for an item that has no float range, such as "WHEEL ATT." or "DISPLAY".
struct Item {
    std::string label;
    void* target;
    float min, max, step, start;
};

// The page table and the tuning values are globals, so both are reset before and after a test;
// otherwise pages or edited values would leak from one test into the next.
class CarDisplayPages : public testing::Test {
protected:
    void SetUp() override {
        ResetCarDisplayTuning();
        qvDebugGetPageTable() = qvDebugPageTable{};
        ASSERT_TRUE(StartDebugLibrary(library, arena));
        CarDisplayRegisterPages();
        // The table was emptied above, so a second call that added pages again would raise the
        // count of 3 checked in the FX and Helmet test.
        CarDisplayRegisterPages();  // once only
    }
    void TearDown() override {
        library.Term();
        qvDebugGetPageTable() = qvDebugPageTable{};
        ResetCarDisplayTuning();
    }
    // Opens the page by its name under the car display's menu and copies each item out, in menu
    // order. A test may call it again to see the page after a value has changed.
    std::vector<Item> Open(const char* page) {
        std::vector<Item> items;
        for (qvDebugMenuItem* item : OpenDebugPageItems(handle, library, kCarDisplayMenu, page)) {
            Item seen{item->label, item->value, 0, 0, 0, 0};
            // Range, step and reset value belong to the float item type, so the cast decides
            // whether they are read; other items keep the zeros set above.
            if (auto* f = dynamic_cast<qvDebugMenuFloatItem*>(item)) {
                seen = {item->label, item->value, f->min, f->max, f->step, f->resetValue};
            }
            items.push_back(seen);
        }
        return items;
    }

    qvDebug library;
    std::vector<uint8_t> arena;
    // The handle is the address of a pointer to the library's menu, so that pointer has to be a
    // member that lives as long as the handle.
    qvDebugMenu* menuWord = &library.menu;
    qvDebugHandle handle = &menuWord;
};

// The size check is an ASSERT because the loop indexes got by want's length. A failed ASSERT
// leaves this helper but not the calling test.
void ExpectItems(const std::vector<Item>& got, const std::vector<Item>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].label);
        EXPECT_EQ(got[i].label, want[i].label);
        // Comparing addresses, not values, proves that the menu item edits the global tuning field
        // itself and not a copy.
        EXPECT_EQ(got[i].target, want[i].target);
        EXPECT_FLOAT_EQ(got[i].min, want[i].min);
        EXPECT_FLOAT_EQ(got[i].max, want[i].max);
        EXPECT_FLOAT_EQ(got[i].step, want[i].step);
        EXPECT_FLOAT_EQ(got[i].start, want[i].start);
    }
}

TEST_F(CarDisplayPages, SunSettingsListsTheLightingAndMaterialValuesThenTheReport) {
    CarDisplayTuning& t = GetCarDisplayTuning();
    // The rows are compared by position, so a new item must be added here at its place in the
    // menu. "GLOBAL ENV" and "Global env" share a target but have different ranges, and the last
    // row's target is the report function itself.
    ExpectItems(Open("Sun settings"),
                {{"LOD FACTOR", &t.lodFactor, 0, 2000, 1, 1.0f},
                 {"GLOBAL FACTOR", &t.globalFactor, 0, 200, 1, 100},
                 {"GLOBAL ENV", &t.globalEnv, 0, 2, 1, 0.7f},
                 {"LUM MIN", &t.lumMin, -1, 1, 0.1f, 0},
                 {"LUM MAX", &t.lumMax, -1, 1, 0.1f, 1.0f},
                 {"AMBIANT FACTOR", &t.ambientFactor, -1, 1, 0.1f, 0.5f},
                 {"DIFFUSE FACTOR", &t.diffuseFactor, -1, 1, 0.1f, 1.0f},
                 {"SPECULAR FACTOR", &t.specularFactor, -1, 1, 0.1f, 0.7f},
                 {"REFLECTION FACTOR", &t.reflectionFactor, -1, 1, 0.1f, 0},
                 {"Smooth", &t.smooth, -1, 1, 0.1f, 0.8f},
                 {"Global env", &t.globalEnv, -1, 1, 0.1f, 0.7f},
                 {"WHEEL ATT.", &t.wheelAttenuation, 0, 0, 0, 0},
                 {"MIN WHEEL ATT.", &t.minWheelAttenuation, 0, 1, 0.05f, 0.2f},
                 {"FLARE SCALE START [METERS]", &t.flareScaleStart, 0, 1000, 0.1f, 20},
                 {"FLARE SCALE LENGTH [METERS]", &t.flareScaleLength, 0, 1000, 0.1f, 25},
                 {"FLARE SCALE RATIO [METERS]", &t.flareScaleRatio, 0, 1000, 0.1f, 3},
                 {"FLARE ZBIAS RATIO", &t.flareZBiasRatio, 0, 1000, 0.1f, 0.004f},
                 {"NOISE SCALE FOR SATIN", &t.satinNoiseScale, 0, 1000, 0.01f, 0.8f},
                 {"NOISE RATE FOR SATIN", &t.satinNoiseRate, 0, 1000, 0.01f, 2.0f},
                 {"SPECULAR EXP FOR SATIN", &t.satinSpecularExp, 0, 1000, 0.01f, 5.0f},
                 {"GLASS DIRT COEFF START", &t.glassDirtStart, 0, 1000, 0.01f, 0.1f},
                 {"GLASS DIRT COEFF MAX", &t.glassDirtMax, 0, 1000, 0.01f, 0.8f},
                 {"GLASS DIRT COEFF TIME", &t.glassDirtTime, 0, 1000, 0.01f, 600},
                 {"GLASS DIRT ALPHA COEFF", &t.glassDirtAlpha, 0, 1000, 0.01f, 0.8f},
                 {"GLASS DIRT FRESNEL COEFF", &t.glassDirtFresnel, 0, 1, 0.01f, 0},
                 {"GLASS DIRT FRESNEL POWER", &t.glassDirtFresnelPower, 0, 1000, 0.01f, 3.0f},
                 {"DISPLAY", reinterpret_cast<void*>(&ShowDisplayReport), 0, 0, 0, 0}});
    // Both lighting items edit the one value.
    t.globalEnv = 1.5f;
    // Indexes 2 and 10 are the two items on globalEnv. The value 1.5 lies inside the first one's
    // range of 0 to 2 but outside the second one's -1 to 1, so this also shows that opening the
    // page does not clamp the value.
    const std::vector<Item> again = Open("Sun settings");
    EXPECT_EQ(*static_cast<float*>(again[2].target), 1.5f);
    EXPECT_EQ(*static_cast<float*>(again[10].target), 1.5f);
}

TEST_F(CarDisplayPages, FxAndHelmetPagesListTheirValues) {
    CarDisplayTuning& t = GetCarDisplayTuning();
    ExpectItems(Open("FX"), {{"Enable FX", &t.enableFx, 0, 0, 0, 0},
                             {"Burn Min Temp.", &t.burnMinTemp, 0, 1, 0.005f, 0.02f},
                             {"Smoke Min Omega", &t.smokeMinOmega, 0, 10, 0.1f, 5},
                             {"Smoke Min Speed Longitudinal", &t.smokeMinSpeedLong, 0, 100, 0.1f, 5},
                             {"Smoke Min Slip Angle", &t.smokeMinSlipAngle, 0, 5, 0.1f, 0.7f},
                             {"Smoke Min Slip Ratio", &t.smokeMinSlipRatio, 0, 5, 0.1f, 3.5f}});
    // The three items point at consecutive elements of one array, so swapped axes would show up as
    // a wrong target even where the ranges are equal.
    ExpectItems(Open("Helmet"), {{"X Offset", &t.helmetOffset[0], -1, 1, 0.01f, 0},
                                 {"Y Offset", &t.helmetOffset[1], -1, 1, 0.01f, 0},
                                 {"Z Offset", &t.helmetOffset[2], -1, 1, 0.01f, -0.07625f}});
    // The three pages are "Sun settings", "FX" and "Helmet", counted after two registrations and
    // after opening two of them.
    EXPECT_EQ(qvDebugGetPageTable().count, 3);
}

}  // namespace

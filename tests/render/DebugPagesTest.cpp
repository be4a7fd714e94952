// The render service's debug pages and the world renderers' tuning pages, opened through the page table
// into a menu of their own: labels (trailing blanks kept), kinds, ranges, steps and start values as
// tables; what opening the LOD page does; the pass page's copies; the statistics printed; and the empty
// pages of renderers that do not exist.

#include <gtest/gtest.h>

#include <cstdarg>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "DebugPageItems.h"
#include "DebugTextRecorder.h"
#include "effects/RenderTuningPages.h"
#include "effects/Shadow.h"
#include "effects/WorldRenderers.h"
#include "qvDebug/qvDebug.h"
#include "qvDebug/qvDebugPageTable.h"
#include "qvRender/qvRender.h"
#include "render/GSRender.h"
#include "render/GSRenderDebugPages.h"

namespace {

// Opens registered debug pages into a menu owned by the fixture and compares the items with tables
// of expected ones. Open flattens the library's typed menu items into plain Item records, Expect
// checks those against Want rows, and the tests compare value pointers on their own to tell a live
// value from a copy. Printed text comes back through RecordDebugText and DebugTextLines. The page
// table, the published renderers and the render service are global, so the fixture resets what the
// tests change. A renderer has to be published before its page is opened, or the page has no
// items.
enum Kind { kFloat, kInt, kBool, kCall };

// Integers and booleans are carried as floats so that one record fits the four kinds. The label is
// an owned copy, while target is only compared as an address and not read through.
struct Item {
    std::string label;
    Kind kind;
    // start is the item's reset value, with a boolean as 1 or 0. Booleans leave min, max and step
    // at 0, and call items leave all four at 0.
    float min, max, step, start;
    const void* target;
};

// A row holds no start value and no target, since Expect does not check them; the tests look at
// those by index.
struct Want {
    const char* label;
    Kind kind;
    float min, max, step;
};

class DebugPagesTest : public ::testing::Test {
protected:
    // A fatal failure in here makes the test framework skip the test body but still run TearDown.
    void SetUp() override {
        DebugTextLines().clear();
        // The two registrations below then fill an empty table, whatever ran before in the same
        // process.
        qvDebugGetPageTable() = qvDebugPageTable{};
        ASSERT_TRUE(StartDebugLibrary(library, arena));
        library.textCallback = &RecordDebugText;
        GSRenderRegisterDebugPages();
        RenderTuningRegisterPages();
        // With null published a renderer counts as absent. Tests that need one publish their own
        // local object.
        PublishRoadNetworkRenderer(nullptr);
        PublishWaterRenderer(nullptr);
        PublishShadowRenderer(nullptr);
        g_renderPassPageCopies = GSRenderPassPageCopies{};
    }
    void TearDown() override {
        library.Term();
        qvDebugGetPageTable() = qvDebugPageTable{};
        // The tests publish the addresses of local renderers, which are gone once the test body
        // has returned, so the global pointers must be cleared before a later test can follow
        // them.
        PublishRoadNetworkRenderer(nullptr);
        PublishWaterRenderer(nullptr);
        PublishShadowRenderer(nullptr);
        GSRender& render = GetRenderService();
        // A default-constructed service supplies the values to restore, so a changed default needs
        // no edit here.
        render.dbgLodFactor = GSRender{}.dbgLodFactor;
        render.lineMipBias = GSRender{}.lineMipBias;
        // This is the word that the LOD page's idle item fills with the line mip bias.
        render.frameConstants[15] = 0.0f;
        qvRenderGetLibrary().lodFactor = 1.0f;
        g_renderPassPageCopies = GSRenderPassPageCopies{};
    }

    // The lookup gives null for a page that is not registered, and the callers dereference the
    // result, so they pass registered names only.
    const qvDebugMenuPage* Page(const char* parent, const char* name) {
        return qvDebugFindMenuPage(qvDebugGetPageTable(), parent, name);
    }

    // The kind of an item is found by trying each typed item class in turn with dynamic_cast. The
    // records come back in menu order, so an index in a test is the item's place on the page.
    std::vector<Item> Open(const char* parent, const char* name) {
        std::vector<Item> items;
        for (qvDebugMenuItem* item : OpenDebugPageItems(handle, library, parent, name)) {
            // An item that is none of the three typed kinds keeps this record. Plain header rows
            // such as the UV layer titles therefore count as kCall too.
            Item seen{item->label, kCall, 0, 0, 0, 0, item->value};
            if (auto* f = dynamic_cast<qvDebugMenuFloatItem*>(item)) {
                seen = {item->label, kFloat, f->min, f->max, f->step, f->resetValue, item->value};
            } else if (auto* n = dynamic_cast<qvDebugMenuIntItem*>(item)) {
                // The conversion to float is exact up to 16777216, far above the integer ranges
                // compared here, so the tests can compare with plain equality.
                seen = {item->label, kInt, float(n->min), float(n->max), float(n->step), float(n->resetValue),
                        item->value};
            } else if (auto* b = dynamic_cast<qvDebugMenuBoolItem*>(item)) {
                seen = {item->label, kBool, 0, 0, 0, b->resetValue ? 1.0f : 0.0f, item->value};
            }
            items.push_back(seen);
        }
        return items;
    }

    // The size check comes first because the loop indexes both lists by the same i. It returns
    // from this function only, and the calling test carries on.
    static void Expect(const std::vector<Item>& items, const std::vector<Want>& want) {
        ASSERT_EQ(items.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(want[i].label);
            EXPECT_EQ(items[i].label, want[i].label);
            EXPECT_EQ(items[i].kind, want[i].kind);
            // Boolean and call rows carry zeros only to fill the columns; their ranges are not
            // compared.
            if (want[i].kind == kFloat || want[i].kind == kInt) {
                EXPECT_FLOAT_EQ(items[i].min, want[i].min);
                EXPECT_FLOAT_EQ(items[i].max, want[i].max);
                EXPECT_FLOAT_EQ(items[i].step, want[i].step);
            }
        }
    }

    qvDebug library;
    // The library keeps a raw pointer into this vector, so TearDown ends the library while the
    // vector still exists.
    std::vector<uint8_t> arena;
    // A handle is the address of a pointer to the menu. That pointer is a member, so the handle
    // stays valid as long as the fixture does.
    qvDebugMenu* menuWord = &library.menu;
    qvDebugHandle handle = &menuWord;
};

TEST_F(DebugPagesTest, TheLodPageListsItsItemsAndStartsDbgLodFactorAtTheFactorInForce) {
    GSRender& render = GetRenderService();
    // The factor in force and the page's own value are set apart, 3.25 against 1, so that the test
    // can see which one wins when the page opens.
    qvRenderGetLibrary().lodFactor = 3.25f;
    render.dbgLodFactor = 1.0f;
    const std::vector<Item> items = Open(kRenderDebugMenu, "Level of detail");
    Expect(items, {{"Global Lod Factor", kFloat, 0.01f, 1.0f, 0.1f},
                   {"FovVsLodFactor", kFloat, 0.0f, 10000.0f, 0.1f},
                   {"FovVsLodFactorStart", kFloat, 0.0f, 10000.0f, 0.1f},
                   {"FovVsLodFactorEnd", kFloat, 0.0f, 10000.0f, 0.1f},
                   {"FovVsLodOn", kBool, 0, 0, 0},
                   {"DbgLodFactor", kFloat, 0.0f, 10000.0f, 0.1f},
                   {"Line mip bias", kFloat, -1000.0f, 10000.0f, 0.1f},
                   {"Idle", kCall, 0, 0, 0}});
    EXPECT_EQ(items[0].target, &render.globalLodFactor);
    EXPECT_EQ(items[5].target, &render.dbgLodFactor);
    // Opening the page replaced the 1 with 3.25, both in the item's start value and in the
    // service's field.
    EXPECT_EQ(items[5].start, 3.25f);
    EXPECT_EQ(render.dbgLodFactor, 3.25f);
    EXPECT_EQ(items[6].target, &render.lineMipBias);

    // The idle item runs at every draw: the line mip bias goes into its frame constants word.
    render.lineMipBias = -2.5f;
    qvDebugMenu::Draw(handle);
    EXPECT_EQ(render.frameConstants[15], -2.5f);

    // The page's frame prints the factor in force, then puts DbgLodFactor in force.
    render.dbgLodFactor = 0.75f;
    qvDebugDisplayMenuPage(handle, *Page(kRenderDebugMenu, "Level of detail"));
    EXPECT_EQ(qvRenderGetLibrary().lodFactor, 0.75f);
}

TEST_F(DebugPagesTest, ThePassPageShowsTheRenderersValuesButEditsCopies) {
    GSRender& render = GetRenderService();
    const std::vector<Item> items = Open(kRenderDebugMenu, "Passes");
    Expect(items, {{"Rendering mode ", kInt, 0, 2, 1},
                   {"ZPass enabled", kBool, 0, 0, 0},
                   {"Occlusion scn enabled", kBool, 0, 0, 0},
                   {"", kCall, 0, 0, 0}});
    EXPECT_EQ(items[0].target, &g_renderPassPageCopies.renderingMode);
    EXPECT_NE(items[0].target, &render.renderingMode);
    const int32_t mode = render.renderingMode;
    // Item 0 is the rendering mode with step 1, so one increase must give mode + 1. That holds
    // while mode is below the item's maximum of 2.
    library.menu.selected = 0;
    qvDebugMenu::IncreaseValue(handle);
    EXPECT_EQ(g_renderPassPageCopies.renderingMode, mode + 1);
    // The edit went to the copy alone; the service keeps the mode it had before.
    EXPECT_EQ(render.renderingMode, mode);
}

TEST_F(DebugPagesTest, TheFadeAndTexturePagesEditTheServicesValues) {
    GSRender& render = GetRenderService();
    std::vector<Item> items = Open(kRenderDebugMenu, "Fade");
    // The length's range starts at 1 because the fade's slope is -1 / length, which 0 would break.
    Expect(items, {{"HM: BeginFade dist", kFloat, 0, 1000000, 1}, {"HM: Fade length", kFloat, 1, 1000000, 1}});
    EXPECT_EQ(items[0].target, &render.hmBeginFadeDist);
    EXPECT_EQ(items[1].target, &render.hmFadeLength);
    items = Open(kRenderDebugMenu, "Textures");
    Expect(items, {{"Force dump texture", kBool, 0, 0, 0}});
    EXPECT_EQ(items[0].target, &render.forceDumpTexture);
}

// An empty result stands for a page without items as well as for one that did not open;
// OpenDebugPageItems records a failure only for a page that is not registered.
TEST_F(DebugPagesTest, PagesOfAbsentRenderersAreEmptyAndPrintNothing) {
    for (const char* name : {"RoadNetwork Var Table", "TweakOcean", "TweakRiver", "TweakLake", "Shadow Var Table"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Open(kRenderTuningMenu, name).empty());
        qvDebugDisplayMenuPage(handle, *Page(kRenderTuningMenu, name));
    }
    EXPECT_TRUE(DebugTextLines().empty());
    // The keys pair with the names below by position. The road and the shadow page both answer to
    // A.
    const std::string keys[] = {"A", "1", "2", "3", "A"};
    int i = 0;
    for (const char* name : {"RoadNetwork Var Table", "TweakOcean", "TweakRiver", "TweakLake", "Shadow Var Table"}) {
        EXPECT_EQ(Page(kRenderTuningMenu, name)->key, keys[i++]);
    }
}

TEST_F(DebugPagesTest, RoadColoursStartAtTheTablesValuesInTheirOrder) {
    RoadNetworkRenderer road;
    // One colour is moved off its default to show that the start values are read from the
    // published object. Index 4 is the green of the second group of three, so 17 appears as the
    // fifth start value.
    road.colours[4] = 17;
    PublishRoadNetworkRenderer(&road);
    const std::vector<Item> items = Open(kRenderTuningMenu, "RoadNetwork Var Table");
    // The labels are compared whole, with their spelling and the blanks that pad each to 26
    // characters.
    const char* labels[] = {"Unlocked Highway Red      ", "Unlocked Highway Green    ", "Unlocked Highway Blue     ",
                            "Locked Highway Red        ", "Locked Highway Green      ", "Locked Highway Blue       ",
                            "Unlocked 2nd Higway Red   ", "Unlocked 2nd Higway Green ", "Unlocked 2nd Higway Blue  ",
                            "Locked 2nd Higway Red     ", "Locked 2nd Higway Green   ", "Locked 2nd Higway Blue    ",
                            "Unlocked Street Red       ", "Unlocked Street Green     ", "Unlocked Street Blue      ",
                            "Locked Street Red         ", "Locked Street Green       ", "Locked Street Blue        "};
    const float starts[] = {0, 0, 255, 40, 17, 40, 0, 100, 255, 60, 60, 60, 0, 200, 255, 80, 80, 80};
    // The loop below reads 18 items by index, so a different count has to end the test here.
    ASSERT_EQ(items.size(), 18u);
    for (size_t i = 0; i < 18; ++i) {
        EXPECT_EQ(items[i].label, labels[i]);
        EXPECT_EQ(items[i].kind, kInt);
        EXPECT_EQ(items[i].min, 0.0f);
        EXPECT_EQ(items[i].max, 255.0f);
        EXPECT_EQ(items[i].step, 1.0f);
        EXPECT_EQ(items[i].start, starts[i]) << labels[i];
        EXPECT_EQ(items[i].target, &road.colours[i]);
    }
    // The distance is taken from the origin over x, y and z: the root of 9 + 16 is 5. Counting the
    // fourth component as well would give about 5.1.
    road.cameraPosition = qvMathVec{3.0f, 4.0f, 0.0f, 1.0f};
    road.vertexCount = 12;
    qvDebugDisplayMenuPage(handle, *Page(kRenderTuningMenu, "RoadNetwork Var Table"));
    ASSERT_EQ(DebugTextLines().size(), 4u);
    EXPECT_EQ(DebugTextLines()[0].text, "Cam dist: 5.000000");
    EXPECT_EQ(DebugTextLines()[1].text, "Nb Vertex: 12");
    EXPECT_EQ(DebugTextLines()[1].x, 10);
    EXPECT_EQ(DebugTextLines()[1].y, 80);
    EXPECT_EQ(DebugTextLines()[0].colour, qvDebugGetColour(QV_DEBUG_BLUE));
}

TEST_F(DebugPagesTest, WaterPagesListTheirSlidersAndUVLayers) {
    WaterRenderer water;
    PublishWaterRenderer(&water);
    std::vector<Want> river = {{"Attenu. perturb.", kFloat, 0, 1000, 0.01f}, {"Attenu. Fresnel", kFloat, 0, 1000, 0.01f},
                               {"Fresnel bias", kFloat, 0, 1, 0.1f},        {"Fresnel scale", kFloat, 0, 1000, 0.1f},
                               {"Fresnel pow", kFloat, 0, 1000, 0.1f},      {"Refrac R ", kFloat, 0, 10000, 1},
                               {"Refrac G ", kFloat, 0, 10000, 1},          {"Refrac B ", kFloat, 0, 10000, 1}};
    // The lake page has the river's eight sliders followed by one of its own. The copy must be
    // taken before the layer rows are added, so that Alpha fix lands at index 8, ahead of the
    // layers.
    std::vector<Want> lake = river;
    lake.push_back({"Alpha fix", kFloat, 0, 10000, 1});
    const char* headers[] = {"********* UVLayer 0 ***********", "********* UVLayer 1 ***********",
                             "********* UVLayer 2 ***********"};
    // Three layers of four rows each bring the river to 20 items and the lake to 21, which makes
    // the lake's last item the scale of layer 2.
    for (std::vector<Want>* list : {&river, &lake}) {
        for (const char* header : headers) {
            list->push_back({header, kCall, 0, 0, 0});
            list->push_back({"SpeedTransX", kFloat, 0, 0, 1});
            list->push_back({"SpeedTransY", kFloat, 0, 0, 1});
            list->push_back({"Scale", kFloat, 0, 1000, 0.1f});
        }
    }
    std::vector<Item> items = Open(kRenderTuningMenu, "TweakRiver");
    Expect(items, river);
    EXPECT_EQ(items[0].target, &water.river.attenPerturb);
    items = Open(kRenderTuningMenu, "TweakLake");
    Expect(items, lake);
    EXPECT_EQ(items[8].target, &water.lake.alphaFix);
    EXPECT_EQ(items.back().target, &water.lake.uvLayers[2].scale);

    items = Open(kRenderTuningMenu, "TweakOcean");
    ASSERT_EQ(items.size(), 22u);
    // Only eight of the 22 items are compared with the table. Their order in this list must match
    // the rows, since Expect pairs them by position.
    Expect({items[0], items[2], items[6], items[11], items[17], items[18], items[19], items[21]},
           {{"ShadingReflBluriness", kFloat, 0, 1, 0.01f},
            {"Height", kFloat, -5000, 5000, 5},
            {"Attenuation bluriness ", kFloat, 0, 10000, 0.001f},
            {"Mat Specular R ", kFloat, 0, 1, 1},
            {"_State(ON/OFF)", kBool, 0, 0, 0},
            {"_Visible(ON/OFF)", kInt, 0, 1, 1},
            {"_FillMode(ON/OFF)", kInt, 0, 0, 1},
            {"_VirtualTargetDistance", kFloat, 0, 0, 1}});
    EXPECT_EQ(items[17].target, &water.ocean.on);
}

TEST_F(DebugPagesTest, TheShadowPageListsItsSettingsAndPrintsTheShadowManagersStatistics) {
    ShadowRenderer shadow;
    PublishShadowRenderer(&shadow);
    // The page finds this object without being handed it, so constructing it is enough to give the
    // page statistics to print.
    auto manager = std::make_unique<Shadow>();
    manager->worldCastersDrawn = 3;
    manager->worldReceiversDrawn = 7;
    manager->heightMapVerticesUsed = 321;
    manager->roadVerticesUsed = 45;
    manager->cockpitCastersDrawn = 2;
    manager->cockpitReceiversDrawn = 5;
    const std::vector<Item> items = Open(kRenderTuningMenu, "Shadow Var Table");
    Expect(items, {{"Enable Shadow", kBool, 0, 0, 0},
                   {"Ground Offset", kFloat, -1, 1, 0.1f},
                   {"Shadow Intensity", kFloat, 0, 1, 0.01f},
                   {"Front Plane", kFloat, 0, 500, 2},
                   {"Back Plane", kFloat, 0, 500, 2},
                   {"Frustum Scale", kFloat, 0.1f, 2, 0.1f},
                   {"Min sun angle", kFloat, 0, 90, 1},
                   {"Cockpit Shadow Intensity", kFloat, 0, 1, 0.01f},
                   {"Cockpit ZBias", kFloat, 0, 1, 0.005f},
                   {"Cockpit Front Plane", kFloat, 0, 10, 0.1f},
                   {"Cockpit Back Plane", kFloat, 0, 10, 0.1f},
                   {"Cockpit Frustum Scale", kFloat, 0.1f, 2, 0.1f},
                   {"Cockpit Min sun angle", kFloat, 0, 90, 1},
                   {"Shadow plane alpha", kFloat, 0, 1, 0.0001f}});
    qvDebugDisplayMenuPage(handle, *Page(kRenderTuningMenu, "Shadow Var Table"));
    ASSERT_EQ(DebugTextLines().size(), 7u);
    // The title stands at x 10 and the rest at 20. Lines are 20 apart, except for the gap from 140
    // to 200 before the cockpit pair. The limits 600 and 750 are printed by the page and are not
    // among the values set above.
    const struct {
        const char* text;
        int32_t y;
    } lines[] = {{"Shadow stats", 60},
                 {"Nb caster       : 3", 80},
                 {"Nb receiver     : 7", 100},
                 {"Nb heightmap vtx: 321 / 600", 120},
                 {"Nb road vtx     : 45 / 750", 140},
                 {"Nb cockpit caster    : 2", 200},
                 {"Nb cockpit receiver  : 5", 220}};
    for (size_t i = 0; i < std::size(lines); ++i) {
        EXPECT_EQ(DebugTextLines()[i].text, lines[i].text);
        EXPECT_EQ(DebugTextLines()[i].x, i == 0 ? 10 : 20) << lines[i].text;
        EXPECT_EQ(DebugTextLines()[i].y, lines[i].y) << lines[i].text;
        EXPECT_EQ(DebugTextLines()[i].colour, qvDebugGetColour(QV_DEBUG_RED)) << lines[i].text;
    }
    // Without a shadow manager the page prints nothing.
    manager.reset();
    DebugTextLines().clear();
    // The shadow renderer is still published at this point, so the silence comes from the missing
    // manager alone.
    qvDebugDisplayMenuPage(handle, *Page(kRenderTuningMenu, "Shadow Var Table"));
    EXPECT_TRUE(DebugTextLines().empty());
}

}  // namespace

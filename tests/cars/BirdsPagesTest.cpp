// The birds page of the details service and the details memory report, through the debug library.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../render/DebugPageItems.h"
#include "../render/DebugTextRecorder.h"
#include "cars/Birds.h"
#include "cars/BirdsPages.h"
#include "effects/GSDetails.h"
#include "qvDebug/qvDebug.h"
#include "qvDebug/qvDebugPageTable.h"

namespace {

// Runs the pages against the global debug library and details service. Both outlive a test, so the
// setup starts from an empty page table and the teardown takes out whatever the test put in.
class BirdsPagesTest : public testing::Test {
protected:
    void SetUp() override {
        DebugTextLines().clear();
        qvDebugGetPageTable() = qvDebugPageTable{};
        ASSERT_TRUE(StartDebugLibrary(library, arena));
        // Text goes to the recorder, so tests can check the wording, place and colour of what
        // would be drawn.
        library.textCallback = &RecordDebugText;
        BirdsRegisterPages();
    }
    void TearDown() override {
        // The groups are members of this fixture and must leave the global service before they are
        // destroyed. Removal is asked for both groups, even in a test that added just one.
        GetDetailsService().RemoveGroup(&birds);
        GetDetailsService().RemoveGroup(&other);
        library.Term();
        library.textCallback = nullptr;
        qvDebugGetPageTable() = qvDebugPageTable{};
    }

    qvDebug& library = qvDebugGetLibrary();
    std::vector<uint8_t> arena;
    qvDebugMenu* menuWord = &library.menu;
    // The handle is the address of the pointer to the library's menu, so `menuWord` must be a
    // member that lives as long as the handle, and must be declared before it.
    qvDebugHandle handle = &menuWord;
    Birds birds;
    DetailGroup other{"Papers", 0x70617072u};
};

TEST_F(BirdsPagesTest, ThePageEditsTheBirdsSettingsInTheirRanges) {
    EXPECT_TRUE(OpenDebugPageItems(handle, library, kDetailsMenu, "Birds").empty()) << "no birds group: no items";
    ASSERT_TRUE(GetDetailsService().AddGroup(&birds));
    const std::vector<qvDebugMenuItem*> items = OpenDebugPageItems(handle, library, kDetailsMenu, "Birds");
    // One expected row of the page, in display order. The range is compared for float and int
    // items only; the zeros of the other rows are fillers. A null target means the item's value
    // pointer is not checked.
    struct Want {
        const char* label;
        void* target;
        float min, max, step;
    };
    const Want want[] = {
        {"Enabled", &birds.enabled, 0, 0, 0},
        {"Min Spawn Time", &birds.minSpawnTime, 0, 2, 0.01f},
        {"Max Spawn Time", &birds.maxSpawnTime, 0, 2, 0.01f},
        {"Min Visible Birds", &birds.minVisible, 1, 5, 1},
        {"Number of birds to spawn", &birds.waveSize, 1, 12, 1},
        {"Min Distance", &birds.minDistance, 0, 500, 1},
        {"Medium Distance", &birds.mediumDistance, 0, 500, 1},
        {"Max Distance", &birds.maxDistance, 0, 500, 1},
        {"DISPLAY", nullptr, 0, 0, 0},
    };
    // Has to stop the test on a mismatch, because the loop below indexes `want` by the item's
    // position.
    ASSERT_EQ(items.size(), sizeof want / sizeof want[0]);
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(want[i].label);
        EXPECT_STREQ(items[i]->label, want[i].label);
        if (want[i].target) {
            EXPECT_EQ(items[i]->value, want[i].target);
        }
        if (auto* f = dynamic_cast<qvDebugMenuFloatItem*>(items[i])) {
            EXPECT_FLOAT_EQ(f->min, want[i].min);
            EXPECT_FLOAT_EQ(f->max, want[i].max);
            EXPECT_FLOAT_EQ(f->step, want[i].step);
        } else if (auto* n = dynamic_cast<qvDebugMenuIntItem*>(items[i])) {
            EXPECT_EQ(n->min, static_cast<int32_t>(want[i].min));
            EXPECT_EQ(n->max, static_cast<int32_t>(want[i].max));
            // Int items are held to a step of 1 directly, without reading the table's step.
            EXPECT_EQ(n->step, 1);
        }
    }

    birds.activeCount = 7;
    // Drops what was recorded so far, so that the single line expected below can only come from
    // the count display.
    DebugTextLines().clear();
    ShowBirdCount(handle);
    ASSERT_EQ(DebugTextLines().size(), 1u);
    EXPECT_EQ(DebugTextLines()[0].text, "Number of birds\t: 7");
    EXPECT_EQ(DebugTextLines()[0].x, 10);
    EXPECT_EQ(DebugTextLines()[0].y, 220);
    EXPECT_EQ(DebugTextLines()[0].colour, qvDebugGetColour(6));
}

TEST_F(BirdsPagesTest, TheMemoryReportListsEveryGroupInWholeKilobytes) {
    // One byte short of a kilobyte: 1023 / 1024 is cut to 0 KB, while the 4096 bytes of the birds
    // give exactly 4 KB.
    other.memoryBytes = 1023;
    other.enabled = false;
    other.textureImages = 2;
    other.objectImages = 5;
    // Papers is added before the birds, and the report is expected in that same order.
    ASSERT_TRUE(GetDetailsService().AddGroup(&other));
    birds.memoryBytes = 4096;
    ASSERT_TRUE(GetDetailsService().AddGroup(&birds));
    GetDetailsService().PrintMemoryReport();
    std::vector<std::string> texts;
    for (const DebugTextLine& line : DebugTextLines()) {
        texts.push_back(line.text);
    }
    // Four lines a group: a heading, two lines of image counts and a spacer. The 2 texture images
    // appear under 2DB and the 5 object images under 3DD, so swapped counters would show.
    const std::vector<std::string> want = {
        "Details Group Papers (disabled) - 0 KB", "    2DB: 2 - 2DM: 0", "    3DG: 0 - 3DD: 5", "    ",
        "Details Group Birds (enabled) - 4 KB",   "    2DB: 0 - 2DM: 0", "    3DG: 0 - 3DD: 0", "    ",
    };
    EXPECT_EQ(texts, want);
    // Headings use colour 2 and the count lines colour 6.
    EXPECT_EQ(DebugTextLines()[0].colour, qvDebugGetColour(2));
    EXPECT_EQ(DebugTextLines()[1].colour, qvDebugGetColour(6));
}

}  // namespace

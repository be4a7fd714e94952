// The streamed world's debug menu on a generated level: its items and keys, what its display prints,
// each switch, the moves of its sub-page while the rings are held, and the object page.

#include "WorldTestSupport.h"

#include <string>
#include <vector>

#include "../render/DebugPageItems.h"
#include "../render/DebugTextRecorder.h"
#include "../support/TestLog.h"
#include "frame/GGameLibrary.h"
#include "qvDebug/qvDebug.h"
#include "world/Area.h"
#include "world/GServiceWorld.h"
#include "world/Heightmap.h"
#include "world/Sector.h"
#include "world/StreamingDebugMenu.h"
#include "world/TileDebugLines.h"
#include "world/TileDebugPage.h"
#include "world/TileTable.h"
#include "world/WorldLevel.h"

namespace {

// Written by the hook lambdas that SetUp installs, so a test can see what a switch or the bookmark
// key passed on. SetUp sets both back to their start values because they outlive a single test.
bool g_vehiclesDrawn = true;
int g_bookmarks = 0;

// Fixture that holds a world in one of two places: the base class's `world` while it is being
// built, then the world service once a test swaps it in. The commands and pages look at the
// service, so state that they should see has to be in the world before the press, and `TheWorld()`
// may be used only after the swap.
class StreamingDebugMenu : public WorldStreamingTest {
protected:
    void SetUp() override {
        WorldStreamingTest::SetUp();
        DebugTextLines().clear();
        // The whole state is replaced first and the hooks are set afterwards; in the other order
        // the fresh state would wipe them out.
        GetStreamingDebug() = StreamingDebugState{};
        GetStreamingDebug().hooks.setVehiclesDrawn = [](bool drawn) { g_vehiclesDrawn = drawn; };
        GetStreamingDebug().hooks.makeBookmark = [] { ++g_bookmarks; };
        g_vehiclesDrawn = true;
        g_bookmarks = 0;
        // `lodFactor` is static and several tests write it, so the value found here is put back in
        // TearDown.
        savedLod = TileTable::lodFactor;
        ASSERT_TRUE(StartDebugLibrary(library, arena, 4096));
        // Text drawn by a page goes through this callback into the recorder, which is where
        // `Display` reads it from.
        library.textCallback = &RecordDebugText;
    }
    void TearDown() override {
        if (world) {
            Settle();
        }
        // The swap is its own inverse: a world that a test gave to the service comes back to the
        // fixture, and the service again holds what it held before. `reset` then destroys the
        // test's world while the debug library and the base fixture are still up.
        GetWorldService().world.swap(world);
        world.reset();
        library.Term();
        GetTileDebugLines().Release();
        TileTable::lodFactor = savedLod;
        GetStreamingDebug() = StreamingDebugState{};
        HeightmapRejectedTiles() = 0;
        WorldStreamingTest::TearDown();
    }
    // The world service's world is a generated level's, its sector ring built around sector (1, 1), and
    // with `withAreas` its area ring started too.
    void StreamSmallLevel(bool withAreas = false) {
        // Two areas, with sectors x 0 to 3 and z 0 to 2 in area (0, 0). That gives both (1, 1) and
        // (2, 1) all eight neighbours, which matters to the test that moves the ring one sector
        // east, and leaves (3, 2) as a far corner to stream towards.
        GeneratedLevelSpec spec;
        spec.areas = {{0, 0}, {1, 0}};
        for (int32_t z = 0; z < 3; ++z) {
            for (int32_t x = 0; x < 4; ++x) {
                spec.sectors.push_back({0, 0, x, z});
            }
        }
        WriteLevel(spec);
        MakeWorld();
        // MakeWorld leaves sector streaming off, as WireOrSolidDoesNothing checks, so it has to be
        // turned on before a ring is asked for.
        world->streamSectors = 1;
        // A sector is 768 units wide, so its origin plus 384 on x and z is its middle, well away
        // from a border that could make the choice of centre sector doubtful.
        const qvMathVec o = world->GetSectorOrigin(WorldCell{0, 0}, WorldCell{1, 1});
        const qvMathVec middle{o.x + 384.0f, 0.0f, o.z + 384.0f, 1.0f};
        if (withAreas) {
            // The area form needs two Refresh calls: the result of the first is ignored, and only
            // the second has to report true.
            world->Refresh(middle);
            ASSERT_TRUE(world->Refresh(middle));
        } else {
            ASSERT_TRUE(world->UpdateRing(middle));
        }
        Settle();
        // Handed over last, after Settle, so the service receives a world whose ring has already
        // been built.
        GetWorldService().world.swap(world);
    }
    World& TheWorld() { return *GetWorldService().GetWorld(); }
    // Finds the command in the page's table by its key string and calls the handler directly, with
    // no input device involved. An unknown key fails with its name and returns before the null
    // command is used, but the ASSERT ends only this helper and the calling test goes on.
    void Press(const qvDebugPage& page, const char* key) {
        const qvDebugPageCommand* command = StreamingDebugFindCommand(page, key);
        ASSERT_NE(command, nullptr) << key;
        command->handler(handle);
    }
    // Draws the page once and returns just the strings, in drawing order. The recorder is cleared
    // first, so earlier output can't leak in, and it keeps its lines afterwards, so a test can
    // still look up their positions. Drawing can have side effects, such as holding the rings or
    // clearing the rejected count.
    std::vector<std::string> Display(const qvDebugPage& page) {
        DebugTextLines().clear();
        page.draw(handle);
        std::vector<std::string> texts;
        for (const DebugTextLine& line : DebugTextLines()) {
            texts.push_back(line.text);
        }
        return texts;
    }

    qvDebug library;
    std::vector<uint8_t> arena;
    // Handlers take the address of a pointer to the menu, not the menu itself, so this member
    // supplies the pointer and `handle` its address. Both point into the fixture and stay valid
    // for the whole test.
    qvDebugMenu* menuWord = &library.menu;
    qvDebugHandle handle = &menuWord;
    float savedLod = 1.0f;
};

// Compares whole lists, so the order and the number of entries count as well as the names. The
// second "Sun Draw ON/OFF" on key 9 is part of the expected table, and so is the tab inside the
// "Car" label.
TEST_F(StreamingDebugMenu, TheMainMenuHasItsItemsAndKeys) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Streaming Debug", "0"},      {"World  Draw   ON/OFF", "1"}, {"Area   Draw   ON/OFF", "2"},
        {"Sector Draw   ON/OFF", "3"}, {"Shadow Draw   ON/OFF", "4"}, {"Cloud  Draw   ON/OFF", "5"},
        {"BKGND  Draw   ON/OFF", "6"}, {"Car\tDraw   ON/OFF", "7"},   {"Object Menu", "8"},
        {"Sun Draw ON/OFF", "9"},      {"Stream Area   ON/OFF", "A"}, {"Stream Sector ON/OFF", "Q"},
        {"Render Wire\\Solid", "W"},   {"Make a Bookmark here", "B"}, {"HeightMap LOD", "H"},
        {"Sun Draw ON/OFF", "9"},
        {"Object LOD -", "PAD_MINUS"}, {"Object LOD +", "PAD_PLUS"},  {"Dump MemWork", "F1"},
        {"Dump MemDefault", "F2"},
    };
    std::vector<std::pair<std::string, std::string>> seen;
    // The command tables have no count; an entry with a null label ends them.
    for (const qvDebugPageCommand* c = g_streamingDebugPage.commands; c->label; ++c) {
        seen.emplace_back(c->label, c->key);
        // `Press` calls the handler without a check, so each entry in the table must have one.
        EXPECT_NE(c->handler, nullptr) << c->label;
    }
    EXPECT_EQ(seen, expected);
    const std::vector<std::pair<std::string, std::string>> moves = {
        {"NORTH_WEST", "Z"}, {"NORTH_EAST", "E"}, {"WEST", "S"}, {"EAST", "D"}, {"SOUTH_WEST", "X"}, {"SOUTH_EAST", "C"}};
    seen.clear();
    for (const qvDebugPageCommand* c = g_streamingDebugMovePage.commands; c->label; ++c) {
        seen.emplace_back(c->label, c->key);
    }
    EXPECT_EQ(seen, moves);
    // Key 0 doesn't open an item menu; it makes the move page the library's current page.
    Press(g_streamingDebugPage, "0");
    EXPECT_EQ(library.currentPage, &g_streamingDebugMovePage);
}

TEST_F(StreamingDebugMenu, TheDisplayPrintsTheStreamingState) {
    MakeWorld();
    world->cellArea = WorldCell{1, 0};
    world->cellSector = WorldCell{3, 2};
    world->streamSectors = 0;
    GetWorldService().world.swap(world);
    HeightmapRejectedTiles() = 3;
    // Only the area bit is cleared, so just the "Area" line reads OFF. Cars and the sun have
    // switches and mask bits too, but the display prints no line for them.
    GetStreamingDebug().drawMask = kStreamingDrawAll & ~kStreamingDrawArea;
    TileTable::lodFactor = 1.5f;
    // "Stream Area" reads ON with nothing set here, since a new world's area ring starts with
    // streaming on, while "Stream Sect" follows the 0 stored above. The LOD factor is printed with
    // six decimals.
    const std::vector<std::string> expected = {
        "Streaming Pos\n",          "  Area     : 1 0",        "  Sector   : 3 2",    "  Rejected tile: 3",
        "  World      : ON",        "  Area       : OFF",      "  Sector     : ON",   "  Shadow     : ON",
        "  Cloud      : ON",        "  BKGND      : ON",       "  Stream Area   : ON", "  Stream Sect   : OFF",
        "  LOD Factor : 1.500000",
    };
    EXPECT_EQ(Display(g_streamingDebugPage), expected);
    EXPECT_EQ(HeightmapRejectedTiles(), 0) << "the count starts again after each display";
}

TEST_F(StreamingDebugMenu, EachSwitchFlipsItsBitAndWhatItDraws) {
    MakeWorld();
    GetWorldService().world.swap(world);
    World& w = TheWorld();
    const struct {
        const char* key;
        uint32_t bit;
    } bits[] = {{"1", kStreamingDrawWorld},  {"2", kStreamingDrawArea},       {"3", kStreamingDrawSector},
                {"4", kStreamingDrawShadow}, {"5", kStreamingDrawCloud},      {"6", kStreamingDrawBackground},
                {"7", kStreamingDrawCars},   {"9", kStreamingDrawSun}};
    // Each key is pressed twice, off and on again, so at most one bit is clear at a time and the
    // mask can be compared exactly instead of bit by bit.
    for (const auto& b : bits) {
        Press(g_streamingDebugPage, b.key);
        EXPECT_EQ(GetStreamingDebug().drawMask, kStreamingDrawAll & ~b.bit) << b.key;
        // Shadow, cloud, background and sun are checked through the mask alone; the other four
        // also have to reach the world or the vehicle hook.
        switch (b.bit) {
            case kStreamingDrawWorld:
                EXPECT_EQ(w.drawWorldLevel, 0);
                break;
            case kStreamingDrawArea:
                // Switching areas off raises a request on the ring, and sectors do the same on the
                // world. The test checks the request here and looks at the `draw` flags only after
                // everything is on again.
                EXPECT_EQ(w.areaRing->drawOffRequest, 1);
                break;
            case kStreamingDrawSector:
                EXPECT_EQ(w.drawOffRequest, 1);
                break;
            case kStreamingDrawCars:
                EXPECT_FALSE(g_vehiclesDrawn);
                break;
            default:
                break;
        }
        Press(g_streamingDebugPage, b.key);
        EXPECT_EQ(GetStreamingDebug().drawMask, kStreamingDrawAll) << b.key;
    }
    // After the second presses no off request may be left pending, or the ring could still stop
    // drawing although its switch reads on.
    EXPECT_EQ(w.drawWorldLevel, 1);
    EXPECT_EQ(w.areaRing->draw, 1);
    EXPECT_EQ(w.areaRing->drawOffRequest, 0);
    EXPECT_EQ(w.drawSectors, 1);
    EXPECT_EQ(w.drawOffRequest, 0);
    EXPECT_TRUE(g_vehiclesDrawn);

    Press(g_streamingDebugPage, "A");
    EXPECT_EQ(w.areaRing->streamAreas, 0);
    // Set to 0 first so the press is seen turning sector streaming on; the area key just above was
    // seen turning its flag off, from 1 to 0.
    w.streamSectors = 0;
    Press(g_streamingDebugPage, "Q");
    EXPECT_EQ(w.streamSectors, 1);
    Press(g_streamingDebugPage, "B");
    EXPECT_EQ(g_bookmarks, 1);
    // Each press moves the factor by 0.1: 1.0 goes to 0.9, then two plus presses pass 1.0 and
    // reach 1.1. The float comparison allows for the rounding that repeated steps bring.
    TileTable::lodFactor = 1.0f;
    Press(g_streamingDebugPage, "PAD_MINUS");
    EXPECT_FLOAT_EQ(TileTable::lodFactor, 0.9f);
    Press(g_streamingDebugPage, "PAD_PLUS");
    Press(g_streamingDebugPage, "PAD_PLUS");
    EXPECT_FLOAT_EQ(TileTable::lodFactor, 1.1f);
}

TEST_F(StreamingDebugMenu, WireOrSolidDoesNothing) {
    MakeWorld();
    GetWorldService().world.swap(world);
    // The state is copied before the press, so the checks compare against what was really there
    // and not against assumed defaults.
    const StreamingDebugState before = GetStreamingDebug();
    const float lod = TileTable::lodFactor;
    Press(g_streamingDebugPage, "W");
    EXPECT_EQ(GetStreamingDebug().drawMask, before.drawMask);
    EXPECT_EQ(TheWorld().drawWorldLevel, 1);
    EXPECT_EQ(TheWorld().streamSectors, 0);
    EXPECT_EQ(TileTable::lodFactor, lod);
}

TEST_F(StreamingDebugMenu, TheMovesShiftTheRingWhileTheDisplayHoldsIt) {
    StreamSmallLevel();
    World& w = TheWorld();
    ASSERT_EQ(w.centre->sector, (WorldCell{1, 1}));
    const std::vector<std::string> shown = Display(g_streamingDebugMovePage);
    // Drawing the page is what sets the hold; no key press is needed for it.
    EXPECT_EQ(w.holdRings, 1) << "the rings stay put while the page is shown";
    ASSERT_EQ(shown.size(), 2u);
    // D is EAST and adds one to the sector's x, so (1, 1) becomes (2, 1); S is WEST and takes it
    // back. Settle runs after each move, before the next one is asked for.
    Press(g_streamingDebugMovePage, "D");
    EXPECT_EQ(w.centre->sector, (WorldCell{2, 1}));
    Settle();
    Press(g_streamingDebugMovePage, "S");
    EXPECT_EQ(w.centre->sector, (WorldCell{1, 1}));
    Settle();
    // The held frame does not pull the ring back to the streaming position.
    const qvMathVec far = w.GetSectorOrigin(WorldCell{0, 0}, WorldCell{3, 2});
    // The position passed to Update is the middle of sector (3, 2), so an update without the hold
    // would have a reason to leave (1, 1). Update then clears `holdRings`, which means one draw
    // holds the rings for one update and the page has to be drawn again each frame to keep them
    // still.
    Display(g_streamingDebugMovePage);
    w.Update(qvMathVec{far.x + 384.0f, 0.0f, far.z + 384.0f, 1.0f}, 0.0f, 0.0f);
    EXPECT_EQ(w.centre->sector, (WorldCell{1, 1}));
    EXPECT_EQ(w.holdRings, 0);
    Settle();
}

TEST_F(StreamingDebugMenu, TheObjectPageCopiesItsSwitchesIntoTheInstalledSectors) {
    StreamSmallLevel();
    Press(g_streamingDebugPage, "8");
    std::vector<std::string> labels;
    qvDebugMenuItem* display = nullptr;
    // Leaves `display` on the last item; the label check that follows makes sure this is DISPLAY
    // before its value is used.
    for (int32_t i = 0; i < library.menu.count; ++i) {
        labels.emplace_back(library.menu.items[i]->label);
        display = library.menu.items[i];
    }
    ASSERT_EQ(labels, (std::vector<std::string>{"NETWORK", "BLOCK", "DISPLAY"}));
    // Changing the switch alone doesn't touch any sector. The values are copied when the DISPLAY
    // item's callback runs.
    GetStreamingDebug().objectSwitches[0] = 0;
    // For this kind of item `value` carries the callback itself, so it is cast back to the
    // function type before the call.
    auto run = reinterpret_cast<qvDebugMenuCallback>(display->value);
    EXPECT_EQ(run(handle), 1);
    int installed = 0;
    for (const WorldSectorSlot& slot : TheWorld().slots) {
        if (slot.unit && slot.unit->IsInstalled()) {
            ++installed;
            EXPECT_EQ(slot.unit->content.rootDrawn[0], 0);
            // Switch 1 was left alone, so this shows that the switches are copied index by index
            // and not as one common value.
            EXPECT_EQ(slot.unit->content.rootDrawn[1], 1);
        }
    }
    // Without this the loop could pass with no installed sector and so check nothing.
    EXPECT_GT(installed, 0);
}

TEST_F(StreamingDebugMenu, TheHeightmapLodPageShowsAndWritesTheTerrainFactors) {
    StreamSmallLevel(true);
    World& w = TheWorld();
    ASSERT_NE(w.slots[0].unit, nullptr);
    // Whether slot 0 is installed by now isn't fixed, so the test records it and picks the
    // expected value from it: 0.000025 shows as 25, while a sector that isn't installed shows as
    // 0.
    const bool sectorZero = w.slots[0].unit->IsInstalled();
    if (sectorZero) {
        w.slots[0].unit->heightmap->SetLodFactor(0, 0.000025f);
    }
    Area* areaZero = w.areaRing->slots[0].get();
    ASSERT_NE(areaZero, nullptr);
    // The page needs both the area and its own heightmap installed, and the null check stands
    // between the two so the heightmap isn't used when there is none.
    const bool areaInstalled = areaZero->IsInstalled() && areaZero->heightmap && areaZero->heightmap->IsInstalled();
    ASSERT_TRUE(w.level && w.level->heightmap);
    w.level->heightmap->SetLodFactor(0, 0.0003f);

    Press(g_streamingDebugPage, "H");
    std::vector<std::string> labels;
    for (int32_t i = 0; i < library.menu.count; ++i) {
        labels.emplace_back(library.menu.items[i]->label);
    }
    ASSERT_EQ(labels, (std::vector<std::string>{"SECTOR TESSEL", "AREA\t  TESSEL", "WORLD  TESSEL", "DISPLAY"}));
    EXPECT_EQ(library.currentPage, &g_qvDebugVariablesPage);
    const StreamingDebugState& state = GetStreamingDebug();
    EXPECT_FLOAT_EQ(state.tessel[0], sectorZero ? 25.0f : 0.0f) << "sector slot 0, or 0 when it is not installed";
    EXPECT_FLOAT_EQ(state.tessel[1], areaInstalled ? 50.0f : 0.0f) << "area slot 0, or 0 when it is not installed";
    // The page shows factor 0 times 1,000,000, so the 0.0003 stored above reads 300. The area's
    // expected 50 is the untouched factor 0.00005.
    EXPECT_FLOAT_EQ(state.tessel[2], 300.0f);

    // The values divided by 1,000,000 go into both factors of every installed terrain.
    GetStreamingDebug().tessel[0] = 80.0f;
    GetStreamingDebug().tessel[1] = 90.0f;
    GetStreamingDebug().tessel[2] = 100.0f;
    // Item 3 is DISPLAY, as the label check above guarantees. Running it is what writes the three
    // edited values back to the terrains.
    auto run = reinterpret_cast<qvDebugMenuCallback>(library.menu.items[3]->value);
    EXPECT_EQ(run(handle), 1);
    int sectors = 0;
    for (const WorldSectorSlot& slot : w.slots) {
        if (slot.unit && slot.unit->IsInstalled()) {
            ++sectors;
            EXPECT_FLOAT_EQ(slot.unit->heightmap->GetLodFactor(0), 0.00008f);
            EXPECT_FLOAT_EQ(slot.unit->heightmap->GetLodFactor(1), 0.00008f);
        } else if (slot.unit && slot.unit->heightmap) {
            // 0.00005 is the value such a heightmap had before, so DISPLAY must skip it and not
            // write 0.00008 ahead of its installation.
            EXPECT_FLOAT_EQ(slot.unit->heightmap->GetLodFactor(0), 0.00005f) << "a sector not installed is left";
        }
    }
    EXPECT_GT(sectors, 0);
    int areas = 0;
    for (const std::unique_ptr<Area>& area : w.areaRing->slots) {
        if (area && area->IsInstalled() && area->heightmap->IsInstalled()) {
            ++areas;
            EXPECT_FLOAT_EQ(area->heightmap->GetLodFactor(0), 0.00009f);
            EXPECT_FLOAT_EQ(area->heightmap->GetLodFactor(1), 0.00009f);
        }
    }
    EXPECT_GT(areas, 0);
    EXPECT_FLOAT_EQ(w.level->heightmap->GetLodFactor(0), 0.0001f);
    EXPECT_FLOAT_EQ(w.level->heightmap->GetLodFactor(1), 0.0001f);
}

TEST_F(StreamingDebugMenu, TheTilesPagesHaveTheirKeysAndTheTilesPageShowsItsState) {
    const std::vector<std::pair<std::string, std::string>> tiles = {
        {"TILES ON/OFF", "A"},           {"ONE TILE ON/OFF", "PAD_1"},       {"ONE TILE DEC", "PAD_2"},
        {"ONE TILE INC", "PAD_3"},       {"ONE META TILE ON/OFF", "PAD_4"},  {"ONE META TILE DEC", "PAD_5"},
        {"ONE META TILE INC", "PAD_6"},  {"ONE HEIGHT MAP ON/OFF", "PAD_7"}, {"ONE HEIGHT MAP DEC", "PAD_8"},
        {"ONE HEIGHT MAP INC", "PAD_9"},
    };
    const std::vector<std::pair<std::string, std::string>> spare = {
        {"UP", "Z"}, {"DOWN", "E"}, {"ON/OFF", "R"}, {"ALL ON", "T"}, {"ALL OFF", "Y"}};
    // Both pages go through one loop, each paired with its own expected list, and the walk ends at
    // the null label as for the main menu.
    for (const auto& [page, expected] : {std::make_pair(&g_tileDebugPage, tiles), std::make_pair(&g_tileDebugSparePage, spare)}) {
        std::vector<std::pair<std::string, std::string>> seen;
        for (const qvDebugPageCommand* c = page->commands; c->label; ++c) {
            seen.emplace_back(c->label, c->key);
        }
        EXPECT_EQ(seen, expected);
    }
    // The fixture's TearDown doesn't reset the tile page's state, so this test keeps a copy and
    // puts it back at its end.
    const TileDebugState saved = GetTileDebugState();
    GetTileDebugState() = TileDebugState{};
    Press(g_tileDebugPage, "A");
    Press(g_tileDebugPage, "PAD_1");
    Press(g_tileDebugPage, "PAD_3");
    Press(g_tileDebugPage, "PAD_3");
    Press(g_tileDebugPage, "PAD_9");
    const TileDebugState before = GetTileDebugState();
    Press(g_tileDebugSparePage, "T");  // does nothing
    EXPECT_EQ(GetTileDebugState().tileIndex, before.tileIndex);
    // From a default state, A turns the tiles on, PAD_1 turns the single tile on, two PAD_3
    // presses take its index from 0 to 2, and PAD_9 takes the heightmap index to 1. Tile 2 is
    // column 2 of row 0 in a grid 18 tiles wide, hence x:2, y:0.
    EXPECT_EQ(Display(g_tileDebugPage), (std::vector<std::string>{"SHOW TILES ON", "DRAW ONE TILES 1: indix:2, x:2, y:0",
                                                                  "DRAW ONE META TILES 0: indix:0",
                                                                  "DRAW ONE HEIGHTMAP 0: indix:1"}));
    ASSERT_FALSE(DebugTextLines().empty());
    EXPECT_EQ(DebugTextLines().front().x, 300);
    EXPECT_EQ(DebugTextLines().front().y, 50);
    EXPECT_EQ(GetTileDebugLines().Batch(), nullptr) << "no grid's batch without a device";
    {
        // Lives only inside this block, so the same page is drawn once without a render library,
        // where no batch appears, and once with it.
        NullRenderLibrary render;
        ASSERT_TRUE(render.ready);
        Display(g_tileDebugPage);
        ASSERT_NE(GetTileDebugLines().Batch(), nullptr) << "the page makes the grid's batch";
        EXPECT_TRUE(GetTileDebugLines().ClearMarked()) << "and has it cleared at the next draw";
        // The pending clear belongs to the draw that follows the page: DrawSector uses up the mark
        // and returns the number of squares drawn.
        EXPECT_EQ(GetTileDebugLines().DrawSector(0.0f, 0.0f, 0.0f), kTileDebugSectorSquares);
        EXPECT_FALSE(GetTileDebugLines().ClearMarked());
        // Released before `render` goes out of scope, so the batch doesn't outlive the render
        // library it was made with.
        GetTileDebugLines().Release();
    }
    GetTileDebugState() = saved;
}

TEST_F(StreamingDebugMenu, TheWorkHeapDumpSaysWhenThereIsNone) {
    // Must exist before the key is pressed, since the message is logged during the handler call.
    ScopedLogCapture capture{g_gameLibrary};
    Press(g_streamingDebugPage, "F1");
    EXPECT_TRUE(capture.channel.Contains("no work heap"));
}

}  // namespace

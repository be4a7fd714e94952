// The streamed world's debug menu: the main page with its switches and the page of moves.

#include "world/StreamingDebugMenu.h"

#include <cstring>

#include "frame/GGameLibrary.h"
#include "qvDebug/qvDebug.h"
#include "qvDebug/qvDebugPageTable.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvMemMaster/qvMemMaster.h"
#include "qvSys/qvSysLog.h"
#include "world/Area.h"
#include "world/CWorldPosTracker.h"
#include "world/GServiceWorld.h"
#include "world/Heightmap.h"
#include "world/Sector.h"
#include "world/TileTable.h"
#include "world/World.h"
#include "world/WorldLevel.h"

namespace {

// Directions of World::MoveStreaming.
constexpr int32_t kMoveEast = 0;
constexpr int32_t kMoveWest = 1;
constexpr int32_t kMoveNorthEast = 4;
constexpr int32_t kMoveNorthWest = 5;
constexpr int32_t kMoveSouthEast = 6;
constexpr int32_t kMoveSouthWest = 7;

// Can be null, so each caller here tests it; the mask switches still flip without a world.
World* TheWorld() { return GetWorldService().GetWorld(); }

// Flips a bit of the draw mask; whether it is now on.
bool ToggleBit(uint32_t bit) {
    StreamingDebugState& state = GetStreamingDebug();
    // XOR flips the one bit and leaves the others: from 0xFF, bit 0x02 gives 0xFD and the result
    // is false.
    state.drawMask ^= bit;
    return (state.drawMask & bit) != 0;
}

void OpenPage(qvDebugHandle handle, const qvDebugPage& page) {
    qvDebug& library = qvDebugPageLibrary(handle);
    // The page becomes current before its `enter` runs, so an `enter` that picks another page has
    // the last word.
    library.currentPage = &page;
    if (page.enter) {
        page.enter(handle);
    }
}

// A variables page built in the menu of the handle: the items, then the first selected.
qvDebugMenu* BeginItems(qvDebugHandle handle) {
    // Null when the handle has no menu, and the builders then leave without changing the page.
    // Otherwise the old items are dropped, and the caller adds its own, selects the first and
    // makes the variables page current, in that order.
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    if (!menu) {
        return nullptr;
    }
    qvDebugMenu::Reset(handle);
    menu->count = 0;
    return menu;
}

void PrintCells(qvDebug& out, const World& world) {
    qvDebugPrintLine(out, "  Area     : %d %d", world.cellArea.x, world.cellArea.z);
    qvDebugPrintLine(out, "  Sector   : %d %d", world.cellSector.x, world.cellSector.z);
}

void PrintSwitch(qvDebug& out, const char* name, bool on) {
    qvDebugPrintLine(out, on ? "  %s   : ON" : "  %s   : OFF", name);
}

// ---- the main page ----

void DisplayMain(qvDebugHandle handle) {
    qvDebug& out = qvDebugPageLibrary(handle);
    StreamingDebugState& state = GetStreamingDebug();
    qvDebugPrint(out, "Streaming Pos\n");
    // Without a world the cells are left out and both stream switches below read OFF, while the
    // mask and the two numbers still print.
    const World* world = TheWorld();
    if (world) {
        PrintCells(out, *world);
    }
    qvDebugPrintLine(out, "  Rejected tile: %d", HeightmapRejectedTiles());
    // Reset once printed, so the next display shows just the tiles rejected since this one.
    HeightmapRejectedTiles() = 0;
    static const char* const kMaskNames[6] = {"World   ", "Area    ", "Sector  ", "Shadow  ", "Cloud   ", "BKGND   "};
    // The names stand in the order of mask bits 0 to 5, so a change to StreamingDrawBit must be
    // matched here. The cars and sun bits, 6 and 7, are not listed.
    for (uint32_t bit = 0; bit < 6; ++bit) {
        PrintSwitch(out, kMaskNames[bit], (state.drawMask & (1u << bit)) != 0);
    }
    PrintSwitch(out, "Stream Area", world && world->areaRing && world->areaRing->streamAreas);
    PrintSwitch(out, "Stream Sect", world && world->streamSectors);
    qvDebugPrintLine(out, "  LOD Factor : %f", static_cast<double>(TileTable::lodFactor));
}

void OpenMoves(qvDebugHandle handle) { OpenPage(handle, g_streamingDebugMovePage); }

void ToggleWorld(qvDebugHandle) {
    const bool on = ToggleBit(kStreamingDrawWorld);
    if (World* world = TheWorld()) {
        world->drawWorldLevel = on ? 1 : 0;
    }
}

// A ring's draw pair: on, drawing and no request to stop; off, a request to stop drawing.
void SetDrawPair(uint8_t& draw, uint8_t& drawOffRequest, bool on) {
    if (on) {
        draw = 1;
        drawOffRequest = 0;
    } else {
        // `draw` is left as it is: turning off is a request, and does not stop the drawing here.
        drawOffRequest = 1;
    }
}

void ToggleArea(qvDebugHandle) {
    const bool on = ToggleBit(kStreamingDrawArea);
    World* world = TheWorld();
    if (world && world->areaRing) {
        SetDrawPair(world->areaRing->draw, world->areaRing->drawOffRequest, on);
    }
}

void ToggleSector(qvDebugHandle) {
    const bool on = ToggleBit(kStreamingDrawSector);
    if (World* world = TheWorld()) {
        SetDrawPair(world->drawSectors, world->drawOffRequest, on);
    }
}

// The shadow, cloud, background and sun renderers are not part of the game yet: their switches are
// the mask's bits alone.
void ToggleShadow(qvDebugHandle) { ToggleBit(kStreamingDrawShadow); }
void ToggleCloud(qvDebugHandle) { ToggleBit(kStreamingDrawCloud); }
void ToggleBackground(qvDebugHandle) { ToggleBit(kStreamingDrawBackground); }
void ToggleSun(qvDebugHandle) { ToggleBit(kStreamingDrawSun); }

void ToggleCars(qvDebugHandle) {
    const bool on = ToggleBit(kStreamingDrawCars);
    if (GetStreamingDebug().hooks.setVehiclesDrawn) {
        GetStreamingDebug().hooks.setVehiclesDrawn(on);
    }
}

// Menu action behind DISPLAY: copies the two switches into each installed sector. A sector
// installed afterwards is not touched until the action runs again. Returns 0 without a world, else
// 1.
int ApplyObjectSwitches(qvDebugHandle) {
    World* world = TheWorld();
    if (!world) {
        return 0;
    }
    const StreamingDebugState& state = GetStreamingDebug();
    for (WorldSectorSlot& slot : world->slots) {
        if (slot.unit && slot.unit->IsInstalled()) {
            for (int i = 0; i < 2; ++i) {
                // Index 0 is NETWORK and 1 is BLOCK, the order of the menu items below; nonzero
                // values become 1.
                slot.unit->content.rootDrawn[i] = state.objectSwitches[i] != 0 ? 1 : 0;
            }
        }
    }
    return 1;
}

// Fills the variables page with the two switches. The items are given addresses inside the static
// debug state, so editing one changes that state alone; the sectors follow when DISPLAY runs
// ApplyObjectSwitches.
void BuildObjectMenu(qvDebugHandle handle) {
    qvDebugMenu* menu = BeginItems(handle);
    if (!menu) {
        return;
    }
    StreamingDebugState& state = GetStreamingDebug();
    qvDebugMenuIntItem("NETWORK", &state.objectSwitches[0], 0, 1, 1).AddTo(*menu);
    qvDebugMenuIntItem("BLOCK", &state.objectSwitches[1], 0, 1, 1).AddTo(*menu);
    qvDebugMenuCallbackItem("DISPLAY", &ApplyObjectSwitches, kDebugItemAction).AddTo(*menu);
    qvDebugMenu::SelectFirst(*menu);
    qvDebugPageLibrary(handle).currentPage = &g_qvDebugVariablesPage;
}

void ToggleStreamArea(qvDebugHandle) {
    World* world = TheWorld();
    if (world && world->areaRing) {
        world->areaRing->streamAreas = world->areaRing->streamAreas ? 0 : 1;
    }
}

void ToggleStreamSector(qvDebugHandle) {
    World* world = TheWorld();
    if (!world) {
        return;
    }
    world->streamSectors = world->streamSectors ? 0 : 1;
    if (world->streamSectors) {
        // Switching on also updates the position tracker at once, after the flag is set; switching
        // off does not.
        GetWorldPosTracker().Update();
    }
}

void WireOrSolid(qvDebugHandle) {}  // the renderer has no wire mode

void MakeBookmark(qvDebugHandle) {
    if (GetStreamingDebug().hooks.makeBookmark) {
        GetStreamingDebug().hooks.makeBookmark();
    }
}

// ---- "HeightMap LOD" ----

WorldHeightmap* InstalledTerrain(const std::unique_ptr<WorldHeightmap>& terrain) {
    return terrain && terrain->IsInstalled() ? terrain.get() : nullptr;
}

// The terrains the page edits: the installed sectors' (`sector` slot 0 first), the installed areas'
// (area slot 0 first), then the world level's.
template <typename Visit>
void ForEachTerrain(World& world, Visit visit) {
    // The number passed to `visit` is the index of the level in StreamingDebugState::tessel: 0
    // sector, 1 area, 2 world. Slots may be empty or hold a piece that is not installed, and both
    // are passed over.
    for (WorldSectorSlot& slot : world.slots) {
        if (slot.unit && slot.unit->IsInstalled()) {
            if (WorldHeightmap* terrain = InstalledTerrain(slot.unit->heightmap)) {
                visit(0, *terrain);
            }
        }
    }
    if (world.areaRing) {
        for (const std::unique_ptr<Area>& area : world.areaRing->slots) {
            if (area && area->IsInstalled()) {
                if (WorldHeightmap* terrain = InstalledTerrain(area->heightmap)) {
                    visit(1, *terrain);
                }
            }
        }
    }
    // The world level's terrain is visited once it exists, with no test that it is installed.
    if (world.level && world.level->heightmap) {
        visit(2, *world.level->heightmap);
    }
}

// A slot's factor when it is installed, else 0.
float SlotFactor(const WorldHeightmap* terrain) {
    // Scaled up so that small factors can be edited: 0.0005 is shown as 500.
    return terrain && terrain->IsInstalled() ? terrain->GetLodFactor(0) * kStreamingTesselScale : 0.0f;
}

int ApplyTessel(qvDebugHandle) {
    World* world = TheWorld();
    if (!world) {
        return 0;
    }
    const StreamingDebugState& state = GetStreamingDebug();
    // Each terrain of a level gets the same value, so factors that differed between slots are made
    // equal. The scale is undone first: 500 on the page is stored as 0.0005 in both indices.
    ForEachTerrain(*world, [&state](int32_t kind, WorldHeightmap& terrain) {
        const float factor = state.tessel[kind] / kStreamingTesselScale;
        terrain.SetLodFactor(0, factor);
        terrain.SetLodFactor(1, factor);
    });
    return 1;
}

void BuildTesselMenu(qvDebugHandle handle) {
    qvDebugMenu* menu = BeginItems(handle);
    if (!menu) {
        return;
    }
    StreamingDebugState& state = GetStreamingDebug();
    World* world = TheWorld();
    // Slot 0 stands for its whole level here, and just its factor 0 is read; DISPLAY then writes
    // both factors of all the level's installed terrains.
    const Sector* sector = world ? world->slots[0].unit : nullptr;
    const Area* area = world && world->areaRing ? world->areaRing->slots[0].get() : nullptr;
    state.tessel[0] = sector && sector->IsInstalled() ? SlotFactor(sector->heightmap.get()) : 0.0f;
    state.tessel[1] = area && area->IsInstalled() ? SlotFactor(area->heightmap.get()) : 0.0f;
    state.tessel[2] = world && world->level && world->level->heightmap
                          ? world->level->heightmap->GetLodFactor(0) * kStreamingTesselScale
                          : 0.0f;
    static const char* const kLabels[3] = {"SECTOR TESSEL", "AREA\t  TESSEL", "WORLD  TESSEL"};
    for (int32_t i = 0; i < 3; ++i) {
        // The range 0 to 1000000 covers factors from 0 to 1, and one step of 1 is a change of
        // 0.000001. The label order must match the order of `tessel`.
        qvDebugMenuFloatItem(kLabels[i], &state.tessel[i], 0.0f, kStreamingTesselMax, kStreamingTesselStep)
            .AddTo(*menu);
    }
    qvDebugMenuCallbackItem("DISPLAY", &ApplyTessel, kDebugItemAction).AddTo(*menu);
    qvDebugMenu::SelectFirst(*menu);
    qvDebugPageLibrary(handle).currentPage = &g_qvDebugVariablesPage;
}

// Works on the factor shared by all tiles. GetLodMetric multiplies by its square, so going from
// 1.0 to 1.1 scales the metric by 1.21, not 1.1.
void ObjectLodDown(qvDebugHandle) { TileTable::lodFactor -= kStreamingObjectLodStep; }
void ObjectLodUp(qvDebugHandle) { TileTable::lodFactor += kStreamingObjectLodStep; }

void DumpWorkHeap(qvDebugHandle) {
    if (qvMemHeap* heap = GetStreamingDebug().hooks.workHeap) {
        g_qvMemMaster.Dump(*heap);
    } else {
        QV_LOG_WARN(g_gameLibrary, "Dump MemWork: the game has no work heap");
    }
}

void DumpDefaultHeap(qvDebugHandle) { g_qvMemMaster.Dump(qvMemGetGlobalHeap()); }

// The entry with a null label ends the table, and StreamingDebugFindCommand relies on it, so new
// commands go above it. Where a key appears twice, that lookup returns the earlier entry.
constexpr qvDebugPageCommand kMainCommands[] = {
    {"Streaming Debug", 0, "0", &OpenMoves},
    {"World  Draw   ON/OFF", 0, "1", &ToggleWorld},
    {"Area   Draw   ON/OFF", 0, "2", &ToggleArea},
    {"Sector Draw   ON/OFF", 0, "3", &ToggleSector},
    {"Shadow Draw   ON/OFF", 0, "4", &ToggleShadow},
    {"Cloud  Draw   ON/OFF", 0, "5", &ToggleCloud},
    {"BKGND  Draw   ON/OFF", 0, "6", &ToggleBackground},
    {"Car\tDraw   ON/OFF", 0, "7", &ToggleCars},
    {"Object Menu", 0, "8", &BuildObjectMenu},
    {"Sun Draw ON/OFF", 0, "9", &ToggleSun},
    {"Stream Area   ON/OFF", 0, "A", &ToggleStreamArea},
    {"Stream Sector ON/OFF", 0, "Q", &ToggleStreamSector},
    {"Render Wire\\Solid", 0, "W", &WireOrSolid},
    {"Make a Bookmark here", 0, "B", &MakeBookmark},
    {"HeightMap LOD", 0, "H", &BuildTesselMenu},
    {"Sun Draw ON/OFF", 0, "9", &ToggleSun},
    {"Object LOD -", 0, "PAD_MINUS", &ObjectLodDown},
    {"Object LOD +", 0, "PAD_PLUS", &ObjectLodUp},
    {"Dump MemWork", 0, "F1", &DumpWorkHeap},
    {"Dump MemDefault", 0, "F2", &DumpDefaultHeap},
    {nullptr, 0, nullptr, nullptr},
};

// ---- the moves ----

void DisplayMoves(qvDebugHandle handle) {
    World* world = TheWorld();
    if (!world) {
        return;
    }
    world->holdRings = 1;  // the rings stay where the moves put them while the page is shown
    PrintCells(qvDebugPageLibrary(handle), *world);
}

// The direction is a template argument because a page command is called with just the handle; each
// direction thus gets its own plain function.
template <int32_t Direction>
void Move(qvDebugHandle) {
    if (World* world = TheWorld()) {
        world->MoveStreaming(Direction);
    }
}

constexpr qvDebugPageCommand kMoveCommands[] = {
    {"NORTH_WEST", 0, "Z", &Move<kMoveNorthWest>}, {"NORTH_EAST", 0, "E", &Move<kMoveNorthEast>},
    {"WEST", 0, "S", &Move<kMoveWest>},            {"EAST", 0, "D", &Move<kMoveEast>},
    {"SOUTH_WEST", 0, "X", &Move<kMoveSouthWest>}, {"SOUTH_EAST", 0, "C", &Move<kMoveSouthEast>},
    {nullptr, 0, nullptr, nullptr},
};

}  // namespace

const qvDebugPage g_streamingDebugPage = {nullptr, nullptr, &DisplayMain, kMainCommands};
const qvDebugPage g_streamingDebugMovePage = {nullptr, nullptr, &DisplayMoves, kMoveCommands};

// Made on the first call and kept for the whole run, so switches and hooks survive closing the
// menu, and addresses given to menu items stay valid.
StreamingDebugState& GetStreamingDebug() {
    static StreamingDebugState state;
    return state;
}

void StreamingDebugRegister() {
    qvDebug& library = qvDebugGetLibrary();
    // Pages are compared by address: a second call finds the page in the registry and adds
    // nothing.
    for (int32_t i = 0; i < library.registries.pageCount; ++i) {
        if (library.registries.pages[i] == &g_streamingDebugPage) {
            return;
        }
    }
    qvDebugRegisterLibrary(library, &g_streamingDebugPage);
}

const qvDebugPageCommand* StreamingDebugFindCommand(const qvDebugPage& page, const char* key) {
    // Stops at the entry with no label and passes over entries with no key. The match is exact,
    // case included, and `key` must not be null.
    for (const qvDebugPageCommand* c = page.commands; c && c->label; ++c) {
        if (c->key && std::strcmp(c->key, key) == 0) {
            return c;
        }
    }
    return nullptr;
}

// The tiles debug page over the shared tile debug state.

#include "world/TileDebugPage.h"

#include "qvDebug/qvDebug.h"
#include "qvDebug/qvDebugPageTable.h"
#include "world/TileDebugLines.h"
#include "world/TileTable.h"

namespace {

constexpr int32_t kTextX = 300;
constexpr int32_t kTextY = 50;

// One function per action, since a command receives just the handle; the action is fixed at
// compile time.
template <TileDebugAction Action>
void Act(qvDebugHandle) {
    ApplyTileDebugAction(&GetTileDebugState(), Action);
}

void Display(qvDebugHandle handle) {
    qvDebug& out = qvDebugPageLibrary(handle);
    // The size must match the array parameter of FormatTileDebugLines, which writes up to 96 bytes
    // to each of the four lines.
    char lines[4][96];
    FormatTileDebugLines(GetTileDebugState(), lines);
    // Places the first line; the others are printed after it with no position of their own. The
    // text goes through "%s", so it is not read as a format.
    qvDebugPrintLineAt(out, kTextX, kTextY, "%s", lines[0]);
    for (int32_t i = 1; i < 4; ++i) {
        qvDebugPrintLine(out, "%s", lines[i]);
    }
    // The grid's batch is there (and in the world's scene) while the page shows.
    TileDebugLines& grid = GetTileDebugLines();
    if (grid.Ensure()) {
        // Leaves the clearing to the next DrawSector, which empties the batch before it adds
        // squares.
        grid.MarkClear();
    }
}

void Nothing(qvDebugHandle) {}

constexpr qvDebugPageCommand kTileCommands[] = {
    {"TILES ON/OFF", 0, "A", &Act<kTilesToggle>},
    {"ONE TILE ON/OFF", 0, "PAD_1", &Act<kOneTileToggle>},
    {"ONE TILE DEC", 0, "PAD_2", &Act<kOneTileDec>},
    {"ONE TILE INC", 0, "PAD_3", &Act<kOneTileInc>},
    {"ONE META TILE ON/OFF", 0, "PAD_4", &Act<kOneMetaTileToggle>},
    {"ONE META TILE DEC", 0, "PAD_5", &Act<kOneMetaTileDec>},
    {"ONE META TILE INC", 0, "PAD_6", &Act<kOneMetaTileInc>},
    {"ONE HEIGHT MAP ON/OFF", 0, "PAD_7", &Act<kOneHeightmapToggle>},
    {"ONE HEIGHT MAP DEC", 0, "PAD_8", &Act<kOneHeightmapDec>},
    {"ONE HEIGHT MAP INC", 0, "PAD_9", &Act<kOneHeightmapInc>},
    {nullptr, 0, nullptr, nullptr},
};

constexpr qvDebugPageCommand kSpareCommands[] = {
    {"UP", 0, "Z", &Nothing},         {"DOWN", 0, "E", &Nothing},    {"ON/OFF", 0, "R", &Nothing},
    {"ALL ON", 0, "T", &Nothing},     {"ALL OFF", 0, "Y", &Nothing}, {nullptr, 0, nullptr, nullptr},
};

// Looks for the page by address, so a copy with equal contents would not count.
bool Registered(const qvDebug& library, const qvDebugPage* page) {
    for (int32_t i = 0; i < library.registries.pageCount; ++i) {
        if (library.registries.pages[i] == page) {
            return true;
        }
    }
    return false;
}

}  // namespace

const qvDebugPage g_tileDebugPage = {nullptr, nullptr, &Display, kTileCommands};
const qvDebugPage g_tileDebugSparePage = {nullptr, nullptr, &Nothing, kSpareCommands};

void TileDebugRegister() {
    qvDebug& library = qvDebugGetLibrary();
    for (const qvDebugPage* page : {&g_tileDebugSparePage, &g_tileDebugPage}) {
        // Each page is tested on its own, so if just one is there already, the other is still
        // added.
        if (!Registered(library, page)) {
            qvDebugRegisterLibrary(library, page);
        }
    }
}

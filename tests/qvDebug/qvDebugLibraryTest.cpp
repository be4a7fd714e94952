// The descriptor, the arena the host hands over, and the two registries.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "../support/TestLog.h"
#include "DebugFixture.h"
#include "qvSys/qvSysRegistry.h"

namespace {

// Checks the life of a qvDebug descriptor and the limits of its two registries. A fresh descriptor
// has a closed menu without a buffer; Initialise carves the menu's item slots and pointers out of
// the host's arena, and Term gives them back. Library pages and draw primitives go into fixed-size
// tables that refuse and log anything past their capacity. Most tests use a descriptor or registry
// of their own, while the thread dump needs the shared one from qvDebugGetLibrary and must put its
// callbacks and cursor back afterwards.
TEST(DebugLibraryTest, DescriptorDefaults) {
    qvDebug library;
    EXPECT_STREQ(library.name, "qvDebug");
    EXPECT_EQ(library.version[0], 1);
    EXPECT_EQ(library.version[1], 4);
    EXPECT_EQ(library.version[2], 4);
    EXPECT_STREQ(library.buildDate, "Apr 11 2007");
    EXPECT_STREQ(library.buildTime, "14:12:12");
    EXPECT_EQ(library.lineHeight, 10);
    EXPECT_EQ(library.itemBufferSize, 2048u);
    EXPECT_EQ(library.arenaSize, 4096u);
    EXPECT_EQ(library.colourIndex, QV_DEBUG_WHITE);
    EXPECT_EQ(library.colourValue, 0xFFFFFFFFu);
    EXPECT_EQ(library.menu.count, -1);
    EXPECT_EQ(library.menu.selected, -1);
    EXPECT_EQ(library.menu.buffer, nullptr);
}

// One item slot and one item pointer for every 32 counted bytes of the item buffer.
TEST(DebugLibraryTest, ArenaFigureIsTheItemSlotsAndTheirPointerArray) {
    EXPECT_EQ(qvDebugArenaSize(2048), 64u * (kDebugMenuItemSlot + sizeof(void*)));
    EXPECT_EQ(qvDebugArenaSize(64), 2u * (kDebugMenuItemSlot + sizeof(void*)));
    // Only whole groups of 32 bytes count, so 31 bytes give no slot at all.
    EXPECT_EQ(qvDebugArenaSize(31), 0u);
    // A slot takes the real size of a float item; the 32 counted bytes only decide how many slots
    // there are.
    EXPECT_EQ(kDebugMenuItemSlot, sizeof(qvDebugMenuFloatItem));
}

TEST(DebugLibraryTest, InitCarvesTheMenuWhenTheArenaHoldsItAndTermGivesItBack) {
    struct Case {
        const char* name;
        int64_t extra;      // bytes beyond the figure; negative: short
        bool withBase;
        bool menuCarved;
    };
    // Carving is all or nothing. The fourth case has room for the 64 item slots but not for the 64
    // pointers, and still gets no menu. sizeof is unsigned, hence the cast before the minus sign.
    const Case cases[] = {
        {"exact fit", 0, true, true},
        {"room to spare", 100, true, true},
        {"one byte short", -1, true, false},
        {"no pointer array", -static_cast<int64_t>(sizeof(void*)) * 64, true, false},
        {"no base", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvDebug library;
        std::vector<uint8_t> arena(static_cast<size_t>(qvDebugArenaSize(2048) + c.extra));
        // The size stays set even without a base, so the null base alone must prevent the carving.
        library.arenaBase = c.withBase ? arena.data() : nullptr;
        library.arenaSize = static_cast<uint32_t>(arena.size());
        ScopedLogCapture capture(library);
        // An arena that is too small is not a failed start: the answer is still 0 and the library
        // counts as initialised, just without a menu buffer.
        EXPECT_EQ(library.Initialise(), 0);
        EXPECT_TRUE(library.initialised);
        EXPECT_EQ(library.lineHeight, kDebugGdiLineHeight);
        EXPECT_EQ(library.rootPage, &g_qvDebugLibrariesPage);
        EXPECT_EQ(library.menu.buffer != nullptr, c.menuCarved);
        EXPECT_EQ(library.arena.used, c.menuCarved ? qvDebugArenaSize(2048) : 0u);
        if (c.menuCarved) {
            EXPECT_EQ(library.menu.buffer, arena.data());
            EXPECT_EQ(library.menu.maxItems, 64);
            // The menu's size is the 2048 counted bytes, not the larger number of arena bytes
            // behind them.
            EXPECT_EQ(library.menu.bufferSize, 2048);
        } else if (c.withBase) {
            EXPECT_TRUE(capture.channel.Contains("cannot hold the menu"));
        }
        // Term also has to cope with a library whose menu was never carved.
        library.Term();
        EXPECT_FALSE(library.initialised);
        EXPECT_EQ(library.arena.used, 0u);
        EXPECT_EQ(library.menu.buffer, nullptr);
    }
}

TEST(DebugLibraryTest, ANonZeroStatusIsAnsweredWithoutInit) {
    qvDebug library;
    library.status = 3;
    EXPECT_EQ(library.Initialise(), 3);
    EXPECT_FALSE(library.initialised);
    // A null callback shows that Initialise returned before setting anything up.
    EXPECT_EQ(library.textCallback, nullptr);
}

TEST(DebugLibraryTest, LibraryPagesAreListedUpToTheirCapacity) {
    qvDebug library;
    // The same page is registered again and again; each call takes a new slot, since duplicates
    // are not refused.
    const qvDebugPage page = {nullptr, nullptr, &qvDebugDrawLibraries, nullptr};
    for (int32_t i = 0; i < kDebugMaxLibraryPages; ++i) {
        ASSERT_EQ(qvDebugRegisterLibrary(library, &page), i);
    }
    // Starts after the table is full, so only the refusals can be in the log.
    ScopedLogCapture capture(library);
    EXPECT_EQ(qvDebugRegisterLibrary(library, &page), -1);
    EXPECT_TRUE(capture.channel.Contains("kDebugMaxLibraryPages=40"));
    EXPECT_EQ(qvDebugRegisterLibrary(library, nullptr), -1);
    EXPECT_EQ(library.registries.pageCount, kDebugMaxLibraryPages);
}

TEST(DebugLibraryTest, PrimitivesAreFoundByExactNameInRegistrationOrder) {
    qvDebugRegistries registries;
    qvDebugDrawPrimitive sphere("PrimSphere");
    qvDebugDrawPrimitive line("3DLine");
    qvDebugDrawPrimitive secondLine("3DLine");
    qvDebugDrawPrimitive text("3DText");
    // The registry keeps the pointers themselves, so a primitive must outlive its registration.
    for (qvDebugDrawPrimitive* p : {&sphere, &line, &secondLine, &text}) {
        ASSERT_TRUE(qvDebugRegisterPrimitive(registries, p));
    }
    struct Case {
        const char* name;
        const qvDebugDrawPrimitive* found;
    };
    // Both lines share a name, and the one registered first is found. Case, a missing letter or an
    // extra letter each prevent a match, and a null name finds nothing.
    const Case cases[] = {
        {"PrimSphere", &sphere}, {"3DLine", &line}, {"3DText", &text},
        {"3dline", nullptr},     {"3DLin", nullptr}, {"3DLines", nullptr}, {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "null");
        EXPECT_EQ(qvDebugFindPrimitive(registries, c.name), c.found);
    }
}

TEST(DebugLibraryTest, APrimitiveOverCapacityOrWithoutANameIsRefused) {
    qvDebugRegistries registries;
    // Built at full size up front: a vector that grew later would move its elements and leave the
    // registry with stale pointers.
    std::vector<qvDebugDrawPrimitive> primitives(kDebugMaxPrimitives + 1, qvDebugDrawPrimitive("p"));
    for (int32_t i = 0; i < kDebugMaxPrimitives; ++i) {
        ASSERT_TRUE(qvDebugRegisterPrimitive(registries, &primitives[i]));
    }
    // Registering takes no library, so its message is caught in the shared library's log.
    ScopedLogCapture capture(qvDebugGetLibrary());
    EXPECT_FALSE(qvDebugRegisterPrimitive(registries, &primitives[kDebugMaxPrimitives]));
    EXPECT_TRUE(capture.channel.Contains("kDebugMaxPrimitives=80"));
    // An empty registry, so these refusals come from the missing name or primitive and not from a
    // full table.
    qvDebugRegistries empty;
    qvDebugDrawPrimitive unnamed(nullptr);
    EXPECT_FALSE(qvDebugRegisterPrimitive(empty, &unnamed));
    EXPECT_FALSE(qvDebugRegisterPrimitive(empty, nullptr));
    EXPECT_EQ(empty.primitiveCount, 0);
}

using LibrariesPageTest = DebugFixture;

TEST_F(LibrariesPageTest, DrawsTitleAndCountAtTheTextOrigin) {
    const qvDebugPage page = {nullptr, nullptr, &qvDebugDrawLibraries, nullptr};
    qvDebugRegisterLibrary(library, &page);
    qvDebugRegisterLibrary(library, &page);
    // Moves the cursor away, so the title's place at 320, 40 shows that the page sets it back to
    // the text origin.
    library.cursorX = 0;
    g_qvDebugLibrariesPage.draw(handle);
    ASSERT_EQ(Texts(), (std::vector<std::string>{"DEBUG MENU LIBRARIES", "NUMBER OF LIB REGISTERED : 2"}));
    EXPECT_EQ(g_drawn[0].x, 320);
    EXPECT_EQ(g_drawn[0].y, 40);
}

// Global because the drawing callback is a plain function pointer, and a lambda that captures
// cannot become one.
std::vector<std::string> g_lines;

TEST(DebugLibraryTest, TheThreadDumpPrintsThroughTheGameLibrarysTextOutput) {
    g_lines.clear();
    qvDebug& library = qvDebugGetLibrary();
    g_lines.clear();
    const qvDebugTextFn previousText = library.textCallback;
    const qvDebugDrawTextFn previousDraw = library.drawTextCallback;
    library.textCallback = &qvDebugFormatText;
    library.drawTextCallback = [](qvDebug&, int32_t*, int32_t*, uint32_t*, const char* text) {
        g_lines.emplace_back(text);
        return 0;
    };
    const int32_t y = library.cursorY;
    // The dump gets only a print function, which writes to the shared library, so a descriptor of
    // the test's own would see nothing.
    qvSysRegistry::DumpRegisteredThreads(&qvDebugPrintText);
    ASSERT_GE(g_lines.size(), 2u);
    EXPECT_EQ(g_lines.front(), "=========Registered Threads=================");
    // Searched for anywhere, since the number of lines before it depends on the threads
    // registered.
    EXPECT_NE(std::find(g_lines.begin(), g_lines.end(), "=========Registered Mutexes================="), g_lines.end());
    // Each printed line moves the cursor down by one line height: 5 lines of height 10 would add
    // 50.
    EXPECT_EQ(library.cursorY, y + static_cast<int32_t>(g_lines.size()) * library.lineHeight);
    library.cursorY = y;
    library.textCallback = previousText;
    library.drawTextCallback = previousDraw;
}

}  // namespace

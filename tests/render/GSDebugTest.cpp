// The debug service: where the library's arena comes from, what Init sets up and Term gives back, and
// the renderer's text drawer the library prints through.

#include <gtest/gtest.h>

#include <vector>

#include "qvDebug/qvDebug.h"
#include "qvRender/qvRender.h"
#include "qvSys/qvSysLog.h"
#include "render/GSDebug.h"

namespace {

// Starts the debug service against the global render arena and font queue, and checks which memory
// Init hands to the library and what printing leaves on the queue. Init has to run before the
// library can print, and Term takes the library's arena and menu away but leaves queued lines in
// place. The arena and the queue outlive a test, so TearDown empties both.
class GSDebugTest : public ::testing::Test {
protected:
    void TearDown() override {
        qvRenderGetArena().Clear();
        qvRenderGetFont().queueCount = 0;
    }
};

TEST_F(GSDebugTest, InitTakesTheArenaFromTheRenderArenaWhenItHasRoomElseFromTheHeap) {
    const size_t figure = qvDebugArenaSize(kDebugDefaultItemBufferSize);
    struct Case {
        const char* name;
        size_t renderRoom;
        bool fromRender;
    };
    // The cases sit on both sides of the limit: a room of exactly the needed figure is taken,
    // while 16 bytes less sends Init to the heap.
    const Case cases[] = {
        {"render arena with room", figure + 64, true},
        {"render arena exactly", figure, true},
        {"render arena short", figure - 16, false},
        {"no render arena", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> renderMemory(c.renderRoom + 16);
        // Rounds the address up to a multiple of 16, for example 0x1008 to 0x1010. The 16 extra
        // bytes above pay for the shift.
        uint8_t* start = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(renderMemory.data()) + 15) & ~uintptr_t{15});
        qvRenderGetArena().Set(c.renderRoom ? start : nullptr, static_cast<uint32_t>(c.renderRoom));
        GSDebug service;
        ASSERT_TRUE(service.Init(nullptr));
        qvDebug& library = qvDebugGetLibrary();
        EXPECT_EQ(library.logChannel, g_qvLogApplicationChannel);
        EXPECT_EQ(library.arenaSize, figure);
        EXPECT_EQ(library.arenaBase == start, c.fromRender);
        ASSERT_NE(library.menu.buffer, nullptr);
        EXPECT_EQ(library.menu.maxItems, 64);
        EXPECT_EQ(library.lineHeight, kDebugServiceLineHeight);
        EXPECT_EQ(library.drawTextCallback, &GSDebugDrawText);
        EXPECT_EQ(library.textCallback, &qvDebugFormatText);
        EXPECT_STREQ(service.GetName(), "Service : Debug");
        service.Term();
        EXPECT_EQ(library.arenaBase, nullptr);
        EXPECT_EQ(library.menu.buffer, nullptr);
        EXPECT_FALSE(library.initialised);
        qvRenderGetArena().Clear();
    }
}

TEST_F(GSDebugTest, TheTextDrawerQueuesOnTheDebugFontInARGBAndAdvances14PixelsACharacter) {
    qvRenderFont& font = qvRenderGetFont();
    font.queueCount = 0;
    qvDebug library;
    int32_t x = 30;
    int32_t y = 44;
    uint32_t colour = 0x80332211;  // 0xAABBGGRR: red 0x11, green 0x22, blue 0x33
    EXPECT_EQ(GSDebugDrawText(library, &x, &y, &colour, "abcd"), 0);
    ASSERT_EQ(font.queueCount, 1u);
    EXPECT_EQ(font.queue[0].x, 30u);
    EXPECT_EQ(font.queue[0].y, 44u);
    EXPECT_STREQ(font.queue[0].text, "abcd");
    // Red and blue change places, while alpha and green stay.
    EXPECT_EQ(font.queue[0].colour, 0x80112233u);
    EXPECT_EQ(x, 30 + 4 * 14);
    EXPECT_EQ(y, 44);
}

TEST_F(GSDebugTest, PrintingThroughTheServicesLibraryQueuesOneLineAPiece) {
    qvRenderGetFont().queueCount = 0;
    GSDebug service;
    ASSERT_TRUE(service.Init(nullptr));
    qvDebug& library = qvDebugGetLibrary();
    // The tag sets the colour and is not drawn, and the line break splits the text into two queue
    // entries.
    qvDebugPrintLineAt(library, 10, 20, "[RED]hot\ncold");
    service.Term();
    const qvRenderFont& font = qvRenderGetFont();
    ASSERT_EQ(font.queueCount, 2u);
    EXPECT_STREQ(font.queue[0].text, "hot");
    EXPECT_EQ(font.queue[0].colour, 0xFFFF0000u);  // red, as A8R8G8B8
    EXPECT_EQ(font.queue[1].y, 20u + kDebugServiceLineHeight);
    // The cursor moves down after the last line too, although the text does not end in a line
    // break.
    EXPECT_EQ(library.cursorY, 20 + 2 * kDebugServiceLineHeight);
}

}  // namespace

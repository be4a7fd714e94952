// Developer text: the cursor and line rules, colour tags, the palette and its nearest colour, the
// 1023-character cut, and the default drawer's debugger output.

#include <gtest/gtest.h>

#include <string>

#include "../support/TestLog.h"
#include "DebugFixture.h"
#include "qvSys/qvSysLog.h"

namespace {

using TextTest = DebugFixture;

// Starts at (100, 40) with 16-unit lines. The newline inside the text puts "b" at y 56, and the
// end of the line adds another 16, which gives 72. Both pieces are drawn at x 100, so a newline
// goes back to the x where printing began, not to 0.
TEST_F(TextTest, NewlinePutsXBackAndALineMovesDownFromWherePrintingLeftY) {
    library.lineHeight = 16;
    library.cursorX = 100;
    library.cursorY = 40;
    qvDebugPrintLine(library, "%c\n%c", 'a', 'b');
    ASSERT_EQ(g_drawn.size(), 2u);
    EXPECT_EQ(g_drawn[0].text, "a");
    EXPECT_EQ(g_drawn[0].x, 100);
    EXPECT_EQ(g_drawn[0].y, 40);
    EXPECT_EQ(g_drawn[1].text, "b");
    EXPECT_EQ(g_drawn[1].x, 100);
    EXPECT_EQ(g_drawn[1].y, 56);
    EXPECT_EQ(library.cursorX, 100);
    EXPECT_EQ(library.cursorY, 72);
}

TEST_F(TextTest, CursorOperations) {
    library.lineHeight = 12;
    qvDebugPrintAt(library, 5, 6, "x");
    EXPECT_EQ(library.cursorX, 5);
    EXPECT_EQ(library.cursorY, 6);  // PrintAt does not move down
    qvDebugPrint(library, "y");
    EXPECT_EQ(library.cursorY, 6);
    // From y 100 the newline moves to 112 and the end of the line to 124. x comes back to 30, the
    // start of this call, which the relative move by 7 then turns into 37.
    qvDebugPrintLineAt(library, 30, 100, "z\nw");
    EXPECT_EQ(library.cursorX, 30);
    EXPECT_EQ(library.cursorY, 124);  // one line from where the newline left y
    qvDebugMoveCursorX(library, 7);
    EXPECT_EQ(qvDebugGetCursorX(library), 37);
    // The smallest x is the "no x" mark: a line ends at 0.
    qvDebugSetCursorX(library, kDebugNoCursorX);
    qvDebugPrintLine(library, "v");
    EXPECT_EQ(library.cursorX, 0);
    qvDebugNewLine(library, kDebugNoCursorX);
    EXPECT_EQ(library.cursorX, 0);
    // Reset goes to the library's home position, here (320, 40), not to the origin.
    qvDebugResetCursor(library);
    EXPECT_EQ(library.cursorX, 320);
    EXPECT_EQ(library.cursorY, 40);
}

TEST_F(TextTest, ColourTagsColourWhatFollowsAndLeaveTheIndexAlone) {
    // Green is set first so that the index differs from both tags. Afterwards value and index
    // disagree on purpose: the value is white from the last tag, while the index still says green.
    qvDebugSetColourIndex(library, QV_DEBUG_GREEN);
    // The text opens with a tag, yet only two pieces are drawn: nothing is sent for the empty
    // stretch before "[RED]".
    qvDebugPrint(library, "[RED]one[WHITE]two");
    ASSERT_EQ(g_drawn.size(), 2u);
    EXPECT_EQ(g_drawn[0].text, "one");
    EXPECT_EQ(g_drawn[0].colour, 0xFF0000FFu);
    EXPECT_EQ(g_drawn[1].text, "two");
    EXPECT_EQ(g_drawn[1].colour, 0xFFFFFFFFu);
    EXPECT_EQ(library.colourValue, 0xFFFFFFFFu);
    EXPECT_EQ(library.colourIndex, QV_DEBUG_GREEN);
}

TEST_F(TextTest, WhatIsNoTagIsPrintedUnchanged) {
    // Near misses of a tag: wrong case, a longer name, a missing closing bracket, a lone bracket,
    // an empty name and a tag cut off at the end. Each must come out as one piece, so a bracket
    // that opens no tag may not split the text.
    for (const char* text : {"[red]x", "[REDX]x", "[RED x", "[", "a[]b", "[WHITE"}) {
        SCOPED_TRACE(text);
        g_drawn.clear();
        qvDebugPrint(library, "%s", text);
        ASSERT_EQ(g_drawn.size(), 1u);
        EXPECT_EQ(g_drawn[0].text, text);
        EXPECT_EQ(g_drawn[0].colour, kDebugWhite);
    }
}

TEST_F(TextTest, TagReaderAnswersTheClosingBracketsPlaceAndThePaletteValue) {
    struct Case {
        const char* text;
        // Offset of the closing bracket from the start of the text: "[RED]" gives 4, so the text
        // to print goes on at 5. 0 means no tag, and the value then stays at the 0 it was set to.
        int length;
        uint32_t value;
    };
    const Case cases[] = {
        {"[BLACK]", 6, 0xFF000000}, {"[BLUE]", 5, 0xFFFF0000},   {"[RED]", 4, 0xFF0000FF},
        {"[PURPLE]", 7, 0xFFFF00FF}, {"[GREEN]", 6, 0xFF00FF00}, {"[CYAN]", 5, 0xFFFFFF00},
        {"[YELLOW]a", 7, 0xFF00FFFF}, {"[WHITE]", 6, 0xFFFFFFFF}, {"RED]", 0, 0}, {"[Red]", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t value = 0;
        EXPECT_EQ(qvDebugParseColourTag(c.text, &value), c.length);
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(TextTest, NearestColourSumsTheChannelDistancesWithoutAlpha) {
    struct Case {
        uint32_t value;
        int32_t index;
    };
    // The distance is the sum of the absolute differences in red, green and blue. Grey 127 is 3 *
    // 127 = 381 from black and 3 * 128 = 384 from white, so one step of grey moves the answer from
    // one end of the palette to the other.
    const Case cases[] = {
        {0xFF808080, QV_DEBUG_WHITE},   // grey 128: 381 from white, 384 from black
        {0xFF7F7F7F, QV_DEBUG_BLACK},   // grey 127
        {0x000000FF, QV_DEBUG_RED},     // alpha ignored
        {0xFFFFFF00, QV_DEBUG_CYAN},
        {0xFF00FFFF, QV_DEBUG_YELLOW},
        {0xFF7F0080, QV_DEBUG_RED},     // red 128, blue 127: 254 from red, 255 from black and purple
        {0xFF7F0000, QV_DEBUG_BLACK},   // blue 127
        {0xFF800000, QV_DEBUG_BLUE},    // blue 128
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(qvDebugNearestColour(c.value), c.index);
    }
}

TEST_F(TextTest, ColourSettersKeepIndexAndValueTogetherAndTellTheHost) {
    // Static storage lets the lambdas below write these without a capture.
    static int32_t lastIndex;
    static uint32_t lastValue;
    library.colourIndexCallback = [](int32_t index) { lastIndex = index; };
    library.colourValueCallback = [](uint32_t value) { lastValue = value; };
    qvDebugSetColourIndex(library, QV_DEBUG_CYAN);
    EXPECT_EQ(lastIndex, QV_DEBUG_CYAN);
    EXPECT_EQ(library.colourValue, qvDebugGetColour(QV_DEBUG_CYAN));
    // The bytes are packed with alpha highest, then blue, green and red, hence 0x8020F010. The
    // index follows as the nearest palette entry: green is 16 + 15 + 32 = 63 away, black 16 + 240
    // + 32 = 288.
    qvDebugSetColourRGBA(library, 0x10, 0xF0, 0x20, 0x80);
    EXPECT_EQ(lastValue, 0x8020F010u);
    uint32_t value = 0;
    qvDebugGetColourValue(library, &value);
    EXPECT_EQ(value, 0x8020F010u);
    EXPECT_EQ(library.colourIndex, QV_DEBUG_GREEN);
    {
        ScopedLogCapture capture(library);
        // The palette size is the first index out of range. It is logged and refused, so the index
        // keeps its last good value.
        qvDebugSetColourIndex(library, kDebugPaletteSize);
        EXPECT_TRUE(capture.channel.Contains("index=8"));
    }
    EXPECT_EQ(library.colourIndex, QV_DEBUG_GREEN);
}

TEST_F(TextTest, AFormattedTextIsCutAt1023Characters) {
    const std::string longText(2000, 'x');
    qvDebugPrint(library, "%s", longText.c_str());
    ASSERT_EQ(g_drawn.size(), 1u);
    // One byte of the buffer is kept for the terminator.
    EXPECT_EQ(g_drawn[0].text, std::string(kDebugTextBufferSize - 1, 'x'));
}

TEST_F(TextTest, NothingIsPrintedWithoutACallbackOrAFormat) {
    library.drawTextCallback = nullptr;
    qvDebugPrint(library, "a");
    // The first callback is put back before the second is removed, so each is shown to be needed
    // on its own.
    library.drawTextCallback = &RecordPiece;
    library.textCallback = nullptr;
    qvDebugPrintLine(library, "b");
    EXPECT_TRUE(g_drawn.empty());
}

// Global so that the sink, a lambda without captures, can append to it.
std::string g_debuggerOutput;

TEST_F(TextTest, WithoutAWindowEveryPieceGoesToTheDebuggerOutputWithANewline) {
    g_debuggerOutput.clear();
    qvSysSetDebugOutputSink([](const char* text) { g_debuggerOutput += text; });
    qvDebugUseGDI(library);
    EXPECT_EQ(library.lineHeight, kDebugGdiLineHeight);
    library.cursorX = 10;
    qvDebugPrintLine(library, "one\ntwo[RED]three");
    // The text must arrive whole with one newline at its very end, so a text split over several
    // writes gets no newline between them.
    const std::string longText(700, 'y');  // longer than one debugger-output write
    qvDebugPrint(library, "%s", longText.c_str());
    // The sink is taken out before the checks, so nothing written later lands in the string.
    qvSysSetDebugOutputSink(nullptr);
    // The tag itself is not written but still ends a piece, which is why "two" and "three" stand
    // on separate lines. The end of the printed line adds no second newline after "three".
    EXPECT_EQ(g_debuggerOutput, "one\ntwo\nthree\n" + longText + "\n");
    EXPECT_EQ(library.cursorX, 10);
}

}  // namespace

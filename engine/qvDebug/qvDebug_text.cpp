/*
 * Prints debug text at a cursor kept in the library and tracks the current colour. The print
 * functions pass their format and arguments, with pointers to the cursor and colour, to the
 * library's text callback, which may move or change them; without that callback nothing is
 * printed, though the line variants still move down. qvDebugFormatText has the parameters to do
 * such a callback's work: it expands the format, splits it at colour tags and newlines, and hands
 * each piece to the draw callback.
 */
#include <cstdio>
#include <cstdlib>

#include "qvDebug/qvDebug.h"
#include "qvSys/qvSysLog.h"

namespace {

// Alpha is the top byte, then blue, green and red, so 0xFF0000FF is red. The order must match
// kPaletteNames, since one index serves both.
constexpr uint32_t kPalette[kDebugPaletteSize] = {
    0xFF000000, 0xFFFF0000, 0xFF0000FF, 0xFFFF00FF, 0xFF00FF00, 0xFFFFFF00, 0xFF00FFFF, 0xFFFFFFFF,
};
constexpr const char* kPaletteNames[kDebugPaletteSize] = {
    "BLACK", "BLUE", "RED", "PURPLE", "GREEN", "CYAN", "YELLOW", "WHITE",
};
// Three channels differ by at most 3 * 255 = 765, so the first palette entry beats this start
// value of 1020.
constexpr int32_t kFarthestColour = 3 * 255 + 255;  // above any real distance

int32_t LineX(int32_t x) { return x == kDebugNoCursorX ? 0 : x; }

// A colour written through the pointer lands in colourValue alone; colourIndex keeps its earlier
// entry.
void CallText(qvDebug& library, const char* format, va_list args) {
    if (library.textCallback) {
        library.textCallback(library, &library.cursorX, &library.cursorY, &library.colourValue, format, args);
    }
}

void DrawPiece(qvDebug& library, int32_t* x, int32_t* y, uint32_t* colour, const char* piece) {
    if (*piece) {
        library.drawTextCallback(library, x, y, colour, piece);
    }
}

// Hands the caller's printf to the text callback.
#define QV_DEBUG_CALL_TEXT(library, format)   \
    do {                                      \
        va_list args;                         \
        va_start(args, format);               \
        CallText(library, format, args);      \
        va_end(args);                         \
    } while (0)

int32_t Channel(uint32_t value, int shift) { return static_cast<int32_t>((value >> shift) & 0xFF); }

}  // namespace

void qvDebugPrintLine(qvDebug& library, const char* format, ...) {
    // Saved before the callback can move the cursor, so the next line starts where this one did.
    const int32_t x = library.cursorX;
    QV_DEBUG_CALL_TEXT(library, format);
    library.cursorY += library.lineHeight;
    library.cursorX = LineX(x);
}

void qvDebugPrint(qvDebug& library, const char* format, ...) {
    QV_DEBUG_CALL_TEXT(library, format);
}

void qvDebugPrintAt(qvDebug& library, int32_t x, int32_t y, const char* format, ...) {
    library.cursorX = x;
    library.cursorY = y;
    QV_DEBUG_CALL_TEXT(library, format);
}

void qvDebugPrintLineAt(qvDebug& library, int32_t x, int32_t y, const char* format, ...) {
    library.cursorX = x;
    library.cursorY = y;
    QV_DEBUG_CALL_TEXT(library, format);
    qvDebugNewLine(library, x);
}

void qvDebugNewLine(qvDebug& library, int32_t x) {
    library.cursorY += library.lineHeight;
    library.cursorX = LineX(x);
}

void qvDebugSetCursorX(qvDebug& library, int32_t x) { library.cursorX = x; }
void qvDebugMoveCursorX(qvDebug& library, int32_t dx) { library.cursorX += dx; }
int32_t qvDebugGetCursorX(const qvDebug& library) { return library.cursorX; }

void qvDebugResetCursor(qvDebug& library) {
    library.cursorX = library.textOriginX;
    library.cursorY = library.textOriginY;
}

void qvDebugPrintText(const char* text) { qvDebugPrintLine(qvDebugGetLibrary(), "%s", text ? text : ""); }

void qvDebugSetColourIndex(qvDebug& library, int32_t index) {
    QV_GUARD_INDEX(library, index, kDebugPaletteSize, );
    library.colourIndex = index;
    library.colourValue = kPalette[index];
    if (library.colourIndexCallback) {
        library.colourIndexCallback(index);
    }
}

void qvDebugSetColourValue(qvDebug& library, uint32_t value) {
    library.colourValue = value;
    // The index is only the closest palette entry: 0xFF1010F0 is 15 + 16 + 16 = 47 away from red,
    // so it gives index 2 while colourValue keeps the exact colour.
    library.colourIndex = qvDebugNearestColour(value);
    if (library.colourValueCallback) {
        library.colourValueCallback(value);
    }
}

void qvDebugSetColourRGBA(qvDebug& library, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
    qvDebugSetColourValue(library, static_cast<uint32_t>(alpha) << 24 | static_cast<uint32_t>(blue) << 16 |
                                       static_cast<uint32_t>(green) << 8 | red);
}

void qvDebugGetColourValue(const qvDebug& library, uint32_t* out) {
    if (out) {
        *out = library.colourValue;
    }
}

uint32_t qvDebugGetColour(int32_t index) {
    return index >= 0 && index < kDebugPaletteSize ? kPalette[index] : kDebugWhite;
}

int32_t qvDebugNearestColour(uint32_t value) {
    int32_t best = kFarthestColour;
    int32_t answer = QV_DEBUG_WHITE;
    for (int32_t i = 0; i < kDebugPaletteSize; ++i) {
        int32_t distance = 0;
        // Stopping before shift 24 leaves alpha out of the distance.
        for (int shift = 0; shift < 24; shift += 8) {
            distance += abs(Channel(value, shift) - Channel(kPalette[i], shift));
        }
        // The strict comparison lets the lower index win a tie.
        if (distance < best) {
            best = distance;
            answer = i;
        }
    }
    return answer;
}

// Returns the offset from '[' to ']', not the tag's full length: "[RED]" gives 4. Names must match
// completely and in upper case; anything else returns 0 and is drawn as ordinary text.
int qvDebugParseColourTag(const char* text, uint32_t* out) {
    if (!text || text[0] != '[') {
        return 0;
    }
    for (int32_t i = 0; i < kDebugPaletteSize; ++i) {
        const char* name = kPaletteNames[i];
        int length = 0;
        while (name[length] && text[1 + length] == name[length]) {
            ++length;
        }
        if (!name[length] && text[1 + length] == ']') {
            if (out) {
                *out = kPalette[i];
            }
            return length + 1;
        }
    }
    return 0;
}

// Draws the text piece by piece: a colour tag changes the colour of what follows, a newline puts x
// back and moves y down one line. Empty pieces are not drawn.
int qvDebugFormatText(qvDebug& library, int32_t* x, int32_t* y, uint32_t* colour, const char* format, va_list args) {
    if (!library.drawTextCallback || !format) {
        return 0;
    }
    char text[kDebugTextBufferSize];
    vsnprintf(text, sizeof text, format, args);
    const int32_t startX = *x;
    char* piece = text;
    for (char* p = text; *p; ++p) {
        uint32_t tagColour = 0;
        const int tagLength = *p == '[' ? qvDebugParseColourTag(p, &tagColour) : 0;
        if (tagLength > 0) {
            *p = '\0';
            DrawPiece(library, x, y, colour, piece);
            *colour = tagColour;
            // Lands on the ']', and the loop's own increment then steps past it, so the terminator
            // written over the '[' never ends the scan.
            p += tagLength;
            piece = p + 1;
        } else if (*p == '\n') {
            *p = '\0';
            DrawPiece(library, x, y, colour, piece);
            *x = startX;
            *y += library.lineHeight;
            piece = p + 1;
        }
    }
    // Text after the last tag or newline has nothing to trigger its drawing inside the loop.
    DrawPiece(library, x, y, colour, piece);
    return 0;
}

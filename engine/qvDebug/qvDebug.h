#pragma once
// qvDebug, the developer text and the variables menu. A text cursor with a colour from a palette of
// eight, printf-style printing with inline colour tags ("[RED]"), a replaceable drawing callback, the
// variables menu (qvDebugMenu.h), and two registries: the debug pages of the libraries and the named
// debug-draw primitives of the renderer. The host fills the settings and hands over the arena before
// Init. The library takes no locks: every caller shares the cursor, colour and menu.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "qvDebug/qvDebugMenu.h"
#include "qvMemMaster/qvMemArena.h"
#include "qvSys/qvSysLibrary.h"
#include "window/Window.h"

class qvDebug;

enum qvDebugColour : int32_t {
    QV_DEBUG_BLACK = 0,
    QV_DEBUG_BLUE = 1,
    QV_DEBUG_RED = 2,
    QV_DEBUG_PURPLE = 3,
    QV_DEBUG_GREEN = 4,
    QV_DEBUG_CYAN = 5,
    QV_DEBUG_YELLOW = 6,
    QV_DEBUG_WHITE = 7,
};
constexpr int32_t kDebugPaletteSize = 8;

constexpr int32_t kDebugTextBufferSize = 1024;    // one print: 1023 characters and the zero
constexpr int32_t kDebugMaxLibraryPages = 40;     // every engine library with room to spare
constexpr int32_t kDebugMaxPrimitives = 80;       // the renderer's debug-draw objects
constexpr int32_t kDebugHostStateWords = 64;      // the menu host's private state
constexpr int32_t kDebugReservedWords = 11;
constexpr int32_t kDebugGdiLineHeight = 16;       // the window font's line
constexpr int32_t kDebugGdiCharWidth = 8;         // and its character advance
constexpr int32_t kDebugNoCursorX = INT32_MIN;    // an x that printing turns into 0
constexpr uint32_t kDebugDefaultItemBufferSize = 2048;
constexpr uint32_t kDebugDefaultArenaSize = 4096;
constexpr uint32_t kDebugWhite = 0xFFFFFFFF;      // colours are 0xAABBGGRR: red in the low byte

// Arena bytes Init carves for an item buffer of this size: for each kDebugMenuItemUnit counted bytes
// of it, one item slot and one item pointer.
constexpr size_t qvDebugArenaSize(uint32_t itemBufferSize) {
    return static_cast<size_t>(itemBufferSize / kDebugMenuItemUnit) * (kDebugMenuItemSlot + sizeof(qvDebugMenuItem*));
}

// The text callback formats and hands the pieces to the drawing callback; the drawing callback draws
// one piece at (*x, *y) and may advance *x. Both answer 0.
using qvDebugTextFn = int (*)(qvDebug& library, int32_t* x, int32_t* y, uint32_t* colour, const char* format,
                              va_list args);
using qvDebugDrawTextFn = int (*)(qvDebug& library, int32_t* x, int32_t* y, uint32_t* colour, const char* text);
using qvDebugColourIndexFn = void (*)(int32_t index);
using qvDebugColourValueFn = void (*)(uint32_t value);

// A named debug-draw object of the renderer, found by name by the subsystems that draw with it.
class qvDebugDrawPrimitive {
public:
    explicit qvDebugDrawPrimitive(const char* primitiveName) : name(primitiveName) {}
    virtual ~qvDebugDrawPrimitive() = default;
    const char* name;
};

struct qvDebugRegistries {
    const qvDebugPage* pages[kDebugMaxLibraryPages] = {};
    qvDebugDrawPrimitive* primitives[kDebugMaxPrimitives] = {};
    int32_t pageCount = 0;
    int32_t primitiveCount = 0;
};

class qvDebug : public qvLibrary {
public:
    qvDebug();
    qvDebug(const qvDebug&) = delete;
    qvDebug& operator=(const qvDebug&) = delete;

    bool Init() override { return Initialise() == 0; }
    void Term() override;
    // The Init steps; answers the status (0 success).
    int32_t Initialise();

    // Settings, written by the host before Init.
    WindowHandle window = nullptr;  // null: text goes to the debugger output
    uint32_t reservedWords[kDebugReservedWords] = {};
    int32_t menuLayout[4] = {10, 40, 110, 40};  // kept for a menu host
    int32_t textOriginX = 320;
    int32_t textOriginY = 40;
    int32_t lineHeight = 10;
    int32_t menuColours[4] = {QV_DEBUG_GREEN, QV_DEBUG_WHITE, QV_DEBUG_CYAN, QV_DEBUG_YELLOW};
    const char* menuKeys[3] = {"PAD_ENTER", "PAD_DOT", "PAD_0"};
    uint32_t itemBufferSize = kDebugDefaultItemBufferSize;
    uint8_t* arenaBase = nullptr;
    uint32_t arenaSize = kDebugDefaultArenaSize;

    // State.
    int32_t status = 0;
    qvDebugTextFn textCallback = nullptr;
    qvDebugDrawTextFn drawTextCallback = nullptr;
    qvDebugColourIndexFn colourIndexCallback = nullptr;
    qvDebugColourValueFn colourValueCallback = nullptr;
    int32_t cursorX = 0;
    int32_t cursorY = 0;
    int32_t colourIndex = QV_DEBUG_WHITE;
    uint32_t colourValue = kDebugWhite;
    const qvDebugPage* rootPage = nullptr;
    const qvDebugPage* currentPage = nullptr;  // game code compares it with the variables page
    uint32_t hostState[kDebugHostStateWords] = {};
    qvDebugMenu menu;
    qvMemArena arena;
    qvDebugRegistries registries;

private:
    bool menuCarved = false;
};

// The game's descriptor.
qvDebug& qvDebugGetLibrary();

// Library.
int qvDebugUseGDI(qvDebug& library);
// The page's index; -1 (logged) when null or when kDebugMaxLibraryPages are registered.
int qvDebugRegisterLibrary(qvDebug& library, const qvDebugPage* page);
// False (logged) when null, unnamed or when kDebugMaxPrimitives are registered.
bool qvDebugRegisterPrimitive(qvDebugRegistries& registries, qvDebugDrawPrimitive* primitive);
// The first primitive registered under exactly this name; null when none.
qvDebugDrawPrimitive* qvDebugFindPrimitive(const qvDebugRegistries& registries, const char* name);

// Text. A line moves the cursor down one line height and puts x back (kDebugNoCursorX becomes 0).
void qvDebugPrintLine(qvDebug& library, const char* format, ...) __attribute__((format(printf, 2, 3)));
void qvDebugPrint(qvDebug& library, const char* format, ...) __attribute__((format(printf, 2, 3)));
void qvDebugPrintAt(qvDebug& library, int32_t x, int32_t y, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void qvDebugPrintLineAt(qvDebug& library, int32_t x, int32_t y, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void qvDebugNewLine(qvDebug& library, int32_t x);
void qvDebugSetCursorX(qvDebug& library, int32_t x);
void qvDebugMoveCursorX(qvDebug& library, int32_t dx);
int32_t qvDebugGetCursorX(const qvDebug& library);
void qvDebugResetCursor(qvDebug& library);
// A line printer for code below this library (the thread registry's dump).
void qvDebugPrintText(const char* text);

// Colours. An index out of 0..7 is refused (logged).
void qvDebugSetColourIndex(qvDebug& library, int32_t index);
void qvDebugSetColourValue(qvDebug& library, uint32_t value);
void qvDebugSetColourRGBA(qvDebug& library, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
void qvDebugGetColourValue(const qvDebug& library, uint32_t* out);
uint32_t qvDebugGetColour(int32_t index);  // white out of range
int32_t qvDebugNearestColour(uint32_t value);

// The default callbacks.
int qvDebugFormatText(qvDebug& library, int32_t* x, int32_t* y, uint32_t* colour, const char* format, va_list args);
// The length of a colour tag at the start of the text (up to its ']'), its colour in *out; 0 when none.
int qvDebugParseColourTag(const char* text, uint32_t* out);
int qvDebugDrawTextGDI(qvDebug& library, int32_t* x, int32_t* y, uint32_t* colour, const char* text);
void qvDebugNoColourIndex(int32_t index);
void qvDebugNoColourValue(uint32_t value);

#pragma once
// Internals of the movie player, shared by its files only.

#include <cstdint>
#include <cstring>

#include "qvFlash/qvFlash.h"

// ---- Image layout -----------------------------------------------------------------------------

constexpr uint32_t kFlashRecordHeader = 8;
constexpr uint32_t kFlashRecordAlign = 4;
constexpr uint32_t kFlashCrcBytes = 68;
constexpr uint32_t kFlashSpriteFrameTable = 16;  // frame offset 0, then one word per frame
constexpr uint32_t kFlashEndTableEntry = 32;
constexpr uint32_t kFlashKeySize = 32;
constexpr int kFlashMaxClipNesting = 32;  // clips nested deeper are not created (update walk depth)
constexpr int kFlashMaxVarScopeDepth = 64;

enum qvFlashKind : uint32_t {
    kKindEnd = 0, kKindShowFrame = 1, kKindDefineShape = 2, kKindDefineButton = 7, kKindBackground = 9,
    kKindDefineFont = 10, kKindDefineText = 11, kKindDoAction = 12, kKindDefineSound = 14,
    kKindStartSound = 15, kKindBitsLossless = 20, kKindPlaceObject2 = 26, kKindRemoveObject2 = 28,
    kKindEditText = 37, kKindDefineSprite = 39, kKindFrameLabel = 43, kKindMorphShape = 46,
    kKindBitsKeyed = 64, kKindUnknown = 999,
};
constexpr int kKindRemoveAnswer = 5;  // RemoveObject2 answers 5 to GetKind

// Field offsets of records the player reads or fills.
constexpr uint32_t kOffCharacterId = 8;
constexpr uint32_t kOffFontGlyphCount = 10;  // a font's id is 16 bits, its glyph count follows
constexpr uint32_t kOffSpriteFrames = 12;
constexpr uint32_t kOffSpriteDepthLimit = 14;
constexpr uint32_t kOffBitmapTexture = 36;
constexpr uint32_t kOffBitmapSize = 12;  // width, height, uMin, vMin, uMax, vMax
constexpr uint32_t kOffBitmapKey = 40;
constexpr uint32_t kOffSoundHandle = 12;
constexpr uint32_t kOffEditTextByte = 47;
constexpr uint32_t kOffEditTextWords = 112;

// PlaceObject2 flags.
constexpr uint16_t kPlaceMove = 0x01, kPlaceCharacter = 0x02, kPlaceMatrix = 0x04, kPlaceColour = 0x08,
                   kPlaceRatio = 0x10, kPlaceName = 0x20, kPlaceClipDepth = 0x40, kPlaceRotate = 0x80,
                   kPlaceScale = 0x100, kPlaceTranslate = 0x200;

inline uint16_t qvFlashLoad16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t qvFlashLoad32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline float qvFlashLoadFloat(const uint8_t* p) {
    const uint32_t bits = qvFlashLoad32(p);
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}
inline void qvFlashStore32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline void qvFlashStoreFloat(uint8_t* p, float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    qvFlashStore32(p, bits);
}

// ---- Render states ----------------------------------------------------------------------------

constexpr uint32_t kStateColour = 0x1, kStateMatrix = 0x2;
enum { kMatScaleX, kMatScaleY, kMatSkew0, kMatSkew1, kMatTransX, kMatTransY };

struct qvFlashRenderState {
    uint32_t flags = 0;
    int16_t mult[4] = {256, 256, 256, 256};
    int16_t add[4] = {0, 0, 0, 0};
    float m[6] = {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
};

void qvFlashComposeState(qvFlashRenderState& out, const qvFlashRenderState& parent, const qvFlashRenderState& child);
float qvFlashGetRotation(const float m[6]);
void qvFlashSetRotation(float m[6], float degrees);
void qvFlashSetScaleX(float m[6], float factor);
void qvFlashSetScaleY(float m[6], float factor);

// ---- Records ----------------------------------------------------------------------------------

struct qvFlashPlayer;

// The operations of one record class; every record of the side table points at its class.
struct qvFlashRecordClass {
    bool (*Execute)(qvFlashPlayer& player, int32_t record);
    // Draws the definition under a world state, or writes it into the mask; `clip` is the clip drawn.
    void (*Draw)(qvFlashPlayer& player, int32_t record, const qvFlashRenderState& state, bool writeMask,
                 qvFlashClip* clip);
    void (*OnLoad)(qvFlashPlayer& player, int32_t record);
    void (*Release)(qvFlashPlayer& player, int32_t record);
    int (*GetKind)();
};
const qvFlashRecordClass* qvFlashClassOfKind(uint32_t kind);
const qvFlashRecordClass* qvFlashSpriteClass();

// The side table cut from the arena: one entry per record in chain order, so the next record of
// entry i is entry i + 1 (the chain is checked to run forward through the whole image).
struct qvFlashRecord {
    const qvFlashRecordClass* cls;
    int32_t next;       // -1 ends the chain
    uint32_t offset;
    uint32_t size;
    int32_t spriteEnd;  // DefineSprite (and the root): its End record, else -1
};

// PlaceObject2 decoded; `name` points into the image (checked terminated).
struct qvFlashPlaceFields {
    uint16_t depth = 0;
    uint16_t flags = 0;
    uint16_t characterId = 0;
    float m[6] = {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    int16_t mult[4] = {256, 256, 256, 256};
    int16_t add[4] = {0, 0, 0, 0};
    uint16_t ratio = 0;
    uint16_t clipDepth = 0;
    const char* name = nullptr;
};
bool qvFlashReadPlace(const uint8_t* image, uint32_t offset, uint32_t size, qvFlashPlaceFields& out);
// Checks an action stream: codes and payloads inside [start, end) and a closing 0 code.
bool qvFlashCheckActions(const uint8_t* start, const uint8_t* end);

// ---- Clips and the display list ---------------------------------------------------------------

enum : int32_t { kInstanceClip = 0, kInstanceButton = 1 };
enum : int32_t { kPlaying = 1, kStopped = 2 };
constexpr uint32_t kClipVisible = 0x001, kClipHighQuality = 0x002, kClipFocusRect = 0x004, kClipScriptX = 0x008,
                   kClipScriptY = 0x010, kClipScriptAlpha = 0x020, kClipScriptXScale = 0x040,
                   kClipScriptYScale = 0x080, kClipScriptRotation = 0x100, kClipHasVariables = 0x200;

struct qvFlashClip;
struct qvFlashDisplayEntry;

struct qvFlashInstance {
    int32_t type = kInstanceClip;
    qvFlashInstance* link = nullptr;  // free list or kept-instance list
    uint16_t placedDepth = 0;
    qvFlashDisplayEntry* entry = nullptr;
    int32_t creationFrame = 1;
    qvFlashClip* parent = nullptr;
    bool attached = false;
};

// Owned by a button entry; its behaviour belongs to the button code.
struct qvFlashButtonState : qvFlashInstance {
    int32_t definition = -1;
    int32_t state = 0;
};

struct qvFlashEntryPool;

struct qvFlashDisplayList {
    qvFlashDisplayEntry* first = nullptr;
    qvFlashEntryPool* pool = nullptr;
    uint32_t depthLimit = 0;
    qvFlashClip* owner = nullptr;
    qvFlashInstance* kept = nullptr;
    int32_t keptCount = 0;
};

struct qvFlashActionContext {
    const uint8_t* start = nullptr;
    const uint8_t* current = nullptr;
    const uint8_t* end = nullptr;
    int32_t index = 0;
    int32_t position = 0;
    int32_t step = 1;
    qvFlashClip* savedTarget = nullptr;
    int32_t* queue = nullptr;  // DoAction record indices
    int32_t queueCount = 0;
};

struct qvFlashClip : qvFlashInstance {
    int32_t definition = -1;  // the DefineSprite record (the root record for the root)
    qvFlashDisplayList list;
    qvFlashActionContext actions;
    int32_t cursor = -1;
    int32_t currentFrame = 1;
    int32_t playState = kPlaying;
    bool gotoPending = false;
    uint32_t flags = 0;
    int32_t gotoTarget = 1;
    qvFlashRenderState world;
    qvFlashRenderState local;
    int32_t placedCount = 0;
    float bounds[4] = {0.0f, -1.0f, 0.0f, -1.0f};  // x min, x max, y min, y max in twips
    int32_t instanceId = 0;
    int32_t endRecord = -1;
    int32_t nesting = 0;  // 0 for the root
    qvFlashPlayer* player = nullptr;
};

struct qvFlashDisplayEntry {
    uint32_t characterId = 0;
    int32_t definition = -1;
    uint32_t ratio = 0;
    qvFlashRenderState local;
    uint32_t clipDepth = 0;
    qvFlashInstance* instance = nullptr;
    char name[kFlashTextSize] = {};
    uint32_t placeFlags = 0;
    qvFlashRenderState world;
    uint32_t depth = 0;
    qvFlashDisplayEntry* next = nullptr;
    qvFlashDisplayEntry* prev = nullptr;
};

struct qvFlashEntryPool {
    qvFlashDisplayEntry* entries = nullptr;
    qvFlashDisplayEntry* free = nullptr;
    int32_t total = 0, freeCount = 0, used = 0, peak = 0;
};

bool qvFlashPlace(qvFlashDisplayList& list, int32_t record);
void qvFlashRemoveDepth(qvFlashDisplayList& list, uint32_t depth);
void qvFlashRemoveEntry(qvFlashDisplayList& list, uint32_t depth);
void qvFlashRewind(qvFlashDisplayList& list);
void qvFlashClearList(qvFlashDisplayList& list);
void qvFlashClipAttach(qvFlashClip& clip, qvFlashClip* parent, qvFlashDisplayEntry* entry, qvFlashEntryPool& pool);
void qvFlashClipReset(qvFlashClip& clip, qvFlashEntryPool& pool);
void qvFlashClipRelease(qvFlashClip& clip);
void qvFlashStep(qvFlashClip& clip, bool advance);
bool qvFlashEndFrame(qvFlashClip& clip);
int32_t qvFlashFindLabel(qvFlashClip& clip, const char* label);
void qvFlashClipGoto(qvFlashClip& clip, int32_t frame);
qvFlashClip* qvFlashFindChild(qvFlashClip& clip, const char* segment, size_t length);
// The first bitmap a clip's shapes are filled with (its record, -1 when none) and its character id.
int32_t qvFlashFirstBitmap(qvFlashClip& clip, uint32_t& characterId);
// The first bitmap record of a shape's fills (-1 when none) and its character id.
int32_t qvFlashShapeFirstBitmap(qvFlashPlayer& player, int32_t shapeRecord, uint32_t& characterId);
void qvFlashDumpClips(qvFlashClip& clip);
void qvFlashUpdateWorld(qvFlashClip& clip);
int32_t qvFlashFrameRecord(const qvFlashPlayer& player, int32_t definition, int32_t frame);
int32_t qvFlashFrameCount(const qvFlashPlayer& player, int32_t definition);
void qvFlashRewindClip(qvFlashClip& clip);  // rewind to frame 1, cursor on frame 1

// ---- Values and variables ---------------------------------------------------------------------

enum : int32_t { kValueNumber = 1, kValueTextRef = 2, kValueClip = 3, kValueTextCopy = 4 };
enum : int32_t { kVarFree = 0, kVarNumber = 1, kVarTextRef = 2, kVarTextCopy = 4, kVarWritableRef = 5 };

struct qvFlashValue {
    int32_t type;
    union {
        float number;
        const char* text;
        qvFlashClip* clip;
    };
};

struct qvFlashValueStack {
    uint8_t* base = nullptr;
    size_t size = 0;
    qvFlashValue* top = nullptr;  // entries grow down from the end of the block
    uint8_t* textTop = nullptr;   // copied texts grow up from its start
    int32_t count = 0;
};

struct qvFlashVariable {
    int32_t type = kVarFree;
    int32_t scope = 0;
    qvFlashVariable* next = nullptr;
    char name[kFlashTextSize] = {};
    union {
        float number;
        const char* ref;
        char text[kFlashTextSize];
    };
};

struct qvFlashVariableTable {
    qvFlashVariable* records = nullptr;
    int32_t count = 0;
    int32_t used = 0;
};

qvFlashVariable* qvFlashVarFind(qvFlashVariableTable& table, const char* name, int32_t scope);
qvFlashVariable* qvFlashVarFindOrAdd(qvFlashVariableTable& table, const char* name, int32_t scope);
void qvFlashVarSetNumber(qvFlashVariableTable& table, const char* name, float value, int32_t scope);
void qvFlashVarSetString(qvFlashVariableTable& table, const char* name, const char* text, int32_t scope);
void qvFlashVarSetStringRef(qvFlashVariableTable& table, const char* name, const char* text, int32_t scope);
void qvFlashVarSetWritableRef(qvFlashVariableTable& table, const char* name, char* text, int32_t scope);
void qvFlashVarDeleteScope(qvFlashVariableTable& table, int32_t scope);
uint32_t qvFlashVarHash(const char* name, int32_t scope, int32_t count);

qvFlashClip* qvFlashFindTarget(qvFlashClip* start, const char* path);
// The clip the path names and the variable name after its colon (null for a clip path).
qvFlashClip* qvFlashSplitVariablePath(qvFlashClip* start, const char* path, const char** name);
enum class qvFlashSetKind { Number, Copy, Ref, WritableRef };
void qvFlashSetByPath(qvFlashClip* start, const char* path, qvFlashSetKind kind, float number, const char* text);
bool qvFlashGetTextByPath(qvFlashClip* start, const char* path, char (&text)[kFlashTextSize], bool* resolved);
const qvFlashVariable* qvFlashFindVariableByPath(qvFlashClip* start, const char* path);
bool qvFlashGetNumberByPath(qvFlashClip* start, const char* path, float* value);

float qvFlashTextToNumber(const char* text);
void qvFlashNumberToText(float value, char (&text)[kFlashTextSize]);
bool qvFlashEqualNoCase(const char* a, const char* b);
inline char qvFlashLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
void qvFlashCopyName(char (&field)[kFlashTextSize], const char* text);

float qvFlashClipGetPropertyOf(qvFlashClip& clip, int index);
int qvFlashClipGetFramePropertyOf(qvFlashClip& clip, int index);
void qvFlashClipGetTextOf(qvFlashClip& clip, int index, char (&text)[kFlashTextSize]);
void qvFlashClipGetRectOf(qvFlashClip& clip, int index, qvFlashRect& rect);
void qvFlashClipSetFlagOf(qvFlashClip& clip, int index, bool flag);
void qvFlashClipSetPropertyOf(qvFlashClip& clip, int index, float value);

// ---- The interpreter --------------------------------------------------------------------------

constexpr int32_t kFlashActionBudget = 100000;  // actions one list may run before it is ended

void qvFlashPushNumber(qvFlashValueStack& s, float value);
void qvFlashPushTextCopy(qvFlashValueStack& s, const char* text);
void qvFlashPushTextRef(qvFlashValueStack& s, const char* text);
void qvFlashPushClip(qvFlashValueStack& s, qvFlashClip* clip);
void qvFlashPop(qvFlashValueStack& s);
float qvFlashPopNumber(qvFlashValueStack& s);
// Valid until the next push; numbers are written into the player's scratch texts.
const char* qvFlashPopText(qvFlashPlayer& player);
void qvFlashQueueActions(qvFlashClip& clip, int32_t record);
void qvFlashRunActions(qvFlashClip& clip);
void qvFlashExecute(qvFlashClip& clip, int32_t record);
void qvFlashGotoFrame2(qvFlashPlayer& player, const char* text, bool play);
void qvFlashStopClip(qvFlashPlayer& player, qvFlashClip& clip);
void qvFlashPlayClip(qvFlashPlayer& player, qvFlashClip& clip);
void qvFlashGotoFrameIndex(qvFlashPlayer& player, qvFlashClip& clip, int32_t frameIndex);
void qvFlashGotoLabelOf(qvFlashPlayer& player, qvFlashClip& clip, const char* label);
void qvFlashTrace(qvFlashPlayer& player, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---- The player -------------------------------------------------------------------------------

constexpr int kFlashFocusSlots = 32;  // edit-text fields that can take the focus
constexpr int kFlashNumberTexts = 8;  // scratch texts of numbers popped as texts within one action
constexpr int kFlashTextWorkSize = 2048;  // an edit text is laid out in this buffer
constexpr int kFlashMaxDrawNesting = 28;  // clips the draw walk descends through
constexpr int kFlashMaxMasks = 64;        // masks open at once
constexpr int32_t kFlashMaxSubRecords = 65536;  // sub-records one shape draw walks through

// Faults of content reported once per player.
enum qvFlashOnce : uint32_t {
    kOnceSubRecords = 1u << 0, kOnceGlyphIndex = 1u << 1, kOnceFontId = 1u << 2, kOnceMaskRoom = 1u << 3,
    kOnceMorphRoom = 1u << 4, kOnceDrawNesting = 1u << 5, kOnceMaskStack = 1u << 6, kOnceBadShape = 1u << 7,
    kOnceBitmapId = 1u << 8, kOnceWrapRoom = 1u << 9, kOnceBadText = 1u << 10,
};

struct qvFlashMaskLevel {
    uint32_t clipDepth;
    int32_t count;
};

struct qvFlashPlayer {
    qvFlashSettings settings;
    float viewport[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float scaleX = 0.0f, scaleY = 0.0f, originX = 0.0f, originY = 0.0f;
    float lastUpdate = -1.0f;
    float accumulator = 0.0f;
    qvFlashClip* target = nullptr;
    uint32_t inputState = 0;
    int32_t* dictionary = nullptr;  // record indices by character id, -1 when empty
    int32_t dictionaryLength = 0;
    qvFlashEntryPool entryPool;
    qvFlashValueStack stack;
    qvFlashVariableTable variables;
    int32_t instanceCounter = 0;
    qvFlashClip root;
    uint32_t* drawWords = nullptr;
    uint32_t* clipPairs = nullptr;
    uint32_t* maskWords = nullptr;
    uint32_t* maskPairs = nullptr;
    int32_t maskCount = 0;
    uint32_t backgroundColour = 0;
    float framePeriod = 0.0f;
    uint8_t* image = nullptr;
    size_t imageSize = 0;
    qvFlashImageInfo info;
    uint32_t bindingOffset = 0;  // the root End's table of (character id, key, six words)
    uint32_t bindingCount = 0;
    qvFlashCommandCallback command = nullptr;
    void* commandUser = nullptr;
    qvFlashClip* clips = nullptr;
    int32_t* clipQueues = nullptr;
    uint8_t* clipInUse = nullptr;
    int32_t clipCount = 0;
    bool clipPoolInUse = false;
    qvFlashInstance* freeClips = nullptr;
    int32_t freeClipCount = 0;
    qvFlashButtonState* buttons = nullptr;
    uint8_t* buttonInUse = nullptr;
    int32_t buttonCount = 0;
    qvFlashInstance* freeButtons = nullptr;
    int32_t freeButtonCount = 0;
    uint8_t* arenaBase = nullptr;
    uint8_t* arenaPos = nullptr;
    size_t arenaCapacity = 0;
    size_t arenaUsed = 0;
    int32_t drawNesting = 0;
    qvFlashPlayer* nextPlayer = nullptr;
    qvFlashPlayer* prevPlayer = nullptr;
    char name[kFlashTextSize] = {};
    qvFlashRecord* records = nullptr;
    int32_t recordCount = 0;
    bool queueOverflowLogged = false;
    bool stepBudgetLogged = false;
    char numberTexts[kFlashNumberTexts][kFlashTextSize] = {};
    int32_t nextNumberText = 0;
    qvFlashHandle handle = nullptr;
    uint8_t* fontRoot = nullptr;   // the attached font image's root record, or none
    uint8_t* fontFirst = nullptr;  // and its first record
    // Drawing.
    qvFlashRenderContext context;
    float* maskData = nullptr;     // numMaskPoints floats: triangles and markers
    int32_t maskCapacity = 0;
    qvFlashMaskLevel maskStack[kFlashMaxMasks] = {};
    int32_t maskDepth = 0;
    uint32_t maskSerial = 0;        // grows with every mask opened
    uint32_t maskSerialPassed = 0;  // the one last handed to the mask pass
    const uint8_t* fallbackFont = nullptr;  // the font image's DefineFont, or none
    uint32_t fallbackFontSize = 0;
    const uint8_t* fallbackPage = nullptr;  // its page bitmap record
    uint32_t fallbackPageSize = 0;
    char textWork[kFlashTextWorkSize] = {};
    uint32_t loggedOnce = 0;
    qvFlashDisplayEntry* focusEntry = nullptr;  // the edit text drawn with its caret (focus code)
    bool caretShown = false;
    // The edit-text fields that can take the keyboard focus.
    struct FocusSlot {
        qvFlashClip* clip = nullptr;
        qvFlashDisplayEntry* entry = nullptr;
    } focusSlots[kFlashFocusSlots];
    int32_t focusCount = 0;
    float blinkPeriod = 0.5f;
    float lastBlink = -1.0f;
    int32_t focusedId = -1;  // character id of the last focused field
    // The field's text, as the focus found it, goes at the first edit: typing replaces a preset text.
    bool replaceOnEntry = false;
};

// Logs an error of content once per player; false when it was logged before.
bool qvFlashLogOnce(qvFlashPlayer& player, uint32_t bit, const char* format, ...) __attribute__((format(printf, 3, 4)));

// ---- Drawing ----------------------------------------------------------------------------------

// A record's bytes with their size: every read of drawing data is checked against it.
struct qvFlashSpan {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    bool Has(uint32_t offset, uint32_t bytes) const { return offset <= size && bytes <= size - offset; }
};
qvFlashSpan qvFlashRecordSpan(const qvFlashPlayer& player, int32_t record);

void qvFlashTreeBounds(qvFlashClip& root);
void qvFlashClipBounds(qvFlashClip& clip, bool stage, float (&bounds)[4]);
void qvFlashDrawWalk(qvFlashClip& root);
void qvFlashApplyMask(qvFlashPlayer& player, qvFlashClip* clip);
// Grows bounds (x min, x max, y min, y max) by a definition's extent under a matrix.
void qvFlashDefinitionBounds(qvFlashPlayer& player, int32_t record, const float m[6], uint32_t ratio,
                             float (&bounds)[4], bool& first);
void qvFlashGetTransformedBounds(const float m[6], const float rect[4], float (&bounds)[4], bool& first);
void qvFlashGetMorphBounds(qvFlashPlayer& player, int32_t record, const float m[6], uint32_t ratio,
                           float (&bounds)[4], bool& first);
void qvFlashMapBitmapUV(const float bitmapMatrix[6], const qvFlashSpan& bitmap, float x, float y, float& u, float& v);
// Makes a bitmap record (or, with an empty span, the plain texture) the batch's texture.
void qvFlashBindBitmapRecord(qvFlashPlayer& player, const qvFlashSpan& bitmap);
// Emits a vertex of a primitive the drawing code began itself (never quads); the caller has checked
// that the player draws (qvFlashDrawing).
inline bool qvFlashDrawing(const qvFlashPlayer& p) { return p.settings.renderMode != 2 && p.context.batch; }
inline void qvFlashEmit(qvFlashPlayer& p, float x, float y, float u, float v) {
    p.context.batch->SetUV(u, v);
    p.context.batch->AddVertex(x, y, p.context.depth);
}
void qvFlashScreenPoint(const qvFlashPlayer& player, const qvFlashRenderState& state, float x, float y, float& sx,
                        float& sy);
uint32_t qvFlashApplyColour(const qvFlashRenderState& state, const uint8_t rgba[4], uint8_t out[4]);
void qvFlashDrawShape(qvFlashPlayer& player, int32_t record, const qvFlashRenderState& state, bool writeMask,
                      qvFlashClip* clip);
void qvFlashDrawMorphShape(qvFlashPlayer& player, int32_t record, const qvFlashRenderState& state, bool writeMask,
                           uint32_t ratio, qvFlashClip* clip);
void qvFlashDrawText(qvFlashPlayer& player, int32_t record, const qvFlashRenderState& state, bool writeMask,
                     qvFlashClip* clip);
void qvFlashDrawEditTextRecord(qvFlashPlayer& player, int32_t record, const qvFlashRenderState& state, bool writeMask,
                               qvFlashClip* clip);
void qvFlashDrawEditText(qvFlashPlayer& player, int32_t record, const qvFlashRenderState& state, bool caret,
                         qvFlashClip* clip);
void qvFlashBindEditTextVariable(qvFlashPlayer& player, int32_t record, qvFlashClip& clip);

extern qvFlashPlayer* g_qvFlashCurrentPlayer;
extern qvFlashPlayer* g_qvFlashCurrentPlayerMirror;
extern qvFlashPlayer* g_qvFlashLoadedPlayers;

// Makes a player current for the life of a scope and restores the previous one.
class qvFlashCurrentScope {
public:
    explicit qvFlashCurrentScope(qvFlashPlayer* player);
    ~qvFlashCurrentScope();
    qvFlashCurrentScope(const qvFlashCurrentScope&) = delete;
    qvFlashCurrentScope& operator=(const qvFlashCurrentScope&) = delete;

private:
    qvFlashPlayer* previous;
};

void qvFlashLock();
void qvFlashUnlock();
float qvFlashClock();

inline const uint8_t* qvFlashRecordData(const qvFlashPlayer& p, int32_t record) {
    return p.image + p.records[record].offset;
}
inline int32_t qvFlashRecordKind(const qvFlashPlayer& p, int32_t record) {
    return (record >= 0 && record < p.recordCount) ? p.records[record].cls->GetKind() : -1;
}
int32_t qvFlashRecordAt(const qvFlashPlayer& player, uint32_t offset);  // -1 when no record starts there
qvFlashClip* qvFlashTakeClip(qvFlashPlayer& player);
void qvFlashReleaseInstance(qvFlashPlayer& player, qvFlashInstance* instance);
bool qvFlashLoad(qvFlashPlayer& player, uint8_t* image, size_t size, const char* name);
void qvFlashUnload(qvFlashPlayer& player);
void qvFlashRegister(qvFlashPlayer& player, int32_t record);

// ---- Buttons and focus ------------------------------------------------------------------------

// Depth-first over the display tree: mode 0 runs each button's key actions, mode 1 draws its debug box.
void qvFlashButtonWalk(qvFlashClip& root, int mode);
// The same tree last entry first, so the topmost button meets the pointer first.
void qvFlashHitWalk(qvFlashClip& root);
void qvFlashRegisterField(qvFlashPlayer& player, qvFlashDisplayEntry* entry, qvFlashClip& clip);
void qvFlashUnregisterField(qvFlashPlayer& player, qvFlashDisplayEntry* entry);
void qvFlashUpdateFocus(qvFlashPlayer& player, bool inputEnabled, float time);
// Runs an action stream [start, end) in a clip's action context.
void qvFlashExecuteStream(qvFlashClip& clip, const uint8_t* start, const uint8_t* end);
// Checks a DefineButton record: its fields and every condition entry with its actions inside it.
bool qvFlashCheckButton(const uint8_t* record, uint32_t size);
// Whether a movie font has a glyph for a character code.
bool qvFlashFontHasGlyph(qvFlashPlayer& player, uint32_t fontId, uint32_t code);

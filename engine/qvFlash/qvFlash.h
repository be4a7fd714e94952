#pragma once
// The movie player: plays the user interface's VMF movies, runs their timelines and actions, and
// answers the game through a small API. It reaches the game only through the host table the Flash
// service installs (clock, "Flash" mutex, log channel, command callback).
//
// The host sizes one block per movie: kFlashHandleWordSize + qvFlashGetPlayerObjectSize() +
// qvFlashGetMemorySize(settings, image, size). The player object sits in the block after the handle
// word and every table the movie needs is cut from the rest; nothing is allocated while it plays.

#include <cstddef>
#include <cstdint>

#include "qvSys/qvSysLibrary.h"

class qvLogChannel;
class qvSysMutex;
struct qvFlashPlayer;
struct qvFlashClip;

// The player handle is the address of the block's first word, which holds the player (null once gone).
using qvFlashHandle = qvFlashPlayer**;
constexpr size_t kFlashHandleWordSize = sizeof(qvFlashPlayer*);

// A movie talks to the game only through these texts (the part after "FSCommand:").
using qvFlashCommandCallback = void (*)(const char* command, void* user);

// The draw hooks the Flash service registers under clip names ("root" for the whole movie).
using qvFlashDrawHookCallback = void (*)(qvFlashHandle handle, const char* name);

struct qvFlashHost {
    float (*GetTime)() = nullptr;        // the movie clock in seconds; null reads 0
    qvSysMutex* flashLock = nullptr;     // the "Flash" mutex; null: nothing to lock
    qvLogChannel* logChannel = nullptr;  // becomes the library's log channel
    qvFlashCommandCallback command = nullptr;  // copied into each player at creation
    qvFlashDrawHookCallback drawHooks = nullptr;
    // The keyboard side of the text focus: a field taking the focus clears the keyboard's key states
    // and releases it from the input system; losing it takes the keyboard back. Typed characters come
    // one at a time (a UTF-16 unit, 0 when none waits). A chat input held open is closed when the
    // focus leaves a field.
    void (*keyboardTake)() = nullptr;
    void (*keyboardRelease)() = nullptr;
    uint16_t (*popCharacter)() = nullptr;
    void (*focusLeft)() = nullptr;
};

// ---- Drawing --------------------------------------------------------------------------------

// The movie's render batch as the player sees it; the game implements it over its geometry batch.
// Kinds of Begin: 2 line strip, 3 triangle list, 4 triangle strip. AddVertex copies the current
// colour (0xAARRGGBB), texture coordinates and texture into the vertex.
constexpr uint32_t kFlashPlainTexture = 0;           // solid fills and lines: the service's plain texture
constexpr uint32_t kFlashMaskTexture = 0xFFFFFFFFu;  // the mask pass: the service's mask material
constexpr int kFlashPrimLineStrip = 2, kFlashPrimTriangleList = 3, kFlashPrimTriangleStrip = 4,
              kFlashPrimQuads = 8, kFlashPrimQuadsAlt = 6;

class qvFlashBatch {
public:
    virtual ~qvFlashBatch() = default;
    virtual bool Begin(int kind, int vertexCount) = 0;
    virtual void End() = 0;
    virtual void SetTexture(uint32_t texture) = 0;
    virtual void SetColour(uint32_t argb) = 0;
    virtual void SetUV(float u, float v) = 0;
    virtual void AddVertex(float x, float y, float z) = 0;
    virtual void ResetColourMatrix() {}
};

constexpr float kFlashDepthStep = -0.0001f;   // each primitive of a frame lies this far below the last
constexpr float kFlashMaskEraseDepth = 0.0f;  // the mask pass erases at this depth...
constexpr float kFlashMaskClearDepth = -0.5f; // ...opens the new mask's rectangle at this one

// One per player: where the movie draws and what the depth buffer holds of its mask.
struct qvFlashRenderContext {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;  // viewport in the batch's units
    qvFlashBatch* batch = nullptr;
    float depth = 0.0f;
    float depthStep = kFlashDepthStep;
    int32_t openBatchLevel = 0;  // while 0 the draw hooks run
    const float* maskTriangles = nullptr;
    int32_t maskTriangleCount = 0;
    float maskRect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// Null for a handle without player.
qvFlashRenderContext* qvFlashGetRenderContext(qvFlashHandle handle);
// Draws the movie's current frame into its render context's batch.
void qvFlashDraw(qvFlashHandle handle);

// The render callbacks: every primitive of the player goes through them. They do nothing in render
// mode 2. Kinds 6 and 8 take quads: four corners a rectangle, drawn as two triangles.
bool qvFlashBeginPrimitive(qvFlashHandle handle, int vertexCount, int kind);
void qvFlashEndPrimitive(qvFlashHandle handle);
void qvFlashSetColor(qvFlashHandle handle, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
void qvFlashEmitVertex(qvFlashHandle handle, float x, float y, float u, float v);
// Writes a mask into the depth buffer: triangles of six floats (stage units), scaled and offset by the
// context's viewport. Nothing happens when they are what the context last received.
void qvFlashDrawMaskPass(qvFlashHandle handle, const float* triangles, int32_t count, float scaleX, float scaleY,
                         const float rect[4]);
// Steps a cursor over one UTF-8 character.
const char* qvFlashUtf8StepBack(const char* cursor);
const char* qvFlashUtf8StepForward(const char* cursor);
// Maps a character code onto the movie fonts' code page (Windows-1250 above 0xFF); 0 when absent.
uint8_t qvFlashMapChar(uint32_t code);


// Installs (or, with null, removes) the host table. The table is copied.
void qvFlashInstallHost(const qvFlashHost* host);
const qvFlashHost& qvFlashGetHost();

struct qvFlashSettings {
    int32_t numActionVar = 64;       // variable records
    int32_t sizeActionStack = 2048;  // bytes of the action value stack
    int32_t numDrawWords = 2048;     // scratch words of the drawing code
    int32_t numClipPairs = 128;      // scratch word pairs of the drawing code
    int32_t numMaskPoints = 1024;    // entries of each of the two mask arrays
    int32_t numClipActions = 64;     // each clip's queue of pending action lists
    int32_t numButtonStates = 32;    // button-state instances
    float drawFactor = 1.0f;         // used by the drawing code
    int32_t drawWord = 0;            // used by the drawing code
    uint8_t callLoaderAtDraw = 0;
    int32_t renderMode = 0;          // 0 normal, 1 outlines only, 2 no drawing
    uint8_t altDrawPath = 0;
    uint8_t textsUtf8 = 0;
    uint8_t editTextOption = 0;
    uint8_t loaded = 0;              // set by the player itself
    int32_t traceLevel = 0;          // 0 silent, 1 actions and lists, 2 also every action code
    uint8_t catchUp = 1;             // an update may run up to 4 frames (else 1)
    uint8_t lockUpdate = 0;          // hold the "Flash" mutex during the update
    uint8_t lockDraw = 0;            // hold the "Flash" mutex during the draw
    uint8_t focusInput = 0;          // passed to the focus step
    uint8_t drawButtonBoxes = 0;
};

// The library descriptor, followed by the default settings copied into each new player.
class qvFlashLibrary : public qvLibrary {
public:
    qvFlashLibrary();
    bool Init() override { return true; }
    void Term() override {}
    qvFlashSettings settings;
};
qvFlashLibrary& qvFlashGetLibrary();

// ---- The image ------------------------------------------------------------------------------

// Answers of the image check; the data tool exits with them.
enum qvFlashImageResult : int {
    kFlashImageOk = 0,
    kFlashImageBadMagic = 1,
    kFlashImageBadChecksum = 2,
    kFlashImageBadVersion = 3,
    kFlashImageBadStructure = 4,  // a count, offset or size outside the image or its record
};

constexpr uint32_t kFlashHeaderSize = 72;
constexpr uint8_t kFlashMajorVersion = 2;
constexpr uint16_t kFlashMinorVersion = 8;

struct qvFlashImageInfo {
    uint8_t major = 0;
    uint16_t minor = 0;
    float stageWidth = 0.0f;   // twips, as stored
    float stageHeight = 0.0f;
    uint16_t frameRate = 0;
    uint16_t highestId = 0;
    uint16_t entryCount = 0;
    uint16_t clipCount = 0;
    uint32_t recordCount = 0;     // records of the chain, the root included
    uint32_t showFrameCount = 0;  // every ShowFrame, nested sprites included
};

// One record as the validating walk sees it, read as the player reads it. `label` is the FrameLabel
// text or a PlaceObject2 name.
struct qvFlashRecordView {
    int32_t depth;       // sprite nesting: 0 for the root's own records
    uint32_t kind;       // the stored kind word; the root's is DefineSprite whatever it stores
    uint32_t offset;
    uint32_t size;       // bytes up to the next record (to the image end for the last)
    int64_t id;          // character id of a definition (16 bits for a font), depth of a place or removal, else -1
    const char* label;   // null when none
    int64_t glyphs;      // a font's glyph count, else -1
};
using qvFlashRecordVisitor = void (*)(const qvFlashRecordView& record, void* user);

// Checks the header and walks the whole record chain; nothing is changed. Logs nothing on a bad magic
// or checksum, the three version lines on a bad version, and one error line on a bad structure.
int qvFlashCheckImage(const uint8_t* image, size_t size, qvFlashImageInfo* info,
                      qvFlashRecordVisitor visitor = nullptr, void* user = nullptr);

// ---- Players --------------------------------------------------------------------------------

// Arena bytes the movie needs (0 when the image is refused); exactly what loading takes.
size_t qvFlashGetMemorySize(const qvFlashSettings& settings, const uint8_t* image, size_t size);
size_t qvFlashGetPlayerObjectSize();

// The image must stay in memory, writable, while the player uses it; one image serves one player.
qvFlashHandle qvFlashCreatePlayer(qvFlashLibrary& library, void* block, size_t blockSize, uint8_t* image,
                                  size_t imageSize, const char* name);
void qvFlashDestroyPlayer(qvFlashHandle handle);
void qvFlashAdvance(qvFlashHandle handle, uint32_t inputState, bool restartClock, bool draw);
void qvFlashSetCommandCallback(qvFlashHandle handle, qvFlashCommandCallback callback);
qvFlashSettings* qvFlashGetSettings(qvFlashHandle handle);

void qvFlashBindBitmap(qvFlashHandle handle, uint32_t characterId, uint32_t texture, bool forget);
// A bitmap character as shapes draw it: the pixel size their fills map into, the window of the texture
// it shows and the texture.
struct qvFlashBitmapCharacter {
    uint32_t width = 0, height = 0;
    float uMin = 0.0f, vMin = 0.0f, uMax = 1.0f, vMax = 1.0f;
    uint32_t texture = 0;
};
// Reads or replaces the movie's bitmap character of an id (every shape filled with it draws the new
// one); false when the id names no bitmap.
bool qvFlashGetBitmapCharacter(qvFlashHandle handle, uint32_t characterId, qvFlashBitmapCharacter* out);
bool qvFlashSetBitmapCharacter(qvFlashHandle handle, uint32_t characterId, const qvFlashBitmapCharacter& bitmap);
void qvFlashBindTexture(qvFlashPlayer* player, uint32_t key, uint32_t texture);
void qvFlashBindKeyedBitmap(qvFlashPlayer* player, const uint8_t key[32], uint32_t texture);
void qvFlashParseKey(const char* text, uint8_t key[32]);
// Binds a DefineSound record to its sound and forgets it in the dictionary; false when the id names none.
bool qvFlashBindSound(qvFlashHandle handle, uint32_t characterId, uint32_t sound);
// Whether a definition registered at load (a bitmap or sound) is still waiting for its resource.
bool qvFlashHasUnboundResources(qvFlashHandle handle);
void qvFlashClearDictionary(qvFlashHandle handle);
// Gives the player the shared font image (null forgets it); its first record receives the font texture.
// The font image is checked like a movie and must stay in memory while attached.
void qvFlashAttachFontImage(qvFlashHandle handle, uint8_t* fontImage, size_t fontImageSize, uint32_t fontTexture);

// ---- The API (each call under the "Flash" mutex) --------------------------------------------

constexpr int kFlashTextSize = 32;  // texts the player copies keep at most 31 characters

struct qvFlashClipHandle {
    qvFlashClip* clip = nullptr;
    qvFlashPlayer* player = nullptr;
    int32_t instanceId = -1;  // a handle whose clip has since been released answers (none, none)
};

struct qvFlashRect {
    float x, y, width, height;
};

bool qvFlashGetVariable(qvFlashHandle handle, const char* path, char (&text)[kFlashTextSize]);
bool qvFlashGetVariableFloat(qvFlashHandle handle, const char* path, float* value);
int qvFlashGetVariableInt(qvFlashHandle handle, const char* path);
void qvFlashSetVariableString(qvFlashHandle handle, const char* path, const char* text);
void qvFlashSetVariableStringRef(qvFlashHandle handle, const char* path, const char* text);
void qvFlashSetVariableWritableRef(qvFlashHandle handle, const char* path, char* text);
void qvFlashSetVariableFloat(qvFlashHandle handle, const char* path, float value);
void qvFlashSetVariableInt(qvFlashHandle handle, const char* path, int value);
void qvFlashSetVariableUInt(qvFlashHandle handle, const char* path, unsigned value);
void qvFlashSetVariableFormat(qvFlashHandle handle, const char* path, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void qvFlashStop(qvFlashHandle handle, const char* target);
void qvFlashPlay(qvFlashHandle handle, const char* target);
void qvFlashGotoFrame(qvFlashHandle handle, uint16_t frameIndex, const char* target, bool play);
void qvFlashGotoLabel(qvFlashHandle handle, const char* label, const char* target, bool play);
bool qvFlashTargetExists(qvFlashHandle handle, const char* target);
bool qvFlashGetTarget(qvFlashClipHandle* out, qvFlashHandle handle, const char* target);

float qvFlashClipGetProperty(const qvFlashClipHandle& clip, int index);
int qvFlashClipGetFrameProperty(const qvFlashClipHandle& clip, int index);
void qvFlashClipGetRect(const qvFlashClipHandle& clip, int index, qvFlashRect* rect);
// A flag property (_visible, _highquality, _focusrect); false for a stale clip or another property.
bool qvFlashClipGetFlag(const qvFlashClipHandle& clip, int index);
void qvFlashClipSetFlag(const qvFlashClipHandle& clip, int index, bool flag);
void qvFlashClipSetProperty(const qvFlashClipHandle& clip, int index, float value);
void qvFlashClipSetVariableInt(const qvFlashClipHandle& clip, const char* path, int value);
void qvFlashClipGotoFrame(const qvFlashClipHandle& clip, int frameIndex, bool play);
int qvFlashClipGotoLabel(const qvFlashClipHandle& clip, const char* label, bool play);
uint32_t qvFlashClipGetBitmapTexture(const qvFlashClipHandle& clip);
// The character id of the first bitmap the clip's own shapes are filled with; false when there is none.
bool qvFlashClipGetBitmapCharacter(const qvFlashClipHandle& clip, uint32_t* characterId);

// Property indices of the actions (0..18) and of game code (50..57).
enum qvFlashProperty : int {
    kFlashPropX = 0, kFlashPropY = 1, kFlashPropXScale = 2, kFlashPropYScale = 3, kFlashPropCurrentFrame = 4,
    kFlashPropTotalFrames = 5, kFlashPropAlpha = 6, kFlashPropVisible = 7, kFlashPropWidth = 8,
    kFlashPropHeight = 9, kFlashPropRotation = 10, kFlashPropTarget = 11, kFlashPropFramesLoaded = 12,
    kFlashPropName = 13, kFlashPropDropTarget = 14, kFlashPropUrl = 15, kFlashPropHighQuality = 16,
    kFlashPropFocusRect = 17, kFlashPropSoundBufTime = 18, kFlashPropScreenX = 50, kFlashPropScreenY = 51,
    kFlashPropScreenRect = 53, kFlashPropRed = 54, kFlashPropGreen = 55, kFlashPropBlue = 56,
    kFlashPropLocalRect = 57,
};

// ---- Buttons, keyboard focus and text entry --------------------------------------------------

// The pointer as every player sees it, written once a frame by the game's mouse pointer.
struct qvFlashMouseState {
    float x = 0.0f, y = 0.0f;         // render-context units, 0..1 across the screen
    uint8_t buttons[3] = {0, 0, 0};   // first, second and third button held
    const void* captured = nullptr;   // the button instance that took the press
    int32_t lastState = 0;            // the last non-idle state a button entered
    uint8_t unclaimed = 1;            // cleared by the first button that finds the pointer inside
    const void* over = nullptr;       // the button that claimed the pointer this frame
};
qvFlashMouseState& qvFlashGetMouseState();
void qvFlashResetMouseState();

// Button states and the condition bits their transitions raise.
enum qvFlashButtonStateId : int32_t { kFlashButtonIdle = 0, kFlashButtonPressedOut = 1, kFlashButtonPressedOver = 2,
                                      kFlashButtonOver = 3 };
constexpr uint16_t kFlashCondIdleToOver = 1, kFlashCondOverToIdle = 2, kFlashCondOverToDown = 4,
                   kFlashCondDownToOver = 8, kFlashCondDownToOut = 16, kFlashCondOutToDown = 32,
                   kFlashCondOutToIdle = 64, kFlashCondMenuIdleToDown = 128, kFlashCondMenuDownToIdle = 256;
constexpr int kFlashCondKeyShift = 9;  // bits 9-15 of a condition word: a key code
constexpr uint32_t kFlashButtonTrackAsMenu = 1;
// DefineButton layout: +12 flags, +16 condition list offset (from +4), +24 hit shape id, +28 hit matrix.
constexpr uint32_t kFlashButtonHeaderSize = 52;

// 1 while keys drive game actions, 0 while a movie text field has the focus.
extern uint8_t keyboardActionsEnabled;

// The pointer (0..1) in the player's stage pixels, through its render context's viewport.
void qvFlashStagePoint(qvFlashHandle handle, float x, float y, float* stageX, float* stageY);
// The registered field of kind 37 whose variable is `name` (any case) takes the focus; false when none.
bool qvFlashFocusFieldByName(qvFlashHandle handle, const char* name);
void qvFlashClearFocus(qvFlashHandle handle);
// The focused field's variable name ("" when none) and whether the caret shows.
const char* qvFlashFocusedField(qvFlashHandle handle);
bool qvFlashCaretVisible(qvFlashHandle handle);
// The movie's frame rate in frames per second (0 without a player).
uint16_t qvFlashGetFrameRate(qvFlashHandle handle);
// The n-th button of a clip: its state (-1 when there is none).
int32_t qvFlashButtonStateOf(qvFlashHandle handle, const char* clipPath, int32_t n);

#pragma once
// The three small objects of the Flash service that live in the always-present movie "GENERAL": the
// mouse pointer ("/mouse"), which feeds the players' shared mouse state; the modal popup ("/avert" for
// alerts and messages, "/tutorial" for tutorial pages), whose answer comes back as a movie command;
// and the waiting box ("/waiting"), shown while a long operation runs.

#include <cstdint>

#include "qvFlash/qvFlash.h"

class GServiceFlash;
class qvDevDevice;
struct qvDevControl;

enum FlashCursorMode : int32_t { kCursorArrow = 0, kCursorHand = 1, kCursorCamera = 2 };

// Where the pointer reads the window: the mouse in client pixels and the client size. The running game
// installs the window layer's; tests install their own.
struct FlashPointerSource {
    bool (*mousePosition)(float* x, float* y) = nullptr;
    bool (*clientSize)(int32_t* width, int32_t* height) = nullptr;
    void (*hideSystemCursor)() = nullptr;
    // The three buttons held (first, second, third); null reads the mouse device's controls.
    bool (*buttons)(bool held[3]) = nullptr;
};

// True on every system this runs on: the system cursor position is read directly.
bool FlashUseSystemCursor(int32_t major, int32_t minor);

class FlashPointer {
public:
    void Update();
    void BindDevice();  // the mouse device and its "LEFT", "UP", "BUTTON_0" to "BUTTON_2" controls
    static void SetSource(const FlashPointerSource& source);

    qvDevDevice* device = nullptr;
    qvDevControl* axisX = nullptr;
    qvDevControl* axisY = nullptr;
    qvDevControl* button[3] = {};
    float pixelX = 0.0f, pixelY = 0.0f;
    float x = 0.0f, y = 0.0f;
    int32_t cursorMode = kCursorArrow;
    bool cursorForced = false;
    bool hidden = false;
    bool systemCursorHidden = false;  // hidden once, not counted down every frame
    bool held[3] = {};
    bool clicked[3] = {};  // went down this frame
    qvFlashHandle player = nullptr;
};

enum FlashPopupKind : int32_t { kPopupAlert = 0, kPopupMessage = 1, kPopupTutorial = 2 };
enum FlashPopupState : int32_t { kPopupNone = 0, kPopupShown = 1, kPopupOpen = 2, kPopupAnswered = 3 };
enum FlashWaitState : int32_t {
    kWaitNone = 0, kWaitShort = 1, kWaitMedium = 2, kWaitLong = 3, kWaitLongHideAsked = 4, kWaitHiding = 5
};
constexpr int32_t kPopupNoAnswer = 2;
constexpr float kWaitMinimumLong = 3.3f;  // a long box stays at least this long once asked to hide
constexpr int32_t kFlashPopupHideReason = 4;

using FlashPopupCallback = void (*)(int32_t answer, int32_t context, int32_t group);
class FlashPopupListener {
public:
    virtual ~FlashPopupListener() = default;
    virtual void OnPopupResult(int32_t answer, int32_t context, int32_t group) = 0;
};
using FlashWaitCallback = void (*)(void* context);

// The global busy flag that login, lobby, tutorial and save code also consult.
extern bool g_flashPopupBusy;

class FlashPopup {
public:
    void ShowPopup(int32_t kind, bool hasCancel, uint64_t textId, int32_t textTable, FlashPopupCallback callback,
                   FlashPopupListener* listener, int32_t context, int32_t group, const char* text,
                   bool validButton, bool noData);
    // A box the movie shows itself (not "/avert") whose buttons answer as the popup's do: the answer
    // goes to the listener with the context.
    void AwaitAnswer(FlashPopupListener* newListener, int32_t newContext);
    void ClosePopup();
    bool IsPopupFree();
    void MarkTutorialPopupShown();
    void Answer(int32_t value);
    void OpenBox();   // "gein"
    void CloseBox();  // "geou"
    bool ShowWaitingMessage(uint64_t textId, int32_t table, float duration, bool blockInput,
                            FlashWaitCallback callback, void* context);
    bool HideWaitingMessage();
    bool DelayHideWaitingMessage();
    void EndWaiting();
    void Update(float dt);

    GServiceFlash* service = nullptr;
    qvFlashHandle player = nullptr;
    int32_t state = kPopupNone;
    int32_t kind = kPopupAlert;
    bool hasCancel = false;
    bool validButton = true;
    uint64_t textId = 0;
    int32_t textTable = 0;
    const char* text = nullptr;
    FlashPopupCallback callback = nullptr;
    FlashPopupListener* listener = nullptr;
    int32_t context = 0;
    int32_t group = 0;
    int32_t answer = kPopupNoAnswer;
    int32_t openBoxes = 0;
    bool releasePending = false;
    bool savedModeFlag = false;
    bool savedPointerHidden = true;
    const char* shownLabel = nullptr;  // the label the popup clip was sent to last

    FlashWaitCallback waitCallback = nullptr;
    void* waitContext = nullptr;
    int32_t waitState = kWaitNone;
    float waitElapsed = 0.0f;
    float waitHideAt = 0.0f;
    bool waitBlocksInput = false;
    uint64_t waitTextId = 0;
    float autoHideAfter = -1.0f;  // a box shown for an expected duration hides itself after it; -1 never

private:
    void Notify(int32_t value);
    void HideFirstLayer(bool on);
    void SetPopupText(const char* variable);
};

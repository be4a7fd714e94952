#pragma once
// "Service : Flash": owns every user-interface movie on screen. It keeps the table of declared movies,
// instantiates them in stacked layers when a game mode starts, steps and draws them each frame, feeds
// them the menu input as key codes, hands their commands to a listener, and keeps the named clip draw
// hooks through which game code paints into movies. Its "Flash" mutex guards every call into a player.

#include <cstdint>

#include "flash/FlashLoader.h"
#include "flash/FlashPopup.h"
#include "frame/GService.h"
#include "qvFlash/qvFlash.h"
#include "qvSys/qvSysMutex.h"

constexpr int32_t kPopupTextSize = 32;         // each pending-popup text keeps at most 31 characters
constexpr int32_t kFlashPathSize = 128;        // the common and movie folders
constexpr int32_t kFlashMovieNameSize = 32;    // a descriptor's name: 31 characters
constexpr int32_t kFlashMovieValueCount = 4;   // key, param and the two batch capacities
constexpr int32_t kFlashMovieStorage = 64;     // room of the descriptor table; its maximum stays within it
constexpr int32_t kFlashDefaultMaxMovies = 32; // the descriptor table's capacity until the script sets it
constexpr int32_t kFlashSlotCount = 4;         // movies on screen at once
constexpr int32_t kFlashHiResMinWidth = 641;   // screens wider than 640 pixels take the "HiRes" movies
constexpr int32_t kFlashDrawHookCount = 32;
constexpr int32_t kFlashPadCount = 4;

// Movie slot states, as the loader keeps them.
constexpr int32_t kFlashMovieInstantiated = 0;
constexpr int32_t kFlashMovieRunning = 1;  // ready: playing
constexpr int32_t kFlashMovieLoading = 2;
constexpr int32_t kFlashMovieLoaded = 3;   // waiting to be started

// Kinds of the reason masks.
enum FlashMaskKind : int32_t { kFlashMaskHide = 0, kFlashMaskFreeze = 1, kFlashMaskPause = 2, kFlashMaskDisable = 3 };
constexpr int32_t kFlashMovieReadyForInput = kFlashMaskHide;  // the state kind navigation asks about

// Flash key codes sent to movies.
enum FlashKeyCode : uint32_t {
    kFlashKeyLeft = 1, kFlashKeyRight = 2, kFlashKeyHome = 3, kFlashKeyBackspace = 8, kFlashKeyEnter = 13,
    kFlashKeyUp = 14, kFlashKeyDown = 15,
};

struct GFlashPendingPopup {
    char command[kPopupTextSize] = {};
    char argument[kPopupTextSize] = {};
    char target[kPopupTextSize] = {};
    uint8_t flag = 0;
    bool pending = false;
};

// Everything that receives movie commands.
struct GSConfigSettings;

class CFlashListener {
public:
    virtual ~CFlashListener() = default;
    virtual bool OnCommand(const char* command, qvFlashHandle player) = 0;  // true when handled
    virtual void Update(float dt, float t) {}
};

// One declared movie ("ADDFLASHMOVIE").
struct FlashMovieDesc {
    char name[kFlashMovieNameSize] = {};
    int32_t key = 0;  // the game mode whose layer loads it; -1 and -2 mark global movies
    int32_t param = 0;
    int32_t batchSize1 = 0;
    int32_t batchSize2 = 0;
};

// One movie slot: the loader holds the player, its batch and its state.
struct FlashMovie {
    FlashLoader loader;
    const FlashMovieDesc* desc = nullptr;
    bool used = false;
    int32_t param = 0, batchSize1 = 0, batchSize2 = 0;
    CFlashListener* owner = nullptr;
    uint32_t hideMask = 0;     // visible while 0; a hidden movie gets no key codes
    uint32_t freezeMask = 0;   // stepped with an elapsed time of 0 while not 0
    uint32_t pauseMask = 0;    // not advanced, play state 2, while not 0
    uint32_t disableMask = 0;  // neither stepped nor drawn while not 0
    int32_t layer = 0;

    // Unloads the movie and frees the slot.
    void Clear() {
        loader.Unload();
        desc = nullptr;
        used = false;
        param = batchSize1 = batchSize2 = 0;
        owner = nullptr;
        hideMask = freezeMask = pauseMask = disableMask = 0;
        layer = 0;
    }
    int32_t State() const { return loader.GetState(); }
    bool IsReady() const { return used && loader.GetState() == kFlashMovieRunning; }
    qvFlashHandle Player() const { return IsReady() ? loader.GetPlayer() : nullptr; }
};

// A clip painter: called with the player's render context, its depth, its batch, the entry's context,
// the player and the entry.
struct FlashDrawHook;
using FlashDrawHookCallback = void (*)(qvFlashRenderContext* context, float depth, qvFlashBatch* batch,
                                       void* userContext, qvFlashHandle player, const FlashDrawHook& hook);
struct FlashDrawHook {
    char name[32] = {};
    FlashDrawHookCallback callback = nullptr;
    void* context = nullptr;
};

// The menu actions the input mapping reads, each as went-down and is-down.
struct FlashMenuKey {
    bool exists = false;
    bool wentDown = false;
    bool isDown = false;
};
enum FlashMenuKeyIndex : int32_t {
    kMenuUp, kMenuDown, kMenuLeft, kMenuRight, kMenuUp2, kMenuDown2, kMenuLeft2, kMenuRight2,
    kMenuValidate, kMenuBack, kMenuHome, kMenu1, kMenu3, kMenu5, kMenu7, kMenu9,
    kMenuNum8, kMenuNum2, kMenuNum4, kMenuNum6, kMenuX, kMenuY, kMenuPlus, kMenuMinus, kMenuKeyCount
};
struct FlashMenuInput {
    FlashMenuKey keys[kMenuKeyCount];
    bool ready = false;            // the menu actions are set up
    bool numericDirections = false;
    bool padClicked[kFlashPadCount] = {};
};

// Told once when the movies of the last pushed layer are all ready.
class CFlashLayerLoaded {
public:
    virtual ~CFlashLayerLoaded() = default;
    virtual void OnLayerLoaded() = 0;
};

class GServiceFlash;

// The service's own listener: the popup, pointer, focus and tutorial codes.
class GFlashServiceListener : public CFlashListener {
public:
    explicit GFlashServiceListener(GServiceFlash* owner) : service(owner) {}
    bool OnCommand(const char* command, qvFlashHandle player) override;
    GServiceFlash* service;
};

// Four characters of a command, read as one big-endian word; shorter texts are zero-filled.
uint32_t FlashCode(const char* text);
constexpr uint32_t FlashCode4(const char (&c)[5]) {
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
           uint32_t(uint8_t(c[3]));
}

class GServiceFlash : public GService {
public:
    GServiceFlash();
    ~GServiceFlash() override;

    const char* GetName() override { return "Service : Flash"; }
    bool Init(GApplication* app) override;
    void Update(float dt, float t) override;
    void Draw() override;
    void Stop() override;
    void Term() override;

    // ---- configuration ----
    void SetCommonPath(const char* dataRoot, const char* name);
    void SetRootPath(const char* dataRoot, const char* name, int32_t displayWidth);
    // Key, param and the two batch capacities; false when the table is full.
    bool AddMovie(const char* name, const int32_t values[kFlashMovieValueCount]);
    bool SetMaxMovies(int32_t count);

    // ---- layers and movies ----
    void PushLayer(int32_t key, CFlashListener* owner, bool async);
    void PushGlobalLayer();
    void PopLayer();
    void PopModeLayer();
    void SetLanguage(int32_t languageIndex);
    void ResetLanguage();
    bool FindMovie(const char* name, int32_t* isModeMovie, int32_t* index);
    FlashMovie* GetMovie(int32_t n, int32_t layer);
    qvFlashHandle GetMoviePlayer(int32_t n, int32_t layer);
    qvFlashHandle GetPlayerByName(const char* name);
    qvFlashHandle GetPlayerByNameOnLayer(const char* name, int32_t layer);
    int32_t CountMovies(int32_t layer);
    void SetMovieState(int32_t layer, int32_t kind, int32_t reason, bool on);
    void SetMovieStateOne(int32_t n, int32_t layer, int32_t kind, int32_t reason, bool on);
    void SetMovieStateByName(const char* name, int32_t kind, int32_t reason, bool on);
    bool AnyMovieInState(int32_t layer, int32_t kind);
    bool IsMovieInState(int32_t n, int32_t layer, int32_t kind);
    bool IsMovieInStateByName(const char* name, int32_t kind);
    void SetMovieOwnerByName(const char* name, CFlashListener* owner);
    bool CanShowPopup();

    // ---- draw hooks ----
    void RegisterDrawHook(const char* name, FlashDrawHookCallback callback, void* context);
    void UnregisterDrawHook(FlashDrawHookCallback callback);
    void UnregisterDrawHookOnce(FlashDrawHookCallback callback);
    void UnregisterDrawHookByName(const char* name, FlashDrawHookCallback callback);
    void DispatchDrawHook(const char* name, qvFlashRenderContext* context, float depth, qvFlashBatch* batch,
                          qvFlashHandle player);

    // ---- commands ----
    static void FlashCallback(const char* command, void* user);
    bool OnCommand(const char* command, qvFlashHandle player) { return listener.OnCommand(command, player); }

    // ---- input ----
    // One key code from the menu input; consumes the pending requests it uses.
    uint32_t MapInput(const FlashMenuInput& input);
    void ReadMenuInput(FlashMenuInput& input);

    // ---- the frame loop's and the application's uses ----
    // The box of an expected duration: it hides itself once the duration has passed.
    bool ShowWaitingMessage(uint32_t textId, float duration) {
        if (!popup.ShowWaitingMessage(textId, 0, duration, false, nullptr, nullptr)) {
            return false;
        }
        popup.autoHideAfter = duration;
        return true;
    }
    bool IsWaitingMessageShowing() const { return popup.waitState != kWaitNone; }
    void SetPendingPopup(const char* command, const char* argument, const char* target, uint8_t flag);
    bool IsGeneralRunning() { return GetPlayerByName("GENERAL") != nullptr; }
    void GotoGeneralLabel(const char* label, bool stop);
    void SetGeneralLoadingText(const char* text);  // kept by reference
    // No screen holding the input, no popup, no waiting box and a visible movie on the layer.
    bool AcceptsNavigation(int32_t layer);

    void Lock() { flashLock.Lock(); }
    void Unlock() { flashLock.Unlock(); }

    // Runs the loader's steps for the layer being pushed.
    void InstantiateMovie(const FlashMovieDesc& desc, CFlashListener* owner);
    void LoadLayer(bool async);
    void LoadMovie(FlashMovie& slot, bool async);
    void StartMovie(FlashMovie& slot);
    void ApplyViewport(FlashMovie& slot);
    void AttachFont(FlashMovie& slot);

    qvSysMutex flashLock;
    bool initialised = false;
    bool loading = false;
    CFlashLayerLoaded* layerLoadedCallback = nullptr;  // called once the last pushed layer is ready
    int32_t depth = 0;
    int32_t fontIndex = 0;
    int32_t maxDescs = kFlashDefaultMaxMovies;
    int32_t slotCount = kFlashSlotCount;
    FlashMovie slots[kFlashSlotCount];
    FlashMovie* currentMovie = nullptr;
    FlashBankHolder commonBank;
    FlashBankHolder fontBank;
    FlashMovieDesc descs[kFlashMovieStorage];
    int32_t descCount = 0;
    char resourcePath[kFlashPathSize] = {};
    char moviePath[kFlashPathSize] = {};
    bool pendingEnter = false, pendingX = false, pendingY = false, pendingBack = false;
    bool altDirections = true;
    char pendingSound[32] = {};
    bool pendingSoundLoop = false;
    GFlashServiceListener listener;
    bool savedPointerHidden = false;
    FlashPopup popup;
    FlashPointer pointer;
    bool padButtonEnter = false;
    // A mode's movie filter: a ready movie it answers true for is not drawn this frame (it still runs).
    // One filter at a time; null draws every movie.
    using MovieFilter = bool (*)(const char* movieName, void* context);
    void SetMovieFilter(MovieFilter filter, void* context) {
        movieFilter = filter;
        movieFilterContext = context;
    }
    bool IsFilteredOut(const FlashMovie& slot) const;
    MovieFilter movieFilter = nullptr;
    void* movieFilterContext = nullptr;
    FlashDrawHook drawHooks[kFlashDrawHookCount];
    int32_t drawHookCount = 0;
    char bootMovieName[kFlashMovieNameSize] = {};  // the movie the boot menu picked
    GFlashPendingPopup pendingPopup;
    bool loadingScreen = false;
    bool screenCapturesInput = false;  // the current screen keeps the input to itself
    bool tutorialPanelOpen = false;
    bool (*numericDirectionQuery)() = nullptr;  // the game-mode layer's answer; false without one
    // Where the menu actions come from: player 0's actions of the device service unless replaced.
    void (*menuInputSource)(FlashMenuInput& input) = nullptr;
    const GSConfigSettings* configSettings = nullptr;  // the screen ratio; 4:3 without one
};

GServiceFlash& GetFlashService();

// Set by SetLanguage while the Russian font bank is the language font.
extern bool g_flashCyrillicFont;

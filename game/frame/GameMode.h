#pragma once
// The root base of every game mode and the program's only frame loop. A mode lives for one Run:
// built (it becomes the current mode), loaded step by step with its managers, entered, run frame
// by frame until it quits, faded out, left and exited, then deleted by the mode loop.

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "frame/GFrameHost.h"

class MngBase;
class GSTimer;

// Transition flag bits.
constexpr uint32_t kTransitionWarmUp = 0x01;            // run the warm-up frames after entering
constexpr uint32_t kTransitionFadeInInterface = 0x02;
constexpr uint32_t kTransitionFadeOutInterface = 0x04;
constexpr uint32_t kTransitionFadeInWorld = 0x08;
constexpr uint32_t kTransitionFadeOutWorld = 0x10;
constexpr uint32_t kTransitionLoadingMessage = 0x20;    // loading message while leaving
constexpr uint32_t kDefaultTransitionFlags = 0x39;

constexpr float kDefaultFadeDuration = 1000.0f;         // milliseconds
constexpr int32_t kDefaultWarmUpFrames = 60;
constexpr float kFadeStillStep = 1.0f / 30.0f;          // a fade advances even when game time stands still
constexpr uint32_t kAutoSaveWaitTextId = 58435810;
constexpr float kAutoSaveWaitDuration = 3.0f;
constexpr uint32_t kLoadingTextId = 57435810;
constexpr float kInterfaceOverlayDepth = 0.0f;
constexpr float kWorldOverlayDepth = -1.0f;

// LoadStep answers.
constexpr int32_t kLoadStepAgain = 1;
constexpr int32_t kLoadStepDone = 0;
constexpr int32_t kLoadStepSkipManagers = -1;  // from the mode: done, and the managers are not loaded

class GameMode {
public:
    GameMode();           // becomes the current game mode
    virtual ~GameMode();  // clears the current game mode unless keepAsCurrent is set
    GameMode(const GameMode&) = delete;
    GameMode& operator=(const GameMode&) = delete;

    virtual void Init() {}
    virtual int32_t LoadStep();  // base: Init, then done
    virtual void Enter() {}
    virtual void Update(float dt, float t) {}
    virtual void Draw() {}
    virtual void Leave() {}
    virtual void Exit() {}

    void Run();

    // With oneStep, at most one LoadStep call; answers true once everything is loaded.
    bool LoadAll(bool oneStep);
    void EnterAll();
    void LeaveAll();  // managers last to first, then the mode
    void ExitAll();

    void AddManagerFirst(MngBase* manager);
    void AddManagerLast(MngBase* manager);
    void RemoveManager(MngBase* manager);

    void RequestQuit() { quitRequested = true; }
    void SetFadeDuration(float milliseconds) { fadeDuration = milliseconds; }
    float GetFadeDuration() const { return fadeDuration; }
    void SetWarmUpFrames(int32_t count) { warmUpFrames = count; }

    // The two fades of Run, one frame a pass until they end.
    void FadeIn();
    void LeavingScreen();

    MngBase* firstManager = nullptr;
    MngBase* lastManager = nullptr;
    bool transitionEnabled = true;  // clear: the leaving screen ends on its next pass, transparent
    bool quitRequested = false;
    bool keepRunning = false;       // with quitRequested: go on running
    bool loaded = false;            // set before Run: the loading steps are skipped
    bool keepAsCurrent = false;
    MngBase* loadingCursor = nullptr;
    uint32_t reserved = 0;
    uint32_t transitionFlags = kDefaultTransitionFlags;
    float fadeDuration = kDefaultFadeDuration;
    int32_t warmUpFrames = kDefaultWarmUpFrames;
    bool autoSaveMessageShown = false;
    bool renderingOn = true;        // clear: the loop skips the draw phase
    GOverlayQuad overlay;           // the fade quad of the "Trans_rlist2d" batch
    int32_t ownModeId = -1;         // the application's current id when the mode was built
    bool inputFlag = true;          // cleared while a user-interface popup is open
    bool secondInputFlag = false;   // saved and restored around popups

private:
    bool modeLoadDone = false;  // the mode's own LoadStep has reported done

    void InsertManagerAfter(MngBase* manager, MngBase* after);
    void CallManagersBackward(void (MngBase::*operation)());
    void WaitUntilActive(GFrameHost& host);
    void RunWarmUp();
    bool PresentFrame(GFrameHost& host);  // false when the renderer became unusable
    void SetAllQuitFlags();
    void RunFrame(GFrameHost& host);
    bool RunFadeFrame(GFrameHost& host, const GSTimer& timer);
    void SubmitFade(GFrameHost& host, uint32_t worldBit, uint32_t interfaceBit, float alpha);
    void ShowLoadingMessage(GFrameHost& host, bool blank);
};

GameMode* GetCurrentGameMode();

// One frame's update (replay recorder, then the application's passes) and draw.
void FrameUpdate(float dt, float t);
void FrameDraw(GameMode* mode);

// Set by the window's close button and by an unusable renderer; ends the running mode.
bool GameModeIsQuitRequested();
void GameModeSetQuitRequested(bool on);
void GameModeCloseCallback();

// The fade colour, black unless a mode changes it.
extern uint8_t g_fadeColour[3];

// The loading text for a system language id.
const char* GameModeLoadingText(int32_t language);

// Modes live on the global heap. A mode that cannot be allocated is logged and answered as null:
// the mode loop then runs nothing for that id.
void* AllocGameModeMemory(size_t size, const char* what);
void DeleteGameMode(GameMode* mode);

template <class M, class... Args>
M* NewGameMode(Args&&... args) {
    void* memory = AllocGameModeMemory(sizeof(M), __PRETTY_FUNCTION__);
    return memory ? new (memory) M(std::forward<Args>(args)...) : nullptr;
}

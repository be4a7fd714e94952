/*
 * Takes one game mode from loading to exit. Run loads the mode and its managers, enters them,
 * warms up, fades in, repeats RunFrame until a quit, fades out, then leaves and exits in reverse
 * order. Normal and fade frames both go through FrameUpdate and FrameDraw, where replay data is
 * recorded or played back. A quit is held in three flags: the mode's own, the global
 * g_quitRequested, which outlives the mode, and the application's; RunFrame passes the global one
 * on to the other two.
 */
#include "frame/GameMode.h"

#include <cstring>

#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "frame/GSTimer.h"
#include "frame/MngBase.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"

namespace {
GameMode* g_currentGameMode = nullptr;
bool g_quitRequested = false;

constexpr const char* kGeneralLabelDefault = "default";
constexpr const char* kGeneralLabelLoading = "loading";
constexpr const char* kGeneralLabelLoadingStart = "loading_start";
constexpr const char* kBlankText = " ";

// Either bit keeps its fade running; both are cleared together when the fade ends.
constexpr uint32_t kFadeInBits = kTransitionFadeInInterface | kTransitionFadeInWorld;
constexpr uint32_t kFadeOutBits = kTransitionFadeOutInterface | kTransitionFadeOutWorld;

float ClampAlpha(float alpha) { return alpha < 0.0f ? 0.0f : (alpha > 255.0f ? 255.0f : alpha); }

// A fade's remaining part as an overlay alpha, truncated and kept in 0..255.
float TruncatedAlpha(float fraction) {
    // A fraction of 0.5 gives 127.5 and so 127; a negative fraction, from a fade that ran past its
    // end, gives 0.
    return static_cast<float>(static_cast<int32_t>(ClampAlpha(fraction * 255.0f)));
}

// remaining / duration; a fade of no duration counts as already over.
float FadeFraction(float remaining, float duration) { return duration > 0.0f ? remaining / duration : 0.0f; }

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The application the loop runs in, with its host and timer; null, logged, when one is missing.
GApplication* LoopApplication(const char* caller) {
    GApplication* app = GetApplication();
    QV_GUARD_RET(g_gameLibrary, app && app->GetHost() && app->GetFrameTimer(), nullptr,
                 "%s: no application, frame host or timer", caller);
    return app;
}

float FadeStep(const GSTimer& timer) {
    return timer.scaledFrameTime == 0.0f ? kFadeStillStep : timer.scaledFrameTime;
}
}  // namespace

uint8_t g_fadeColour[3] = {0, 0, 0};

GameMode* GetCurrentGameMode() { return g_currentGameMode; }
bool GameModeIsQuitRequested() { return g_quitRequested; }
void GameModeSetQuitRequested(bool on) { g_quitRequested = on; }
void GameModeCloseCallback() { g_quitRequested = true; }

const char* GameModeLoadingText(int32_t language) {
    // Id 1 and any id not listed get the English text.
    switch (language) {
    case 0: return "読み込み中...　しばらくお待ちください...";
    case 2: return "Chargement en cours, veuillez patienter...";
    case 3: return "Cargando... Un momento, por favor...";
    case 4: return "Es wird geladen ... Bitte warten ...";
    case 5: return "Caricamento in corso... Attendere...";
    case 10:
    case 11: return "_no trad";
    default: return "Loading... Please wait...";
    }
}

void* AllocGameModeMemory(size_t size, const char* what) {
    void* memory = qvMemAlloc(size);
    QV_GUARD_RET(g_gameLibrary, memory != nullptr, nullptr, "NewGameMode: no memory for %zu bytes of %s", size, what);
    return memory;
}

void DeleteGameMode(GameMode* mode) {
    if (!mode) {
        return;
    }
    // The cast finds the start of the complete object, which is the address the heap gave out even
    // if GameMode is not the first base. It has to come before the destructor, after which the
    // object's dynamic type is gone.
    void* memory = dynamic_cast<void*>(mode);
    mode->~GameMode();
    qvMemFree(memory);
}

GameMode::GameMode() {
    g_currentGameMode = this;
    GApplication* app = GetApplication();
    ownModeId = app ? app->currentModeId : -1;
}

GameMode::~GameMode() {
    // A mode built before this one is deleted has already made itself current; the comparison
    // keeps its pointer from being cleared.
    if (!keepAsCurrent && g_currentGameMode == this) {
        g_currentGameMode = nullptr;
    }
}

// A mode that overrides this can spread its loading over several calls by answering
// kLoadStepAgain.
int32_t GameMode::LoadStep() {
    Init();
    return kLoadStepDone;
}

// Links a manager after another one, or at the head when there is none.
void GameMode::InsertManagerAfter(MngBase* manager, MngBase* after) {
    manager->updateGroup = 0;
    manager->prev = after;
    // Both neighbours are read before the two writes below change them. In an empty list both are
    // null, so firstManager and lastManager end up at this manager.
    manager->next = after ? after->next : firstManager;
    (manager->next ? manager->next->prev : lastManager) = manager;
    (after ? after->next : firstManager) = manager;
}

void GameMode::AddManagerFirst(MngBase* manager) { InsertManagerAfter(manager, nullptr); }
void GameMode::AddManagerLast(MngBase* manager) { InsertManagerAfter(manager, lastManager); }

void GameMode::RemoveManager(MngBase* manager) {
    if (!manager->prev && firstManager != manager) {
        return;  // not in this list
    }
    // Must come before the links are cleared: a cursor left on the removed manager would find a
    // null next and end the loading early.
    if (loadingCursor == manager) {
        loadingCursor = manager->next;
    }
    (manager->prev ? manager->prev->next : firstManager) = manager->next;
    (manager->next ? manager->next->prev : lastManager) = manager->prev;
    manager->next = nullptr;
    manager->prev = nullptr;
}

// Progress is kept in modeLoadDone and loadingCursor, so calls with oneStep resume where the last
// one stopped. A mode that answers again once and then done, with two managers of one step each,
// takes four calls: three answer false and the fourth true.
bool GameMode::LoadAll(bool oneStep) {
    while (!loaded) {
        if (!modeLoadDone) {
            const int32_t result = LoadStep();
            if (result != kLoadStepAgain) {
                modeLoadDone = true;
                // A null cursor, from an empty list or from skipped managers, makes the check
                // below finish the loading in this same pass.
                loadingCursor = result == kLoadStepSkipManagers ? nullptr : firstManager;
            }
        } else if (loadingCursor) {
            if (loadingCursor->LoadStep() != kLoadStepAgain) {
                loadingCursor = loadingCursor->next;
            }
        }
        if (modeLoadDone && !loadingCursor) {
            loaded = true;
        } else if (oneStep) {
            return false;
        }
    }
    return true;
}

void GameMode::EnterAll() {
    Enter();
    // The next link is read after the call, so a manager must not remove itself in Enter: its
    // cleared link would end the walk. CallManagersBackward has the same rule for prev.
    for (MngBase* manager = firstManager; manager; manager = manager->next) {
        manager->Enter();
    }
}

// The call through a pointer to a virtual member still reaches each manager's own override.
void GameMode::CallManagersBackward(void (MngBase::*operation)()) {
    for (MngBase* manager = lastManager; manager; manager = manager->prev) {
        (manager->*operation)();
    }
}

void GameMode::LeaveAll() {
    CallManagersBackward(&MngBase::Leave);
    Leave();
}

void GameMode::ExitAll() {
    CallManagersBackward(&MngBase::Exit);
    Exit();
}

// Pumps and draws (without present) until the window is the active application. A game that is
// already quitting does not wait for the player to bring the window back.
void GameMode::WaitUntilActive(GFrameHost& host) {
    // The body runs before the test, so messages are pumped and a frame is drawn at least once
    // even when the window is already active.
    const GApplication* app = GetApplication();
    do {
        host.PumpMessages();
        host.DrawFrame(false);
    } while (!host.IsApplicationActive() && !app->quit);
    host.DrawFrame(false);
}

// Fades and the draws outside the loop do not pass through the flag handling at the end of
// RunFrame, so all three flags are set here directly.
void GameMode::SetAllQuitFlags() {
    quitRequested = true;
    g_quitRequested = true;
    GetApplication()->quit = true;
}

bool GameMode::PresentFrame(GFrameHost& host) {
    if (host.DrawFrame(true) == kRenderStateUnusable) {
        SetAllQuitFlags();
        return false;
    }
    return true;
}

// One frame under a fade; false when the renderer became unusable. A save made in it is written at
// its end, as after any frame.
bool GameMode::RunFadeFrame(GFrameHost& host, const GSTimer& timer) {
    FrameUpdate(timer.scaledFrameTime, timer.scaledTotalTime);
    FrameDraw(this);
    // The result is held back so that the save step and the pacing still run after a failed
    // present.
    const bool presented = PresentFrame(host);
    host.SaveStep();
    GetApplication()->GetFrameTimer()->PaceFrame();
    return presented;
}

void GameMode::RunWarmUp() {
    if (!(transitionFlags & kTransitionWarmUp)) {
        return;
    }
    const GSTimer& timer = *GetApplication()->GetFrameTimer();
    for (int32_t i = 0; i < warmUpFrames; ++i) {
        // Updates only, with nothing drawn. The times are read from the timer on each pass because
        // a replay played back in FrameUpdate can replace scaledFrameTime.
        FrameUpdate(timer.scaledFrameTime, timer.scaledTotalTime);
    }
    transitionFlags &= ~kTransitionWarmUp;
}

// The world layer wins when both bits are set, and with neither set nothing is submitted. The
// alpha must already lie in 0..255, since it is cast to a byte.
void GameMode::SubmitFade(GFrameHost& host, uint32_t worldBit, uint32_t interfaceBit, float alpha) {
    GOverlayScene scene;
    if (transitionFlags & worldBit) {
        scene = GOVERLAY_WORLD;
        overlay.depth = kWorldOverlayDepth;
    } else if (transitionFlags & interfaceBit) {
        scene = GOVERLAY_INTERFACE;
        overlay.depth = kInterfaceOverlayDepth;
    } else {
        return;
    }
    float width = 0.0f;
    float height = 0.0f;
    host.GetScreenSize(width, height);
    // Corner order is (0,0), (width,0), (0,height), (width,height).
    const float xs[4] = {0.0f, width, 0.0f, width};
    const float ys[4] = {0.0f, 0.0f, height, height};
    memcpy(overlay.x, xs, sizeof xs);
    memcpy(overlay.y, ys, sizeof ys);
    overlay.red = g_fadeColour[0];
    overlay.green = g_fadeColour[1];
    overlay.blue = g_fadeColour[2];
    overlay.alpha = static_cast<uint8_t>(alpha);
    host.SubmitOverlay(scene, overlay);
}

void GameMode::FadeIn() {
    GApplication* app = LoopApplication("GameMode::FadeIn");
    if (!app) {
        return;
    }
    GFrameHost& host = *app->GetHost();
    const GSTimer& timer = *app->GetFrameTimer();
    float remaining = fadeDuration;
    for (;;) {
        // Tested on each pass, because the movie may finish loading while the fade is already
        // running.
        if (host.IsGeneralMovieLoaded()) {
            host.GotoGeneralLabel(kGeneralLabelDefault, true);
            host.SetLoadingScreen(false);
        }
        if (!(transitionFlags & kFadeInBits)) {
            host.SetMasterVolume(1.0f);
            return;
        }
        remaining -= FadeStep(timer) * 1000.0f;
        // Strictly below zero: a 1000 ms fade with 250 ms frames still draws a frame at remaining
        // 0, with alpha 0 and full volume, and ends on the fifth pass. Clearing the bits first
        // means SubmitFade adds no overlay on that last pass.
        const bool last = remaining < 0.0f;
        if (last) {
            transitionFlags &= ~kFadeInBits;
        }
        const float fraction = FadeFraction(remaining, fadeDuration);
        host.SetMasterVolume(last ? 1.0f : 1.0f - fraction);
        SubmitFade(host, kTransitionFadeInWorld, kTransitionFadeInInterface, TruncatedAlpha(fraction));
        if (last || !RunFadeFrame(host, timer)) {
            return;
        }
    }
}

void GameMode::ShowLoadingMessage(GFrameHost& host, bool blank) {
    // The text id is used only once the database is loaded; before that the built-in text for the
    // language stands in, under a different movie label.
    if (host.IsDatabaseLoaded()) {
        host.LocaliseLoadingText(blank, kLoadingTextId);
        host.GotoGeneralLabel(kGeneralLabelLoading, false);
    } else {
        host.SetGeneralLoadingText(blank ? kBlankText : GameModeLoadingText(host.GetLanguage()));
        host.GotoGeneralLabel(kGeneralLabelLoadingStart, false);
    }
    host.SetLoadingScreen(true);
}

// The fade-out. With transition disabled the time does not count down; the screen then ends on
// that pass, transparent, instead of waiting for an alpha that never comes.
void GameMode::LeavingScreen() {
    GApplication* app = LoopApplication("GameMode::LeavingScreen");
    if (!app) {
        return;
    }
    GFrameHost& host = *app->GetHost();
    const GSTimer& timer = *app->GetFrameTimer();
    float remaining = fadeDuration;
    for (;;) {
        // Tested on each pass, since a save can fall due during the fade; the flag limits the
        // message to one showing per mode.
        if (!autoSaveMessageShown && host.IsAutoSaveDue() && host.IsProfileStorageReady()) {
            host.ShowWaitingMessage(kAutoSaveWaitTextId, kAutoSaveWaitDuration);
            autoSaveMessageShown = true;
        }
        if (!(transitionFlags & kFadeOutBits)) {
            host.SetMasterVolume(0.0f);
            return;
        }
        float alpha = ClampAlpha(255.0f - FadeFraction(remaining, fadeDuration) * 255.0f);
        const float step = FadeStep(timer);
        if (transitionEnabled) {
            remaining -= step * 1000.0f;
        } else {
            alpha = 0.0f;
        }
        // The alpha comes from the time before this pass's step, so it trails by one pass. A 1000
        // ms fade with 400 ms frames gives alphas 0, 102, 204 and 255; remaining is already
        // negative on the third pass, but only the fourth is the last.
        const bool last = (remaining < 0.0f && alpha == 255.0f) || !transitionEnabled;
        if (last) {
            transitionFlags &= ~kFadeOutBits;
            // The full duration keeps the loading message test below from passing on the last
            // pass, unless a single step is as long as the whole fade.
            remaining = fadeDuration;
        }
        host.SetMasterVolume(last ? 0.0f : Clamp01(FadeFraction(remaining, fadeDuration)));
        // Looks one step ahead: with 100 ms frames the message starts once 100 ms or less remain,
        // so it is requested before the fade's last pass.
        if ((transitionFlags & kTransitionLoadingMessage) && remaining - step * 1000.0f <= 0.0f &&
            host.IsGeneralMovieLoaded() && transitionEnabled) {
            // The loading text stays blank while the auto-save message is showing.
            const bool blank = (autoSaveMessageShown || host.IsAutoSaveDue()) && host.IsWaitingMessageShowing();
            ShowLoadingMessage(host, blank);
        }
        SubmitFade(host, kTransitionFadeOutWorld, kTransitionFadeOutInterface, alpha);
        if (last || !RunFadeFrame(host, timer)) {
            return;
        }
    }
}

void GameMode::RunFrame(GFrameHost& host) {
    GApplication& app = *GetApplication();
    const GSTimer& timer = *app.GetFrameTimer();
    FrameUpdate(timer.scaledFrameTime, timer.scaledTotalTime);
    if (renderingOn) {
        FrameDraw(this);
        if (host.IsPhysicsRemoteDebuggerOn()) {
            host.StepPhysicsOnMainThread(timer.scaledFrameTime);
        }
    }
    // Called even when renderingOn is clear, then without presenting, so an unusable renderer is
    // still noticed.
    if (host.DrawFrame(renderingOn) == kRenderStateUnusable) {
        g_quitRequested = true;
    }
    app.WaitJobs(true);  // one more job to the worker, and wait for it only when one was queued
    host.SwapPhysicsSoundBuffers();
    host.SaveStep();
    // Handled after the save step, so a frame in which a quit arrives is completed before the loop
    // ends.
    if (g_quitRequested) {
        app.quit = true;
        quitRequested = true;
    }
    app.GetFrameTimer()->PaceFrame();
}

void GameMode::Run() {
    GApplication* app = LoopApplication("GameMode::Run");
    if (!app) {
        return;
    }
    GFrameHost& host = *app->GetHost();
    GSTimer& timer = *app->GetFrameTimer();

    timer.Reset();
    host.SetCloseCallback(&GameModeCloseCallback);
    quitRequested = false;
    keepRunning = false;
    WaitUntilActive(host);
    LoadAll(false);
    // The second reset makes scaled time start at 0 and the scale at 1 when the mode enters,
    // whatever changed them during loading.
    timer.Reset();
    EnterAll();
    app->WaitJobs(false);
    RunWarmUp();

    // A close asked for while the mode loaded stays pending: the first frame honours it.
    if (host.DrawFrame(false) == kRenderStateUnusable) {
        SetAllQuitFlags();
    } else {
        FadeIn();
    }
    // The mode before this one hid the pointer as it left; it shows again over this one's screens.
    host.SetMouseCursorHidden(false);
    // keepRunning holds off a quit for as long as it is set. If the first draw or the fade-in
    // already set quitRequested, no normal frame runs.
    while (!(quitRequested && !keepRunning)) {
        RunFrame(host);
    }

    host.SetMouseCursorHidden(true);
    LeavingScreen();
    // The state is tested first so that no further draw is made on a renderer already known to be
    // unusable.
    if (host.GetRenderState() != kRenderStateUnusable && host.DrawFrame(false) == kRenderStateUnusable) {
        SetAllQuitFlags();
    }
    WaitUntilActive(host);
    // File requests, particles and jobs are settled before Leave and Exit, which may release what
    // they still use.
    host.WaitPendingFileRequests();
    host.SetParticlesIdle();
    app->WaitJobs(false);
    LeaveAll();
    ExitAll();
}

namespace {
// Replay frames are little-endian: dt, then the player's 4 x 4 matrix.
constexpr uint32_t kReplayFloatSize = 4;
constexpr uint32_t kReplayMatrixSize = 64;

// Shifting the bits out makes the byte order independent of the machine: 1.0f, bits 0x3F800000, is
// written as 00 00 80 3F.
void EncodeFloats(const float* values, int count, uint8_t* out) {
    for (int i = 0; i < count; ++i) {
        uint32_t bits;
        memcpy(&bits, &values[i], sizeof bits);
        for (int b = 0; b < 4; ++b) {
            out[i * 4 + b] = static_cast<uint8_t>(bits >> (8 * b));
        }
    }
}

void DecodeFloats(const uint8_t* in, int count, float* values) {
    for (int i = 0; i < count; ++i) {
        uint32_t bits = 0;
        for (int b = 0; b < 4; ++b) {
            bits |= static_cast<uint32_t>(in[i * 4 + b]) << (8 * b);
        }
        memcpy(&values[i], &bits, sizeof bits);
    }
}

// PlayReplayFrame reads in this same order, frame time, matrix, then AI; a change to one needs the
// same change to the other.
void RecordReplayFrame(GFrameHost& host, float dt) {
    uint8_t bytes[kReplayMatrixSize];
    EncodeFloats(&dt, 1, bytes);
    host.ReplayWrite(bytes, kReplayFloatSize);
    GReplayMatrix matrix{};
    if (!host.GetPlayerMatrix(matrix)) {
        for (int i = 0; i < 4; ++i) {
            // Indices 0, 5, 10 and 15 are the diagonal, so a frame without a player records the
            // identity matrix.
            matrix.m[i * 5] = 1.0f;
        }
    }
    EncodeFloats(matrix.m, 16, bytes);
    host.ReplayWrite(bytes, kReplayMatrixSize);
    host.ReplayRecordAI();
}

void PlayReplayFrame(GFrameHost& host, GSTimer& timer, float& dt) {
    uint8_t bytes[kReplayMatrixSize];
    if (host.ReplayRead(bytes, kReplayFloatSize)) {
        DecodeFloats(bytes, 1, &dt);
        // The recorded time goes into both the caller's dt and the timer, so later readers in the
        // frame, such as the physics step in RunFrame, use it too. If the read fails, the live
        // time stays.
        timer.scaledFrameTime = dt;
    }
    if (host.ReplayRead(bytes, kReplayMatrixSize)) {
        GReplayMatrix matrix;
        DecodeFloats(bytes, 16, matrix.m);
        host.SetPlayerPendingTransform(matrix);
    }
    host.ReplayPlayAI();
}
}  // namespace

void FrameUpdate(float dt, float t) {
    GApplication* app = GetApplication();
    if (!app) {
        return;
    }
    // Replay comes before the application's update, so the matrix recorded is the one the frame
    // starts with. Without a host only the replay part is skipped.
    if (GFrameHost* host = app->GetHost()) {
        switch (host->GetReplayMode()) {
        case GREPLAY_RECORD: RecordReplayFrame(*host, dt); break;
        case GREPLAY_PLAYBACK: PlayReplayFrame(*host, *app->GetFrameTimer(), dt); break;
        default: break;
        }
    }
    app->FrameUpdate(dt, t);
}

void FrameDraw(GameMode* mode) {
    GApplication* app = GetApplication();
    if (!app || !mode) {
        return;
    }
    // Draw order is application, mode, then managers first to last; the job is dispatched once all
    // of them have drawn.
    app->DrawAll();
    mode->Draw();
    for (MngBase* manager = mode->firstManager; manager; manager = manager->next) {
        manager->Draw();
    }
    app->DispatchJob();
}

#pragma once
// What the frame loop needs of the game around it: rendering, the window, Flash, audio, physics,
// files, database, player data and the replay recorder. The game application implements it;
// tests implement a fake. Every operation runs on the main thread.

#include <cstdint>

// Renderer states answered by DrawFrame and GetRenderState.
constexpr int32_t kRenderStateReady = 0;
constexpr int32_t kRenderStateUnusable = 4;  // device unusable: the game quits

// The two 2-D overlay scenes of the Render service a fade quad can go to.
enum GOverlayScene : int32_t {
    GOVERLAY_INTERFACE = 0,  // drawn over the interface, quad at depth 0
    GOVERLAY_WORLD = 1,      // drawn over the world, quad at depth -1
};

// The fade quad a mode hands to its overlay scene: one screen-covering quad of one colour.
struct GOverlayQuad {
    const char* batchName = "Trans_rlist2d";
    float x[4] = {};  // corners (0, 0), (width, 0), (0, height), (width, height)
    float y[4] = {};
    float depth = 0.0f;
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 0;
};

// The debug replay recorder's state, as set by the device service.
enum GReplayMode : int32_t {
    GREPLAY_OFF = 0,
    GREPLAY_RECORD = 1,
    GREPLAY_PLAYBACK = 2,
};

// A 4 x 4 world matrix in row order, as stored in a replay frame.
struct GReplayMatrix {
    float m[16];
};

class GFrameHost {
public:
    virtual ~GFrameHost() = default;

    // Renderer: one frame drawn (and presented when asked); answers the renderer's state 0..4.
    virtual int32_t DrawFrame(bool present) = 0;
    virtual int32_t GetRenderState() = 0;
    virtual void GetScreenSize(float& width, float& height) = 0;
    // Appends the quad to the overlay scene under the render-list mutex.
    virtual void SubmitOverlay(GOverlayScene scene, const GOverlayQuad& quad) = 0;

    // Window and system.
    virtual void PumpMessages() = 0;
    virtual bool IsApplicationActive() = 0;
    virtual void SetCloseCallback(void (*callback)()) = 0;
    virtual int32_t GetLanguage() = 0;  // the system language id

    // The Flash "GENERAL" movie; each call takes the "Flash" lock itself.
    virtual bool IsGeneralMovieLoaded() = 0;
    virtual void GotoGeneralLabel(const char* label, bool stop) = 0;  // root clip "/"
    virtual void SetGeneralLoadingText(const char* text) = 0;        // the variable "/:msg_loading"
    // The localisation manager, when one exists, sets "/:msg_loading" to a blank or the database text.
    virtual void LocaliseLoadingText(bool blank, uint32_t textId) = 0;
    virtual void ShowWaitingMessage(uint32_t textId, float duration) = 0;
    virtual bool IsWaitingMessageShowing() = 0;
    virtual void SetMouseCursorHidden(bool hidden) = 0;
    virtual void SetLoadingScreen(bool on) = 0;

    // Audio.
    virtual void SetMasterVolume(float volume) = 0;

    // Physics: the extra main-thread step is taken under "PhysicsLock" by the host.
    virtual bool IsPhysicsRemoteDebuggerOn() = 0;
    virtual void StepPhysicsOnMainThread(float dt) = 0;
    virtual void SwapPhysicsSoundBuffers() = 0;

    // Files, particles, database.
    virtual void WaitPendingFileRequests() = 0;
    virtual void SetParticlesIdle() = 0;
    virtual bool IsDatabaseLoaded() = 0;

    // Player data: an autosave armed for this mode, and whether the profile storage can take it.
    virtual bool IsAutoSaveDue() = 0;
    virtual bool IsProfileStorageReady() = 0;

    // Replay recorder: writes are skipped when they would not fit; reads answer false at the end.
    virtual GReplayMode GetReplayMode() = 0;
    virtual bool ReplayWrite(const void* data, uint32_t size) = 0;
    virtual bool ReplayRead(void* data, uint32_t size) = 0;
    virtual bool GetPlayerMatrix(GReplayMatrix& matrix) = 0;          // false without a player car
    virtual void SetPlayerPendingTransform(const GReplayMatrix& matrix) = 0;
    virtual void ReplayRecordAI() = 0;
    virtual void ReplayPlayAI() = 0;

    // The end-of-frame save step, run when there is no save-writer thread.
    virtual void SaveStep() = 0;
};

#pragma once
// The frame loop's door to the game's services: the renderer, the window, the Flash service, audio,
// physics, files, particles, database, player data and the replay recorder.

#include "frame/GFrameHost.h"

class GGameApplication;

class GGameFrameHost : public GFrameHost {
public:
    explicit GGameFrameHost(GGameApplication& application) : app(application) {}

    int32_t DrawFrame(bool present) override;
    int32_t GetRenderState() override;
    void GetScreenSize(float& width, float& height) override;
    void SubmitOverlay(GOverlayScene scene, const GOverlayQuad& quad) override;

    void PumpMessages() override;
    bool IsApplicationActive() override;
    void SetCloseCallback(void (*callback)()) override;
    int32_t GetLanguage() override;

    bool IsGeneralMovieLoaded() override;
    void GotoGeneralLabel(const char* label, bool stop) override;
    void SetGeneralLoadingText(const char* text) override;
    void LocaliseLoadingText(bool blank, uint32_t textId) override;
    void ShowWaitingMessage(uint32_t textId, float duration) override;
    bool IsWaitingMessageShowing() override;
    void SetMouseCursorHidden(bool hidden) override;
    void SetLoadingScreen(bool on) override;

    void SetMasterVolume(float volume) override;

    bool IsPhysicsRemoteDebuggerOn() override;
    // Takes "PhysicsLock", marks the step running, steps, and releases the lock.
    void StepPhysicsOnMainThread(float dt) override;
    void SwapPhysicsSoundBuffers() override;

    void WaitPendingFileRequests() override;
    void SetParticlesIdle() override;
    bool IsDatabaseLoaded() override;

    bool IsAutoSaveDue() override;
    bool IsProfileStorageReady() override;

    GReplayMode GetReplayMode() override;
    bool ReplayWrite(const void* data, uint32_t size) override;
    bool ReplayRead(void* data, uint32_t size) override;
    bool GetPlayerMatrix(GReplayMatrix& matrix) override;
    void SetPlayerPendingTransform(const GReplayMatrix& matrix) override;
    void ReplayRecordAI() override;
    void ReplayPlayAI() override;

    // Writes a pending save here only when there is no save-writer thread.
    void SaveStep() override;

private:
    GGameApplication& app;
};

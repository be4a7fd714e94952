/*
 * Passes the frame loop's requests on to the services and platform libraries that carry them out,
 * so the loop needs only the GFrameHost interface. Apart from the application reference the host
 * keeps no state: answers are read afresh from the service or library global at the time of the
 * call. Physics work is bracketed by the physics lock, and the replay methods share one record
 * stream in the input library. Profile storage and saving go through the application itself.
 */
#include "app/GGameFrameHost.h"

#include "ai/GS_AI.h"
#include "app/GGameApplication.h"
#include "audio/GSAudio.h"
#include "audio/GSPhysicsFX.h"
#include "data/GSFile.h"
#include "data/GServiceDatabase.h"
#include "effects/GSParticles.h"
#include "flash/GServiceFlash.h"
#include "physics/GServicePhysics.h"
#include "physics/PhysicsContactCollector.h"
#include "player/GSDevice.h"
#include "player/GServicePlayerData.h"
#include "qvDev/qvDev.h"
#include "qvRender/qvRender.h"
#include "qvSys/qvSys.h"
#include "render/GSRender.h"

int32_t GGameFrameHost::DrawFrame(bool present) { return qvRender::DrawFrame(present); }
int32_t GGameFrameHost::GetRenderState() { return qvRender::GetState(); }

// The renderer's current size is read at the moment of the call, so a caller that keeps the two
// values has to ask again after a mode change.
void GGameFrameHost::GetScreenSize(float& width, float& height) {
    const GSRender& render = GetRenderService();
    width = static_cast<float>(render.screenWidth);
    height = static_cast<float>(render.screenHeight);
}

void GGameFrameHost::SubmitOverlay(GOverlayScene scene, const GOverlayQuad& quad) {
    GetRenderService().PushOverlay(scene, quad);
}

void GGameFrameHost::PumpMessages() { qvSysPumpMessages(); }
bool GGameFrameHost::IsApplicationActive() { return g_qvSys.active; }
// There is a single slot: a new callback replaces the earlier one.
void GGameFrameHost::SetCloseCallback(void (*callback)()) { g_qvSys.onClose = callback; }
int32_t GGameFrameHost::GetLanguage() { return qvSysGetLanguage(); }

bool GGameFrameHost::IsGeneralMovieLoaded() { return GetFlashService().IsGeneralRunning(); }
void GGameFrameHost::GotoGeneralLabel(const char* label, bool stop) { GetFlashService().GotoGeneralLabel(label, stop); }
void GGameFrameHost::SetGeneralLoadingText(const char* text) { GetFlashService().SetGeneralLoadingText(text); }
// The localisation manager comes with the Flash user interface; without one there is nothing to set.
void GGameFrameHost::LocaliseLoadingText(bool blank, uint32_t textId) {}
void GGameFrameHost::ShowWaitingMessage(uint32_t textId, float duration) {
    GetFlashService().ShowWaitingMessage(textId, duration);
}
bool GGameFrameHost::IsWaitingMessageShowing() { return GetFlashService().IsWaitingMessageShowing(); }
void GGameFrameHost::SetMouseCursorHidden(bool hidden) { GetFlashService().pointer.hidden = hidden; }
void GGameFrameHost::SetLoadingScreen(bool on) { GetFlashService().loadingScreen = on; }

void GGameFrameHost::SetMasterVolume(float volume) { GetAudioService().SetMasterVolume(volume); }

bool GGameFrameHost::IsPhysicsRemoteDebuggerOn() { return GetPhysicsService().remoteDebugger; }

void GGameFrameHost::StepPhysicsOnMainThread(float dt) {
    GServicePhysics& physics = GetPhysicsService();
    // Nothing between Lock and Unlock may return early, or the lock stays held. The time step goes
    // to the visual debugger's step alone.
    physics.Lock();
    physics.StepVisualDebugger(dt);
    physics.Unlock();
}

// The physics thread writes contacts while it steps, under the lock: the swap waits for the step.
void GGameFrameHost::SwapPhysicsSoundBuffers() {
    GServicePhysics& physics = GetPhysicsService();
    physics.Lock();
    GetPhysicsContactCollector().Swap();
    physics.Unlock();
}

void GGameFrameHost::WaitPendingFileRequests() { GetFileService().WaitPendingLoads(); }
// The collision sounds let go of their effects before the particles stop them all.
void GGameFrameHost::SetParticlesIdle() {
    GetPhysicsFXService().StopAll();
    GetParticlesService().StopAll();
}
bool GGameFrameHost::IsDatabaseLoaded() { return GetDatabaseService().IsLoaded(); }

bool GGameFrameHost::IsAutoSaveDue() { return GetPlayerDataService().IsAutoSaveDue(); }
bool GGameFrameHost::IsProfileStorageReady() { return app.IsProfileStorageReady(); }

// The replay frames go into the input library's record stream, beside the devices' states.
GReplayMode GGameFrameHost::GetReplayMode() { return GetDeviceService().replayMode; }
// This layer adds no size or tag to the bytes, so playback has to ask for the same sizes in the
// same order as the recording wrote them.
bool GGameFrameHost::ReplayWrite(const void* data, uint32_t size) { return g_qvDev.RecordWrite(data, size); }
bool GGameFrameHost::ReplayRead(void* data, uint32_t size) { return g_qvDev.RecordRead(data, size); }

// The player's car state and its physics vehicle come with the scenaric and the cars.
bool GGameFrameHost::GetPlayerMatrix(GReplayMatrix& matrix) { return false; }
void GGameFrameHost::SetPlayerPendingTransform(const GReplayMatrix& matrix) {}
// The host passes itself, which puts ReplayWrite and ReplayRead of this same object within the AI
// service's reach for its block.
void GGameFrameHost::ReplayRecordAI() { GetAIService().WriteReplayBlock(*this); }
void GGameFrameHost::ReplayPlayAI() { GetAIService().ReadReplayBlock(*this); }

void GGameFrameHost::SaveStep() {
    // With a save thread the call does nothing, which keeps the frame loop from stepping the same
    // save beside that thread.
    if (!app.HasSaveThread()) {
        app.SaveStep();
    }
}

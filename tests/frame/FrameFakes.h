/*
 * The fakes let the frame code run against scripted answers: a test sets public fields beforehand,
 * and the calls made by the code under test land in counters, vectors or a CallLog. Several
 * services, managers and a mode can share one CallLog, so the order of calls between different
 * objects can be compared as one list. Their entries read as the call followed by the object's
 * name, such as "Update A", while the application's hook writes the bare word "hook". The log and
 * name pointers are held without ownership, so what they point to must outlive the fake.
 */
#pragma once
// Fakes for the frame tests: a frame host that records what the loop asks of it, a small
// application, and services, modes and managers that write their calls into one shared log.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frame/GApplication.h"
#include "frame/GFrameHost.h"
#include "frame/GService.h"
#include "frame/GSTimer.h"
#include "frame/GameMode.h"
#include "frame/MngBase.h"

using CallLog = std::vector<std::string>;

// Query methods answer straight from the public fields, so a test can change an answer between two
// frames and the next call sees it. Apart from onPresent, nothing here calls back into the test.
class FakeHost : public GFrameHost {
public:
    struct Overlay {
        GOverlayScene scene;
        GOverlayQuad quad;
    };

    // The callback gets the count after the increment, so the first present passes 1. It runs
    // before renderState is read for the return value, so a callback that changes renderState
    // alters the answer of this same call. drawFrames counts both kinds of call, which makes
    // drawFrames minus presents the number of frames drawn without presenting.
    int32_t DrawFrame(bool present) override {
        ++drawFrames;
        if (present) {
            ++presents;
            if (onPresent) {
                onPresent(presents);
            }
        }
        return renderState;
    }
    int32_t GetRenderState() override { return renderState; }
    void GetScreenSize(float& width, float& height) override {
        width = 640.0f;
        height = 480.0f;
    }
    void SubmitOverlay(GOverlayScene scene, const GOverlayQuad& quad) override { overlays.push_back({scene, quad}); }
    void PumpMessages() override { ++pumps; }
    bool IsApplicationActive() override { return active; }
    void SetCloseCallback(void (*callback)()) override { closeCallback = callback; }
    int32_t GetLanguage() override { return language; }
    bool IsGeneralMovieLoaded() override { return generalLoaded; }
    // Keeps the label and drops stop. The label becomes a std::string here, so it must not be
    // null.
    void GotoGeneralLabel(const char* label, bool stop) override { labels.push_back(label); }
    void SetGeneralLoadingText(const char* text) override { loadingTexts.push_back(text); }
    // Shares loadingTexts with SetGeneralLoadingText, which keeps the order between literal and
    // database texts. A call with blank false and id 12 stores "<db 12>"; with blank true the id
    // is ignored.
    void LocaliseLoadingText(bool blank, uint32_t textId) override {
        loadingTexts.push_back(blank ? "<blank>" : "<db " + std::to_string(textId) + ">");
    }
    void ShowWaitingMessage(uint32_t textId, float duration) override { waitingMessages.push_back(textId); }
    bool IsWaitingMessageShowing() override { return waitingShowing; }
    // cursorHidden holds the latest state, while cursorCalls also shows repeated calls that change
    // nothing.
    void SetMouseCursorHidden(bool hidden) override {
        cursorHidden = hidden;
        cursorCalls.push_back(hidden);
    }
    void SetLoadingScreen(bool on) override { loadingScreen = on; }
    void SetMasterVolume(float volume) override { volumes.push_back(volume); }
    bool IsPhysicsRemoteDebuggerOn() override { return remoteDebugger; }
    void StepPhysicsOnMainThread(float dt) override { ++physicsSteps; }
    void SwapPhysicsSoundBuffers() override { ++soundSwaps; }
    void WaitPendingFileRequests() override { ++fileWaits; }
    void SetParticlesIdle() override { ++particleIdles; }
    bool IsDatabaseLoaded() override { return databaseLoaded; }
    bool IsAutoSaveDue() override { return autoSaveDue; }
    bool IsProfileStorageReady() override { return storageReady; }
    GReplayMode GetReplayMode() override { return replayMode; }
    bool ReplayWrite(const void* data, uint32_t size) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        replay.insert(replay.end(), bytes, bytes + size);
        return true;
    }
    // Reads are all or nothing: with 10 bytes stored and the cursor at 8, a read of 4 fails
    // because 12 exceeds 10, and neither data nor the cursor changes. ReplayWrite appends without
    // moving the cursor, so a recording can be read back from its start; reading it a second time
    // needs replayCursor set to 0.
    bool ReplayRead(void* data, uint32_t size) override {
        if (replayCursor + size > replay.size()) {
            return false;
        }
        memcpy(data, replay.data() + replayCursor, size);
        replayCursor += size;
        return true;
    }
    // Leaves the caller's matrix untouched when there is no player, so the result must be checked
    // before the matrix is used.
    bool GetPlayerMatrix(GReplayMatrix& matrix) override {
        if (hasPlayer) {
            matrix = playerMatrix;
        }
        return hasPlayer;
    }
    // Keeps the last transform only; pendingTransforms tells a transform that was set from the
    // zeroed initial value.
    void SetPlayerPendingTransform(const GReplayMatrix& matrix) override {
        pendingTransform = matrix;
        ++pendingTransforms;
    }
    void ReplayRecordAI() override { ++aiRecords; }
    void ReplayPlayAI() override { ++aiPlays; }
    void SaveStep() override { ++saveSteps; }

    int32_t renderState = kRenderStateReady;
    bool active = true;
    int32_t language = 1;
    bool generalLoaded = false;
    bool waitingShowing = false;
    bool remoteDebugger = false;
    bool databaseLoaded = false;
    bool autoSaveDue = false;
    bool storageReady = false;
    GReplayMode replayMode = GREPLAY_OFF;
    bool hasPlayer = false;
    GReplayMatrix playerMatrix{};
    std::function<void(int presents)> onPresent;

    int drawFrames = 0;
    int presents = 0;
    int pumps = 0;
    int physicsSteps = 0;
    int soundSwaps = 0;
    int fileWaits = 0;
    int particleIdles = 0;
    int saveSteps = 0;
    int aiRecords = 0;
    int aiPlays = 0;
    int pendingTransforms = 0;
    bool cursorHidden = false;
    std::vector<bool> cursorCalls;  // every SetMouseCursorHidden, in order
    bool loadingScreen = false;
    void (*closeCallback)() = nullptr;
    std::vector<Overlay> overlays;
    std::vector<float> volumes;
    std::vector<std::string> labels;
    std::vector<std::string> loadingTexts;
    std::vector<uint32_t> waitingMessages;
    std::vector<uint8_t> replay;
    size_t replayCursor = 0;
    GReplayMatrix pendingTransform{};
};

class TestApplication : public GApplication {
public:
    // Members are constructed before this body runs, so the base receives a timer that is already
    // built. Passing it through the base constructor would come too early.
    explicit TestApplication(GFrameHost* frameHost = nullptr) : GApplication(GApplicationDesc{}) {
        SetHost(frameHost);
        SetFrameTimer(&timer);
    }
    bool InitGame() override { return initGameResult; }
    void FrameHook() override {
        ++frameHooks;
        if (log) {
            log->push_back("hook");
        }
    }

    GSTimer timer;
    bool initGameResult = true;
    int frameHooks = 0;
    CallLog* log = nullptr;
};

class LoggedService : public GService {
public:
    LoggedService(const char* serviceName, CallLog* callLog, bool initResult = true)
        : name(serviceName), log(callLog), initOk(initResult) {}
    const char* GetName() override { return name; }
    // The base Init runs first and its result is ignored; initOk alone decides the answer. The
    // entry is logged even for a scripted failure, so a test can see the attempt.
    bool Init(GApplication* app) override {
        GService::Init(app);
        Record("Init");
        return initOk;
    }
    void Start() override { Record("Start"); }
    void Update(float dt, float t) override {
        lastDt = dt;
        Record("Update");
    }
    void Draw() override { Record("Draw"); }
    void Stop() override { Record("Stop"); }
    void Term() override {
        GService::Term();
        Record("Term");
    }

    // Starts negative so that a service not yet updated differs from one updated with a step of 0.
    float lastDt = -1.0f;

private:
    // A null log switches recording off, which suits tests that need a service but not its calls.
    void Record(const char* what) {
        if (log) {
            log->push_back(std::string(what) + " " + name);
        }
    }
    const char* name;
    CallLog* log;
    bool initOk;
};

// Unlike LoggedService, this needs a real log, because Record writes through the pointer
// unchecked.
class LoggedManager : public MngBase {
public:
    LoggedManager(const char* managerName, CallLog* callLog) : name(managerName), log(callLog) {}
    const char* GetName() override { return name; }
    void Update(float, float) override { Record("Update"); }
    void Init() override { Record("Init"); }
    // Logs the call but leaves the answer to the base class, so the fake does not alter how
    // loading proceeds.
    int32_t LoadStep() override {
        Record("LoadStep");
        return MngBase::LoadStep();
    }
    void Enter() override { Record("Enter"); }
    void Draw() override { Record("Draw"); }
    void Leave() override { Record("Leave"); }
    void Exit() override { Record("Exit"); }

private:
    void Record(const char* what) { log->push_back(std::string(what) + " " + name); }
    const char* name;
    CallLog* log;
};

// A mode whose LoadStep answers from a script and that quits after a number of updates.
class LoggedMode : public GameMode {
public:
    explicit LoggedMode(CallLog* callLog) : log(callLog) {}
    int32_t LoadStep() override {
        log->push_back("LoadStep mode");
        // Hands out the scripted answers in order, then kLoadStepDone for any further call. An
        // empty script therefore finishes loading on the first step.
        return loadIndex < loadAnswers.size() ? loadAnswers[loadIndex++] : kLoadStepDone;
    }
    void Enter() override { log->push_back("Enter mode"); }
    void Update(float, float) override {
        ++updates;
        log->push_back("Update mode");
        // The callback runs before the quit test, so it can set quitAfter and have it apply to
        // this same update. With quitAfter 3 the third update asks to quit, and so does any later
        // one; 0 means the mode does not ask by itself.
        if (onUpdate) {
            onUpdate(*this, updates);
        }
        if (quitAfter > 0 && updates >= quitAfter) {
            RequestQuit();
        }
    }
    void Draw() override { log->push_back("Draw mode"); }
    void Leave() override { log->push_back("Leave mode"); }
    void Exit() override { log->push_back("Exit mode"); }

    std::vector<int32_t> loadAnswers;
    size_t loadIndex = 0;
    int updates = 0;
    int quitAfter = 0;
    std::function<void(LoggedMode&, int)> onUpdate;

private:
    CallLog* log;
};

// Compares whole entries, so "Update M1" does not count "Update M10".
inline int CountOf(const CallLog& log, const std::string& entry) {
    int n = 0;
    for (const std::string& e : log) {
        n += e == entry ? 1 : 0;
    }
    return n;
}

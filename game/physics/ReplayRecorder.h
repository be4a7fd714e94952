#pragma once
// The instant replay: the last stretch of driving recorded inside the physics step and played back on
// request, at normal speed or slowed down, with its own cameras and a small display of gear and speed.
// One memory block holds three rings of per-car records, each at its own period: full vehicle states
// (rare), packed poses with velocities, and control records (most often). Record, PreStep and the
// vehicles' membership and pose steps run in the physics step under "PhysicsLock"; the menu commands
// and the display run on the main thread under the same lock.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "qvMath/qvMathTypes.h"

class GServicePhysics;
class qvPhysVehicle;

// Recorder states.
constexpr int32_t kReplayStateOff = 0;
constexpr int32_t kReplayStateRecording = 1;
constexpr int32_t kReplayStateStartPlayback = 2;
constexpr int32_t kReplayStateWaitingForWorld = 3;
constexpr int32_t kReplayStateStop = 4;
constexpr int32_t kReplayStatePlayingBack = 5;

constexpr int32_t kReplayPoseSize = 65;
constexpr int32_t kReplayControlSize = 9;
constexpr int32_t kReplayFullStateSize = 700;  // the largest record: four wheels, three axles
constexpr int32_t kReplaySlowLimit = 8;
constexpr int32_t kReplaySubStepLimit = 2;
constexpr int32_t kReplayRequestCapacity = 8;
// View requests.
constexpr int32_t kReplayViewPlayed = 1;    // first frame played, or playback stopped
constexpr int32_t kReplayViewGame = 2;      // back to the game view
constexpr int32_t kReplayViewReplay = 3;    // switch to the replay view
constexpr int32_t kReplayViewNone = 4;      // what an empty queue answers
// The fade manager's flag bits the display uses.
constexpr uint32_t kFadeRunning = 1u << 0;
constexpr uint32_t kFadeToReplay = 1u << 2;
constexpr uint32_t kFadeReplayEntered = 1u << 3;
constexpr float kReplayFadeDuration = 0.5f;

// The neighbours of the replay that this build has no service for: the replay display's movie, the
// audio mixer, the screen-fade manager, the cameras, the tyre skids and the cut-scenes. Each call is
// kept in `calls` (the newest last, at most kCallLog) so that the running game and its tests see what
// the recorder asked; the state the recorder reads back is kept here too.
class ReplayPeers {
public:
    static constexpr size_t kCallLog = 256;
    virtual ~ReplayPeers() = default;

    virtual void SetHudVariable(const char* path, const char* text);
    virtual void GotoHudLabel(const char* label, const char* target);
    virtual void SelectAudioMix(const char* name);
    virtual void NextReplayCamera();
    virtual void SetReplayCamera(bool on);
    virtual void ResetTyreSkids();
    virtual void MissionPlaybackStarts();
    virtual void StopCinematic();
    virtual void FollowPlayerCar();
    virtual void ResetCameraReplayFields();
    // Once a frame before the display looks at the fade: a running fade may end.
    virtual void UpdateFade();
    // The world area under the camera is loaded.
    virtual bool CameraAreaLoaded() { return true; }
    // The player's speed unit option: true for miles per hour.
    virtual bool SpeedInMph() { return false; }
    // The current game mode's id; -1 without a mode.
    virtual int32_t GameModeId() { return -1; }
    // The frame's name of the current replay camera ("auto" when none is chosen).
    virtual const char* ReplayCameraFrame() { return "auto"; }

    float soundLevel = 1.0f;
    float savedSoundLevel = 1.0f;
    uint32_t fadeFlags = 0;
    float fadeDuration = 0.0f;
    float fadeTime = 0.0f;
    uint8_t fadeReplayView = 0;
    int32_t cameraMode = 0;
    uint8_t cameraResetRequest = 0;
    std::deque<std::string> calls;

protected:
    void Note(std::string call);
};

class ReplayRecorder {
public:
    ReplayRecorder() { Construct(); }
    ~ReplayRecorder() { Term(); }
    ReplayRecorder(const ReplayRecorder&) = delete;
    ReplayRecorder& operator=(const ReplayRecorder&) = delete;

    void Construct();
    // The record sizes and periods from the recording configuration, the block of `bytes`, a reset.
    // False (logged) when the periods are not positive or the block cannot be had.
    bool Init(GServicePhysics* service, uint32_t bytes);
    void Term();
    // Every field back to its state before recording, the block cleared.
    void Reset();
    // Lays the block out for `cars` recorded cars; 0 cars gives capacity 0.
    void Configure(int32_t cars);
    // Reset without clearing the block (a new block is zeroed already, a freed one needs nothing).
    void ResetState();

    // ---- the physics step ----
    bool PreStep(bool hold);
    void Record(bool doStep);
    // The vehicle's membership step while playing back; false ends the vehicle's pass.
    bool MembershipStep(qvPhysVehicle& vehicle);
    bool TakesPart(const qvPhysVehicle& vehicle) const;
    void PoseStep(qvPhysVehicle& vehicle);
    // The physics debug page's "REPLAY MODE": when not 0, the pose mode every vehicle takes while
    // playing back. Written under "PhysicsLock", which the step holds.
    int32_t poseModeOverride = 0;
    void AdvanceSlowMotion() { StepSlowMotion(); }
    int32_t SlowMotionDivisor() const { return slowDivisor; }
    int32_t SubStepCount() const { return subSteps; }
    bool IsPlayingBack() const { return state == kReplayStatePlayingBack; }
    bool IsWaitingOrPlaying() const { return state == kReplayStateWaitingForWorld || IsPlayingBack(); }

    // ---- main thread, under "PhysicsLock" ----
    // A four-character command read as a big-endian number; false for one it does not know.
    bool HandleMenuCommand(uint32_t command);
    static uint32_t CommandCode(const char (&text)[5]) {
        return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24 |
               static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(text[3]));
    }
    void UpdateDisplay();

    // ---- view requests ----
    void PushRequest(int32_t value);
    int32_t GetOldestRequest() const;
    bool HasRequest(int32_t value) const;
    int32_t PopRequest();
    int32_t RequestCount() const { return requestTop + 1; }

    // ---- small operations ----
    void RequestStop() { stopRequest = 1; }
    void NormalSpeed() { slowDivisor = slowReload = 1; }
    void StartRecording() { state = kReplayStateRecording; }
    void StartPlayback() {
        state = kReplayStateStartPlayback;
        paused = 0;
    }
    int32_t GetState() const { return state; }
    void SetState(int32_t value) { state = value; }
    bool IsWaiting() const { return state == kReplayStateWaitingForWorld; }
    bool IsStarting() const { return state == kReplayStateStartPlayback; }
    bool IsPlaying() const { return state == kReplayStatePlayingBack; }
    bool IsRecording() const { return state >= kReplayStateRecording && state <= kReplayStateStop; }
    bool AtOldest() const { return cursor == oldest; }
    bool AtNext() const { return cursor == next; }
    bool InRecordedRange() const;
    void JumpToLastPose() { cursor = lastPoseFrame; }
    void Slower();
    void Faster();
    bool MayAdvance() const;
    void StepSlowMotion();
    float ScaledStep(float dt) const { return slowDivisor >= 2 ? dt / static_cast<float>(slowDivisor) : dt; }
    static void PackVector(const qvMathVec& v, uint8_t out[6]);
    static qvMathVec UnpackVector(const uint8_t in[6]);
    // The pose record of a world matrix, velocities and membership byte, and back.
    static void PackPose(uint8_t out[kReplayPoseSize], const qvMathMatrix& world, const qvMathVec& linear,
                         const qvMathVec& angular, uint8_t membership);
    static void UnpackPose(const uint8_t in[kReplayPoseSize], qvMathMatrix& world, qvMathVec& linear,
                           qvMathVec& angular, uint8_t& membership);

    // Where a record of a kind lies for the k-th recorded car at frame f; null outside the layout.
    uint8_t* ControlRecord(int32_t frame, int32_t k) const;
    uint8_t* PoseRecord(int32_t frame, int32_t k) const;
    uint8_t* FullStateRecord(int32_t frame, int32_t k) const;

    // Fields (the recorder's own).
    uint32_t bufferBytes = 0;
    uint8_t* buffer = nullptr;
    uint8_t* controlRecords = nullptr;
    uint8_t* poseRecords = nullptr;
    uint8_t* fullStateRecords = nullptr;
    uint32_t controlAreaBytes = 0;
    uint32_t poseAreaBytes = 0;
    uint32_t fullStateAreaBytes = 0;
    int32_t fullStateSize = kReplayFullStateSize;
    int32_t poseSize = kReplayPoseSize;
    int32_t controlSize = kReplayControlSize;
    int32_t controlPeriod = 0;
    int32_t posePeriod = 0;
    int32_t fullStatePeriod = 0;
    int32_t fullStateCount = 0;
    int32_t poseCount = 0;
    int32_t controlCount = 0;
    int32_t carCount = 0;
    int32_t capacity = 0;
    int32_t cursor = 0;
    uint32_t framesRecorded = 0;
    int32_t oldest = 0;
    int32_t next = 0;
    int32_t lastPoseFrame = 0;
    int32_t lastFullStateFrame = 0;
    int32_t lastControlFrame = 0;
    int32_t state = kReplayStateOff;
    int32_t slowReload = 1;
    std::atomic<int32_t> slowDivisor{1};  // the audio service reads it on the main thread (slow motion)
    int32_t slowCountdown = 0;
    int32_t subSteps = 1;
    int32_t savedCameraMode = 0;
    int32_t slowLimit = kReplaySlowLimit;
    int32_t subStepLimit = kReplaySubStepLimit;
    uint8_t playing = 0;
    uint8_t stopAtEnd = 0;
    uint8_t paused = 0;
    uint8_t stopRequest = 0;
    uint8_t enabled = 0;
    uint8_t replayRequested = 0;
    uint8_t startPending = 0;
    uint8_t exitPending = 0;
    uint8_t cameraResetPending = 0;
    uint8_t cameraReplayLatch = 0;  // the display enters the replay view
    uint32_t afterReplay = 0;
    void* hudMovie = nullptr;
    float blendPercent = -1.0f;  // read at the first played pose record, kept for the run
    int32_t requests[kReplayRequestCapacity] = {};
    int32_t requestTop = -1;
    uint8_t requestActive = 0;  // the display is carrying out the oldest request

    GServicePhysics* service = nullptr;
    ReplayPeers defaultPeers;
    ReplayPeers* peers = &defaultPeers;
    // The vehicle the display follows (its gear and speed); the player's car when null.
    qvPhysVehicle* followed = nullptr;

private:
    bool ValidPeriods() const;
    // The recorded cars in slot order; calls fn(vehicle, k) for k < carCount.
    template <typename Fn>
    void ForEachRecorded(Fn fn);
    void MarkMembership();
    void BeginPlayback();
    void Restart();
    void PlayFrame();
    void LoadPoses(qvPhysVehicle& vehicle, int32_t k);
    void Leave();
    void RestoreSoundLevel();
    void SendCameraIcon();
    void ShowHud();
    qvPhysVehicle* PlayerVehicle() const;
    bool PlayerGroundLoaded() const;
    void StartRequest(int32_t request);
    void FinishRequest(int32_t request);
};

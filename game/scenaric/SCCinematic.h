#pragma once
// A cut-scene of a scenaric bank as the game modes drive it: found by name in its bank, played from a
// frame with a listener that hears of its start and end, skipped or stopped, and handed the camera.
// The cut-scene player is not built yet: no bank decodes its cut-scenes, so one exists only where code
// registers it with its bank, and playing it only moves the state below.

#include <cstdint>

constexpr int32_t kCinematicNameSize = 32;
constexpr uint32_t kCinematicFlagHoldCamera = 0x10;  // the interiors clear it on their intro and loop

// Events a cut-scene tells its listener.
constexpr int32_t kCinematicEventFinished = 3;
constexpr int32_t kCinematicEventStarted = 5;
constexpr int32_t kCinematicEventAboutToEnd = 6;

class MngActor;
class SCCinematic;
class qvMemHeap;

class SCCinematicListener {
public:
    virtual ~SCCinematicListener() = default;
    virtual void OnCinematicEvent(int32_t event, SCCinematic* cinematic) = 0;
};

class SCCinematic {
public:
    explicit SCCinematic(const char* cinematicName);

    // Plays from the frame; the listener hears that it started.
    void PlayFrom(int32_t frame);
    // Stops it; finishing it tells the listener that it ended.
    void Stop(bool finish);
    // The cut-scene drives the camera, then hands it to the follow-up (may be null). Answers 1.
    int32_t StartCameraControl(SCCinematic* next);

    bool IsPlaying() const { return playing; }
    // Neither playing nor hidden: a mode may start it.
    bool IsAvailable() const { return !playing && !hidden; }

    char name[kCinematicNameSize] = {};
    uint32_t flags = kCinematicFlagHoldCamera;
    bool playing = false;
    bool hidden = false;
    bool loop = false;  // plays again from its start when it ends
    bool skippable = true;
    bool skipped = false;
    bool resourcesLoaded = false;
    bool cameraControlled = false;
    float fadeTime = 0.0f;       // milliseconds of the fade around it
    float elapsed = 0.0f;        // seconds since it started
    float skipThreshold = 0.0f;  // seconds before a skip takes
    int32_t startFrame = 0;
    SCCinematicListener* listener = nullptr;
    SCCinematic* followUp = nullptr;
    qvMemHeap* allocator = nullptr;  // where it makes its actors (null: the default heap)
    MngActor* owner = nullptr;       // the manager its actors join (null: none given)
};

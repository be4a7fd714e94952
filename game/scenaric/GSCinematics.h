#pragma once
// "Service : Cinematics": the game-wide side of cut-scenes. It owns the memory that cinematic voices,
// sounds and the cinematic player load into, holds the cinematic music and voice sound clients while
// it is initialised, runs the cinematics manager's update while one exists, and answers, under its
// lock, whether a cinematic is playing.

#include <cstdint>

#include "frame/GService.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysMutex.h"

struct MusicEmitterClient;

class GSCinematics : public GService {
public:
    // The heaps have no arena and the lock no name; their own destructors end them.
    GSCinematics() = default;

    const char* GetName() override { return "Service : Cinematics"; }
    // Starts the voice emitters, clears the sound emitters' loads, takes the music client; true.
    bool Init(GApplication* app) override;
    void Update(float dt, float t) override;  // the cinematics manager's update, when one exists
    // Gives the music client back, then the voice emitters give theirs.
    void Term() override;

    // False without a cinematics manager, else the manager's playing query; under the service's lock.
    bool IsCinematicPlaying(int32_t mode, bool pendingRequired, bool alternateActivity);

    qvMemHeap voiceHeap;   // the cinematic voices' file loads
    qvMemHeap soundHeap;   // the cinematic sounds' file loads
    qvMemHeap playerHeap;  // the cinematic player's buffers
    qvSysMutex lock;
    bool musicEnabled = false;  // set by Init and never cleared here
};

// The client cinematic music plays through; null while the service is not initialised.
extern MusicEmitterClient* g_cinematicMusicClient;

GSCinematics& GetCinematicsService();

#pragma once
// The cinematic voice and sound emitters' shared state: the load records of their asynchronous file
// loads and the voice pipeline the voices play through. The Cinematics service starts and stops them.
// Placeholder: no cinematic voice or sound is loaded yet; the records stay clear.

#include <cstdint>

class qvAudioStereoPipeline;

constexpr int32_t kCinematicVoiceLoads = 20;  // voice files loading at once
constexpr int32_t kCinematicSoundLoads = 16;  // sound files loading at once

// One asynchronous load: three words.
struct CCinematicLoadRecord {
    uint32_t words[3] = {};
};

struct CCinematicVoiceEmitters {
    // Takes the stereo pipeline of "ClientCinematicVoice" from the audio service, clears the loads.
    static void Start();
    // Gives the voice pipeline back and clears the global.
    static void Stop();
    static CCinematicLoadRecord loads[kCinematicVoiceLoads];
};

struct CCinematicSoundEmitters {
    static void ClearLoads();
    static CCinematicLoadRecord loads[kCinematicSoundLoads];
};

// The pipeline cinematic voices play through; null while the Cinematics service is not initialised
// (or without the sound client).
extern qvAudioStereoPipeline* g_cinematicVoicePipeline;

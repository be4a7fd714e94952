#pragma once
// The cinematic sound emitters' shared state: the load records of their asynchronous file loads. The
// Cinematics service clears them at its start.
// Placeholder: no cinematic sound file is loaded yet; the records stay clear.

#include <cstdint>

constexpr int32_t kCinematicSoundLoads = 16;  // sound files loading at once

// One asynchronous load: three words.
struct CCinematicLoadRecord {
    uint32_t words[3] = {};
};

struct CCinematicSoundEmitters {
    static void ClearLoads();
    static CCinematicLoadRecord loads[kCinematicSoundLoads];
};

#pragma once
// The GPS voice: the prompts of the minimap's GPS by sample index (0 the wrong way, 1 to 4 the turns,
// 5 to 14 the distance call-outs, 16 a new objective). No voice bank is loaded yet: the requests are
// recorded (the last 32 and their count) and nothing is heard.

#include <cstdint>

constexpr int32_t kGpsVoiceHistory = 32;

class GPSVoice {
public:
    static void PlaySoundA(int32_t sample);
    // The requests since the last reset, and the n-th of the last ones (0 the oldest kept); -1 past them.
    static int32_t RequestCount();
    static int32_t Request(int32_t n);
    static void Reset();
};

/*
 * Keeps GPS voice requests in a ring indexed by the running count.
 */
#include "audio/GPSVoice.h"

namespace {

int32_t g_history[kGpsVoiceHistory] = {};
int32_t g_count = 0;

}  // namespace

void GPSVoice::PlaySoundA(int32_t sample) {
    g_history[g_count % kGpsVoiceHistory] = sample;
    ++g_count;
}

int32_t GPSVoice::RequestCount() { return g_count; }

int32_t GPSVoice::Request(int32_t n) {
    const int32_t kept = g_count < kGpsVoiceHistory ? g_count : kGpsVoiceHistory;
    if (n < 0 || n >= kept) {
        return -1;
    }
    // After 40 requests, n = 0 reads slot 8, the oldest kept.
    return g_history[(g_count - kept + n) % kGpsVoiceHistory];
}

void GPSVoice::Reset() { g_count = 0; }

#pragma once
// A synthesiser of test and sample sounds: tones, harmonic stacks, filtered noise and envelopes, as
// floats on the 16-bit scale, then rounded into a wave's samples.

#include <cstdint>
#include <vector>

#include "soundwriter/SoundWriter.h"

struct SoundHarmonic {
    double ratio = 1.0;      // of the fundamental
    double amplitude = 1.0;  // of the stack's amplitude
};

std::vector<double> SoundTone(double frequency, double seconds, double amplitude, int32_t rate);
std::vector<double> SoundHarmonics(double frequency, const std::vector<SoundHarmonic>& partials, double seconds,
                                   double amplitude, int32_t rate);
// White noise through a one-pole low-pass at cutoff Hz; the same seed gives the same noise.
std::vector<double> SoundNoise(double cutoff, double seconds, double amplitude, int32_t rate, uint32_t seed);
// Linear attack and release, in seconds, applied in place.
void SoundEnvelope(std::vector<double>& signal, double attack, double release, int32_t rate);
// One channel, or the same signal on every channel, rounded and clamped to 16 bits.
SoundWave SoundMakeWave(const std::vector<double>& signal, int32_t channels, int32_t rate);

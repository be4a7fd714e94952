/*
 * Generates signals as doubles, shapes them in place and finally rounds them to 16-bit samples.
 * Amplitudes are in sample units, so 32767 is full scale, and nothing is clamped before
 * SoundMakeWave; sums may exceed the range until then.
 */
#include "soundwriter/SoundSynth.h"

#include <cmath>

std::vector<double> SoundTone(double frequency, double seconds, double amplitude, int32_t rate) {
    return SoundHarmonics(frequency, {SoundHarmonic{}}, seconds, amplitude, rate);
}

std::vector<double> SoundHarmonics(double frequency, const std::vector<SoundHarmonic>& partials, double seconds,
                                   double amplitude, int32_t rate) {
    const size_t frames = static_cast<size_t>(std::llround(seconds * rate));
    std::vector<double> out(frames, 0.0);
    for (const SoundHarmonic& partial : partials) {
        // The phase advance per frame in radians. Multiplying it by k, instead of adding it up,
        // keeps rounding errors from building up over a long signal.
        const double step = 2.0 * M_PI * frequency * partial.ratio / rate;
        for (size_t k = 0; k < frames; ++k) {
            out[k] += amplitude * partial.amplitude * std::sin(step * static_cast<double>(k));
        }
    }
    return out;
}

std::vector<double> SoundNoise(double cutoff, double seconds, double amplitude, int32_t rate, uint32_t seed) {
    const size_t frames = static_cast<size_t>(std::llround(seconds * rate));
    std::vector<double> out(frames);
    // The filter's feedback factor: a higher cutoff brings it closer to 0 and lets more of the
    // noise through, while a cutoff of 0 gives 1 and silence.
    const double a = std::exp(-2.0 * M_PI * cutoff / rate);
    double state = 0.0;
    uint32_t x = seed ? seed : 1u;
    for (size_t k = 0; k < frames; ++k) {
        x = x * 1664525u + 1013904223u;
        // Takes the upper 24 bits, since the low bits of such a generator repeat quickly, and maps
        // them to -1 up to just below 1.
        const double white = (static_cast<double>(x >> 8) / 8388608.0) - 1.0;
        state = (1.0 - a) * white + a * state;
        out[k] = amplitude * state;
    }
    return out;
}

void SoundEnvelope(std::vector<double>& signal, double attack, double release, int32_t rate) {
    const double attackFrames = attack * rate;
    const double releaseFrames = release * rate;
    const double n = static_cast<double>(signal.size());
    for (size_t k = 0; k < signal.size(); ++k) {
        const double t = static_cast<double>(k);
        double gain = 1.0;
        if (attackFrames > 0.0 && t < attackFrames) {
            gain = t / attackFrames;
        }
        // With 10 frames and a release of 4, frames 7, 8 and 9 get 0.75, 0.5 and 0.25, so the last
        // frame is not quite silent. Where attack and release overlap, the smaller gain wins.
        if (releaseFrames > 0.0 && n - t < releaseFrames) {
            gain = std::fmin(gain, (n - t) / releaseFrames);
        }
        signal[k] *= gain;
    }
}

SoundWave SoundMakeWave(const std::vector<double>& signal, int32_t channels, int32_t rate) {
    SoundWave wave;
    wave.channels = channels;
    wave.sampleRate = rate;
    for (double s : signal) {
        const double rounded = std::round(s);
        // The clamp comes before the cast because converting an out-of-range double to an integer
        // is undefined.
        const int16_t sample = static_cast<int16_t>(rounded > 32767.0 ? 32767 : (rounded < -32768.0 ? -32768 : rounded));
        for (int32_t c = 0; c < channels; ++c) {
            wave.samples.push_back(sample);
        }
    }
    return wave;
}

#pragma once
// What a mixing pass is measured against: the same number of voices at their steps, linearly
// interpolated from 16-bit samples and added into five channels, written plainly; and the 5.1 root a
// bench's graph mixes into, which hands each pass its block.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "qvAudio/qvAudioNode.h"

constexpr int32_t kBenchMixFrames = 1024;
constexpr int32_t kBenchMixChannels = 6;  // 5.1
constexpr double kBenchMixBlockSeconds = static_cast<double>(kBenchMixFrames) / 48000.0;

class BenchMixRoot : public qvAudioNode {
public:
    BenchMixRoot()
        : qvAudioNode(kBenchMixChannels, kBenchMixChannels),
          samples(static_cast<size_t>(kBenchMixChannels) * kBenchMixFrames) {}
    bool Prepare(qvAudioProcessContext& context) override {
        context.output = samples.data();
        context.frameCount = kBenchMixFrames;
        memset(samples.data(), 0, sizeof(float) * samples.size());
        return true;
    }
    std::vector<float> samples;
};

class PlainMix {
public:
    // A looping voice over frames (at least two) read at step frames a frame.
    void Add(const std::vector<int16_t>* frames, double step) { voices.push_back({frames, 0.0, step}); }
    size_t Count() const { return voices.size(); }
    void Pass() {
        for (Voice& voice : voices) {
            const std::vector<int16_t>& s = *voice.frames;
            const double length = static_cast<double>(s.size() - 1);
            float* out = accumulation.data() + (&voice - voices.data()) % 5 * kBenchMixFrames;
            for (int32_t k = 0; k < kBenchMixFrames; ++k) {
                const int32_t m = static_cast<int32_t>(voice.position);
                const float fraction = static_cast<float>(voice.position - m);
                out[k] += (static_cast<float>(s[m + 1] - s[m]) * fraction + s[m]) * 0.7f;
                voice.position += voice.step;
                if (voice.position >= length) {
                    voice.position -= length;
                }
            }
        }
        benchmark::DoNotOptimize(accumulation.data());
    }

private:
    struct Voice {
        const std::vector<int16_t>* frames;
        double position;
        double step;
    };
    std::vector<Voice> voices;
    std::vector<float> accumulation = std::vector<float>(5 * kBenchMixFrames);
};

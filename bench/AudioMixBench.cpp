// One mixing pass of 1024 frames in 5.1: 64 looping emitters of a spatial pipeline (22050, 44100 and
// 48000 Hz samples at varied pitch, spread around the listener so the grouping fills its 16 clusters)
// and 8 mono sources, against a plain linear-interpolating accumulation of the same samples at the same
// steps written here. Goals: the pass within 5% of the 21.3 ms it produces, within 1.5 times the plain
// accumulation, and no allocation on the mixing path.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "AllocationCounter.h"
#include "BenchPair.h"
#include "PlainMix.h"
#include "qvAudio/qvAudioAdapter.h"
#include "qvAudio/qvAudioBufferNode.h"
#include "qvAudio/qvAudioDecoder.h"
#include "qvAudio/qvAudioEngine.h"
#include "qvAudio/qvAudioHeap.h"
#include "qvAudio/qvAudioMonoPipeline.h"
#include "qvAudio/qvAudioSpatialPipeline.h"
#include "soundwriter/SampleEntryWriter.h"
#include "soundwriter/SoundSynth.h"

namespace {

constexpr int32_t kChannels = kBenchMixChannels;
constexpr int32_t kEmitters = 64;
constexpr int32_t kMonoSources = 8;
constexpr int32_t kRates[3] = {22050, 44100, 48000};

// A sound of one rate: its samples and its entry.
struct Sample {
    int32_t rate = 0;
    std::vector<int16_t> frames;
    std::vector<uint8_t> entry;
};

float PitchOf(int32_t i) { return 0.8f + 0.5f * static_cast<float>(i % 11) / 10.0f; }

class MixScene {
public:
    MixScene() : memory(16u << 20) {
        qvAudioHeapInit(memory.data(), memory.size());
        registry.RegisterStandard();
        qvAudioGetSourceServices().registry = &registry;
        qvAudioGetSourceServices().clock = [] { return 0.0f; };
        for (int32_t r = 0; r < 3; ++r) {
            Sample& sample = samples[r];
            sample.rate = kRates[r];
            const std::vector<double> tone = SoundHarmonics(110.0 * (r + 2), {{1.0, 1.0}, {3.0, 0.3}}, 2.0, 8000.0, sample.rate);
            const SoundWave wave = SoundMakeWave(tone, 1, sample.rate);
            sample.frames = wave.samples;
            std::string error;
            SoundWriteSampleEntry(SoundWriteWavePCM(wave), true, &sample.entry, &error);
        }
        spatial = qvAudioNew<qvAudioSpatialPipeline>();
        spatialBuffer = qvAudioNew<qvAudioBufferNode>(5);
        adapter = qvAudioNew<qvAudioAdapter>(5, kChannels);
        mono = qvAudioNew<qvAudioMonoPipeline>(&root);
        adapter->SetStandardGains();
        qvAudioNode::AddInput(spatialBuffer, spatial->GetOutputNode());
        qvAudioNode::AddInput(adapter, spatialBuffer);
        qvAudioNode::AddInput(&root, adapter);
        qvAudioNode::AddInput(&root, mono->GetOutputNode());
        for (int32_t i = 0; i < kEmitters; ++i) {
            qvAudioEmitter* emitter = spatial->CreateEmitter();
            Start(emitter, i);
            const float angle = 6.2831853f * static_cast<float>(i) / kEmitters;
            const float distance = 5.0f + static_cast<float>((i * 7) % 40);
            emitter->SetPosition({distance * std::sin(angle), 0.0f, distance * std::cos(angle), 0.0f}, true);
            emitter->SetPitch(PitchOf(i));
        }
        for (int32_t i = 0; i < kMonoSources; ++i) {
            qvAudioSource* source = mono->CreateSource();
            Start(source, kEmitters + i);
            source->pitch = PitchOf(kEmitters + i);
        }
    }
    void Start(qvAudioSource* source, int32_t i) {
        Sample& sample = samples[i % 3];
        source->SetSample(sample.entry.data(), sample.entry.size());
        source->SetLooped(true);
        source->Play(0.0f);
        plain.Add(&sample.frames, static_cast<double>(sample.rate) / 48000.0 * PitchOf(i));
    }
    void Pass() {
        qvSysMutexLock hold(qvAudioGetEngine().GetGraphLock());
        qvAudioProcessContext context;
        qvAudioNode::ProcessNode(&root, context);
        benchmark::DoNotOptimize(root.samples.data());
    }
    // The same samples at the same steps, interpolated and added into one channel each.
    void PlainPass() { plain.Pass(); }
    int32_t ClustersInUse() const { return spatial->GetClustersInUse(); }

private:
    std::vector<uint8_t> memory;
    qvAudioDecoderRegistry registry;
    Sample samples[3];
    BenchMixRoot root;
    qvAudioSpatialPipeline* spatial = nullptr;
    qvAudioBufferNode* spatialBuffer = nullptr;
    qvAudioAdapter* adapter = nullptr;
    qvAudioMonoPipeline* mono = nullptr;
    PlainMix plain;
};

MixScene& Scene() {
    static MixScene scene;
    return scene;
}

void BM_MixPassVersusPlainAccumulation(benchmark::State& state) {
    MixScene& scene = Scene();
    for (int32_t i = 0; i < 8; ++i) {
        scene.Pass();  // the decoders fill their first blocks
    }
    const uint64_t before = BenchAllocationCount();
    for (int32_t i = 0; i < 16; ++i) {
        scene.Pass();
    }
    const uint64_t allocations = BenchAllocationCount() - before;
    bench::MeasurePair(state, "mix", [&] { scene.Pass(); }, "plain", [&] { scene.PlainPass(); });
    state.counters["block_pct"] = state.counters["mix_us"] * 1e-6 / kBenchMixBlockSeconds * 100.0;
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["clusters"] = scene.ClustersInUse();
}

}  // namespace

BENCHMARK(BM_MixPassVersusPlainAccumulation)->UseManualTime()->Iterations(400)->Unit(benchmark::kMicrosecond);

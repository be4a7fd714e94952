// The vehicle sound models of 32 cars of 8 models, every channel of each model configured with four
// instances and two curves, updated as the car-state update drives them each frame (the inputs' events,
// then the model from the listener's place; the first car tracked). Goals: at most 5 % of a 16.6 ms
// frame, and no allocation once the emitters exist. Then one mixing pass of 1024 frames in 5.1 of the
// emitters those cars play, through the spatial chain, against a plain linear-interpolating
// accumulation of as many voices at their pitches: at most 3 times as long.

#include <benchmark/benchmark.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "BenchPair.h"
#include "FrameBudget.h"
#include "PlainMix.h"
#include "audio/GSVehicleSoundModel.h"
#include "audio/VehicleSoundInstance.h"
#include "qvAudio/qvAudioAdapter.h"
#include "qvAudio/qvAudioBufferNode.h"
#include "qvAudio/qvAudioDecoder.h"
#include "qvAudio/qvAudioEmitter.h"
#include "qvAudio/qvAudioEngine.h"
#include "qvAudio/qvAudioHeap.h"
#include "qvAudio/qvAudioSpatialPipeline.h"
#include "qvFile/qvBank.h"
#include "soundwriter/SoundSynth.h"
#include "soundwriter/VehicleSoundBankWriter.h"

namespace {

constexpr int32_t kCars = 32;
constexpr int32_t kModels = 8;

// A model's bank: one looped sample, every channel on it with four instances, a pitch curve on the
// engine speed and a volume curve on the road speed.
std::string ModelText(int32_t model) {
    std::string text = "sample Loop tone " + std::to_string(200 + 40 * model) + " 0.1 loop\n";
    for (int32_t c = 0; c < kVsChannelCount; ++c) {
        text += "channel " + std::to_string(c) + " 0 car 1 0 0 0.8 5 300 Channel" + std::to_string(c) + "\n";
        text += "at 1 0 1\nat -1 0 1\nat 1 0 -1\nat -1 0 -1\n";
        text += "link pitch 0,0,0,0 0,0.5 1000,1 7000,4\n";
        text += "link volume 1,1,1,1 0,0.5 200,1\n";
    }
    return text;
}

// The 32 cars, their banks and the pipeline their emitters play in, under the spatial chain's buffer and
// adapter into a 5.1 root.
class VehicleScene {
public:
    VehicleScene() : memory(256u << 20), images(kModels), banks(kModels), cars(kCars) {
        qvAudioHeapInit(memory.data(), memory.size());
        registry.RegisterStandard();
        qvAudioGetSourceServices().registry = &registry;
        qvAudioGetSourceServices().clock = [] { return 0.0f; };
        for (int32_t m = 0; m < kModels; ++m) {
            BuildVehicleSoundBank(ModelText(m), false, images[m], nullptr);
            banks[m].Open(images[m].data(), static_cast<uint32_t>(images[m].size()), true);
        }
        pipeline = qvAudioNew<qvAudioSpatialPipeline>();
        spatialBuffer = qvAudioNew<qvAudioBufferNode>(5);
        adapter = qvAudioNew<qvAudioAdapter>(5, kBenchMixChannels);
        adapter->SetStandardGains();
        qvAudioNode::AddInput(spatialBuffer, pipeline->GetOutputNode());
        qvAudioNode::AddInput(adapter, spatialBuffer);
        qvAudioNode::AddInput(&root, adapter);
        for (int32_t i = 0; i < kCars; ++i) {
            VehicleSoundInstance& car = cars[i];
            car.pipeline = pipeline;
            car.inputs.Reset();
            car.model.Reset(nullptr);
            car.model.Bind(&car, &car.inputs);
            car.model.Configure(banks[i % kModels]);
            car.inputs.tracked = i == 0 ? 1 : 0;
            car.inputs.slots[kVsSlotEngineRpm] = 900.0f + 150.0f * static_cast<float>(i);
            car.inputs.slots[kVsSlotRoadSpeed] = 30.0f + static_cast<float>(i);
            const float place[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10.0f * static_cast<float>(i), 0, 5, 1};
            memcpy(&car.inputs.slots[kVsSlotMatrix], place, sizeof place);
        }
    }
    ~VehicleScene() {
        for (VehicleSoundInstance& car : cars) {
            car.model.Release();
        }
        if (adapter->GetParent()) {
            qvAudioNode::RemoveInput(adapter->GetParent(), adapter);
        }
        qvAudioDelete(pipeline);
        qvAudioDelete(adapter);
        qvAudioDelete(spatialBuffer);
        qvAudioGetSourceServices() = qvAudioSourceServices{};
        qvAudioHeapInit(nullptr, 0);
    }
    // The cars' frame: the inputs' events, then each model from the listener's place.
    void Frame() {
        const qvMathVec listener{0.0f, 1.5f, 0.0f, 1.0f};
        for (VehicleSoundInstance& car : cars) {
            car.inputs.UpdateEvents();
            car.model.Update(listener);
        }
    }
    void Pass() {
        qvSysMutexLock hold(qvAudioGetEngine().GetGraphLock());
        qvAudioProcessContext context;
        qvAudioNode::ProcessNode(&root, context);
        benchmark::DoNotOptimize(root.samples.data());
    }
    // A plain voice for every emitter the cars play, at its channel's pitch over a tone of its model.
    void AddPlainVoices(PlainMix& plain) {
        tones.resize(kModels);
        for (int32_t m = 0; m < kModels; ++m) {
            const std::vector<double> tone = SoundTone(200.0 + 40.0 * m, 0.1, 8000.0, 48000);
            tones[m] = SoundMakeWave(tone, 1, 48000).samples;
        }
        for (int32_t i = 0; i < kCars; ++i) {
            for (const VehicleSoundChannel& channel : cars[i].model.channels) {
                for (const qvAudioEmitter* emitter : channel.emitters) {
                    if (emitter && emitter->IsPlaying()) {
                        plain.Add(&tones[i % kModels], channel.pitch);
                    }
                }
            }
        }
    }

private:
    std::vector<uint8_t> memory;
    qvAudioDecoderRegistry registry;
    std::vector<std::vector<uint8_t>> images;
    std::vector<qvBank> banks;
    BenchMixRoot root;
    qvAudioSpatialPipeline* pipeline = nullptr;
    qvAudioBufferNode* spatialBuffer = nullptr;
    qvAudioAdapter* adapter = nullptr;
    std::vector<VehicleSoundInstance> cars;
    std::vector<std::vector<int16_t>> tones;
};

void BM_VehicleSoundUpdate(benchmark::State& state) {
    VehicleScene scene;
    scene.Frame();  // the emitters are made
    RunFrameBudget(state, "UpdateInstances", [&] { scene.Frame(); });
}

void BM_VehicleMixPassVersusPlainAccumulation(benchmark::State& state) {
    VehicleScene scene;
    scene.Frame();
    for (int32_t i = 0; i < 8; ++i) {
        scene.Pass();  // the decoders fill their first blocks
    }
    PlainMix plain;
    scene.AddPlainVoices(plain);
    bench::MeasurePair(state, "mix", [&] { scene.Pass(); }, "plain", [&] { plain.Pass(); });
    state.counters["emitters"] = static_cast<double>(plain.Count());
    state.counters["block_pct"] = state.counters["mix_us"] * 1e-6 / kBenchMixBlockSeconds * 100.0;
}

BENCHMARK(BM_VehicleSoundUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VehicleMixPassVersusPlainAccumulation)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

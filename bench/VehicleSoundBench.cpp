// The vehicle sound models of 32 cars of 8 models, every channel of each model configured with four
// instances and two curves, updated as the car-state update drives them each frame (the inputs' events,
// then the model from the listener's place; the first car tracked). Goals: at most 5 % of a 16.6 ms
// frame, and no allocation once the emitters exist.

#include <benchmark/benchmark.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "FrameBudget.h"
#include "audio/GSVehicleSoundModel.h"
#include "audio/VehicleSoundInstance.h"
#include "qvAudio/qvAudioDecoder.h"
#include "qvAudio/qvAudioHeap.h"
#include "qvAudio/qvAudioSpatialPipeline.h"
#include "qvFile/qvBank.h"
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

void BM_VehicleSoundUpdate(benchmark::State& state) {
    std::vector<uint8_t> memory(256u << 20);
    qvAudioHeapInit(memory.data(), memory.size());
    qvAudioDecoderRegistry registry;
    registry.RegisterStandard();
    qvAudioGetSourceServices().registry = &registry;
    qvAudioGetSourceServices().clock = [] { return 0.0f; };
    std::vector<std::vector<uint8_t>> images(kModels);
    std::vector<qvBank> banks(kModels);
    for (int32_t m = 0; m < kModels; ++m) {
        BuildVehicleSoundBank(ModelText(m), false, images[m], nullptr);
        banks[m].Open(images[m].data(), static_cast<uint32_t>(images[m].size()), true);
    }
    {
        qvAudioSpatialPipeline pipeline;
        std::vector<VehicleSoundInstance> cars(kCars);
        for (int32_t i = 0; i < kCars; ++i) {
            VehicleSoundInstance& car = cars[i];
            car.pipeline = &pipeline;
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
        const qvMathVec listener{0.0f, 1.5f, 0.0f, 1.0f};
        auto frame = [&] {
            for (VehicleSoundInstance& car : cars) {
                car.inputs.UpdateEvents();
                car.model.Update(listener);
            }
        };
        frame();  // the emitters are made
        RunFrameBudget(state, "UpdateInstances", frame);
        for (VehicleSoundInstance& car : cars) {
            car.model.Release();
        }
    }
    qvAudioGetSourceServices() = qvAudioSourceServices{};
    qvAudioHeapInit(nullptr, 0);
}
BENCHMARK(BM_VehicleSoundUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

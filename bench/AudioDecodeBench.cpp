// Decoding WAVE files as a source pulls them, block by block to the end: PCM and MS-ADPCM, mono and
// stereo. The figure is how many times faster than the sound plays (the goal: at least 500).

#include <benchmark/benchmark.h>

#include <vector>

#include "qvAudio/qvAudioByteStream.h"
#include "qvAudio/qvAudioDecoder.h"
#include "qvAudio/qvAudioHeap.h"
#include "soundwriter/SoundSynth.h"
#include "soundwriter/SoundWriter.h"

namespace {

constexpr double kSeconds = 10.0;
constexpr int32_t kRate = 44100;

struct AudioBenchHeap {
    AudioBenchHeap() : memory(8u << 20) {
        qvAudioHeapInit(memory.data(), memory.size());
        registry.RegisterStandard();
    }
    std::vector<uint8_t> memory;
    qvAudioDecoderRegistry registry;
};

AudioBenchHeap& Heap() {
    static AudioBenchHeap heap;
    return heap;
}

std::vector<uint8_t> File(bool adpcm, int32_t channels) {
    std::vector<double> signal = SoundHarmonics(220.0, {{1.0, 1.0}, {2.0, 0.4}, {5.0, 0.1}}, kSeconds, 12000.0, kRate);
    const SoundWave wave = SoundMakeWave(signal, channels, kRate);
    return adpcm ? SoundWriteWaveADPCM(wave, 1024 * channels) : SoundWriteWavePCM(wave);
}

void BM_DecodeWave(benchmark::State& state) {
    const bool adpcm = state.range(0) != 0;
    const int32_t channels = static_cast<int32_t>(state.range(1));
    AudioBenchHeap& heap = Heap();
    const std::vector<uint8_t> file = File(adpcm, channels);
    int64_t frames = 0;
    for (auto _ : state) {
        qvAudioMemoryStreamSource source;
        source.data = file.data();
        source.size = static_cast<int64_t>(file.size());
        source.chunkLimit = 16384;  // the chunk a bank's reader hands out at a time
        qvAudioByteStream stream;
        stream.Open(qvAudioMemoryStreamRefill, &source, true);
        qvAudioDecoder* decoder = heap.registry.Choose(stream, channels);
        if (!decoder) {
            state.SkipWithError("no decoder took the file");
            return;
        }
        bool end = false;
        while (!end) {
            int32_t got = 0;
            const int16_t* block = decoder->Decode(&got, &end);
            benchmark::DoNotOptimize(block);
            frames += got;
        }
        decoder->Destroy();
    }
    const double seconds = static_cast<double>(frames) / kRate;
    state.counters["times_real_time"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_DecodeWave)->Args({0, 1})->Args({0, 2})->Args({1, 1})->Args({1, 2})->Unit(benchmark::kMillisecond);

#pragma once
// What the audio harnesses share: the audio heap and the decoder registry made once, decoding a file to
// its end with its checks, and the seeds' tone.

#include <cstring>
#include <string>
#include <vector>

#include "FuzzHarness.h"
#include "qvAudio/qvAudioByteStream.h"
#include "qvAudio/qvAudioDecoder.h"
#include "qvAudio/qvAudioHeap.h"
#include "soundwriter/SoundSynth.h"
#include "soundwriter/SoundWriter.h"

namespace fuzzaudio {

constexpr size_t kFuzzAudioHeap = 8u << 20;
constexpr int32_t kFuzzMaxBlocks = 20000;  // enough for any file of the seeds and well beyond

// The heap and the registry, made once for the whole run.
inline qvAudioDecoderRegistry& Registry() {
    static std::vector<uint8_t> memory(kFuzzAudioHeap);
    static qvAudioDecoderRegistry* registry = [] {
        qvAudioHeapInit(memory.data(), memory.size());
        qvAudioDecoderRegistry* made = new qvAudioDecoderRegistry();
        made->RegisterStandard();
        return made;
    }();
    return *registry;
}

// Decodes a stream to its end; true when a decoder took it.
inline bool DecodeAll(const uint8_t* data, size_t size, int32_t chunkLimit, int32_t requestedChannels) {
    qvAudioDecoderRegistry& registry = Registry();
    const uint32_t before = qvAudioHeapUsedBytes();
    qvAudioMemoryStreamSource source;
    source.data = data;
    source.size = static_cast<int64_t>(size);
    source.chunkLimit = chunkLimit;
    qvAudioByteStream stream;
    stream.Open(qvAudioMemoryStreamRefill, &source, true);
    qvAudioDecoder* decoder = registry.Choose(stream, requestedChannels);
    FUZZ_CHECK(qvAudioHeapUsedBytes() == before || decoder, "a refused file kept %u heap bytes",
               qvAudioHeapUsedBytes() - before);
    if (!decoder) {
        return false;
    }
    FUZZ_CHECK(decoder->channels >= 1 && decoder->channels <= 8 && decoder->sampleRate > 0, "a format of %d channels at %d Hz",
               decoder->channels, decoder->sampleRate);
    FUZZ_CHECK(decoder->loopStart <= decoder->loopEnd, "loop %d..%d", decoder->loopStart, decoder->loopEnd);
    bool end = false;
    for (int32_t i = 0; i < kFuzzMaxBlocks && !end; ++i) {
        int32_t frames = -1;
        const int16_t* block = decoder->Decode(&frames, &end);
        FUZZ_CHECK(frames >= 0 && frames <= decoder->blockSize, "%d frames from blocks of %d", frames, decoder->blockSize);
        if (frames > 0) {
            volatile int16_t touch = block[(decoder->channels - 1) * decoder->blockSize + frames - 1];
            (void)touch;
        }
        if (i == 3) {
            decoder->Seek(decoder->length / 2);
        }
    }
    decoder->Destroy();
    FUZZ_CHECK(qvAudioHeapUsedBytes() == before, "the decoder kept %u heap bytes", qvAudioHeapUsedBytes() - before);
    return true;
}

inline FuzzBytes Tone(int32_t channels, bool adpcm, bool cues) {
    SoundWave wave = SoundMakeWave(SoundTone(440.0, 0.05, 12000.0, 22050), channels, 22050);
    if (cues) {
        wave.cues = {{1, 100, "loop"}, {2, 900, "loop"}, {3, 400, "hit"}};
        wave.extraChunks.push_back(SoundExtraChunk{"junk", {1, 2, 3}});
    }
    return adpcm ? SoundWriteWaveADPCM(wave, 256 * channels) : SoundWriteWavePCM(wave);
}

}  // namespace fuzzaudio

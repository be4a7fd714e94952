#pragma once
// "PCM": 16-bit integer RIFF WAVE files, 512 frames a block.

#include "qvAudio/qvAudioDecoder.h"

constexpr int32_t kAudioPCMBlockFrames = 512;
constexpr int32_t kAudioWaveFormatPCM = 1;

// The "fmt " fields every WAVE decoder checks: what makes a file impossible to decode safely.
struct qvAudioWaveFormat {
    int32_t tag = 0;
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t averageBytes = 0;
    int32_t blockAlign = 0;
    int32_t bits = 0;
};
// Reads the common 16 bytes; false for channels outside 1..8, a rate or a block align of 0.
bool qvAudioParseWaveFormat(const uint8_t* bytes, qvAudioWaveFormat* format);

class qvAudioDecoderPCM : public qvAudioDecoder {
public:
    qvAudioDecoderPCM();
    qvAudioDecoder* Create() override;
    bool Probe(qvAudioByteStream& stream, int32_t requestedChannels) override;
    bool Open(qvAudioByteStream& stream) override;
    int32_t Seek(int32_t frame) override;
    const int16_t* Decode(int32_t* frames, bool* end) override;
    void Destroy() override;
    using qvAudioDecoder::Open;

private:
    qvAudioWaveFormat format;
    int64_t dataStart = 0;
    int64_t dataEnd = 0;
    void* allocation = nullptr;  // the cue table, then the output block
    int16_t* block = nullptr;
};

#pragma once
// "MS-ADPCM": 4-bit adaptive PCM in RIFF WAVE files (format tag 2), one encoded block per Decode.
// Mono and stereo block layouts; the seven coefficient pairs come from each file.

#include "qvAudio/qvAudioDecoder.h"
#include "qvAudio/qvAudioDecoderPCM.h"

constexpr int32_t kAudioWaveFormatADPCM = 2;
constexpr int32_t kAudioADPCMCoefficients = 7;
constexpr int32_t kAudioADPCMHeaderBytes = 7;  // per channel: predictor, delta, two samples
constexpr int32_t kAudioADPCMFormatBytes = 50;
constexpr int32_t kAudioADPCMMinDelta = 16;
constexpr int32_t kAudioADPCMMaxDelta = 1 << 24;  // never reached by an encoder; keeps products in 32 bits
extern const int32_t kAudioADPCMAdaptation[16];

class qvAudioDecoderADPCM : public qvAudioDecoder {
public:
    qvAudioDecoderADPCM();
    qvAudioDecoder* Create() override;
    bool Probe(qvAudioByteStream& stream, int32_t requestedChannels) override;
    bool Open(qvAudioByteStream& stream) override;
    int32_t Seek(int32_t frame) override;
    const int16_t* Decode(int32_t* frames, bool* end) override;
    void Destroy() override;
    using qvAudioDecoder::Open;

    // Decodes one channel of an encoded block of n bytes into out; false when its predictor index is
    // not one of the seven.
    bool DecodeChannel(const uint8_t* bytes, int32_t n, int32_t channel, int16_t* out) const;

    int16_t coefficients[kAudioADPCMCoefficients][2] = {};
    int32_t samplesPerBlock = 0;
    int32_t blockAlign = 0;

private:
    int64_t dataStart = 0;
    int64_t dataEnd = 0;
    void* allocation = nullptr;  // cue table, output block, then one encoded block
    int16_t* block = nullptr;
    uint8_t* encoded = nullptr;
};

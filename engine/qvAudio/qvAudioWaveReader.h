#pragma once
// qvAudioWaveReader: walks the chunks of a RIFF "WAVE" file on a byte stream, and reads its cue points
// and "loop" labels into loop points and markers.

#include <cstdint>

class qvAudioByteStream;

constexpr uint32_t qvAudioFourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}
constexpr int32_t kAudioCuePointBytes = 24;
constexpr int32_t kAudioMaxCues = 4096;  // markers one file may carry

struct qvAudioRiffChunk {
    uint32_t id = 0;
    int32_t size = 0;
    int64_t dataPosition = 0;
    qvAudioByteStream* stream = nullptr;
};

class qvAudioWaveReader {
public:
    bool Attach(qvAudioByteStream& stream);
    bool IsWave() const;
    bool FindChunk(uint32_t id, qvAudioRiffChunk* chunk);
    bool ReadChunk(const qvAudioRiffChunk& chunk, void* destination);
    int64_t End() const { return riff.dataPosition + riff.size; }

    // Loop points (-1 when absent) and the markers of the file, sorted by position. markers holds up to
    // capacity entries; the count is returned (0 without a "cue " chunk or on a damaged one).
    int32_t ReadCues(int32_t* loopStart, int32_t* loopEnd, int32_t* markers, int32_t capacity);
    // The number of cue points the "cue " chunk announces (0 without one, or when damaged).
    int32_t CountCues();

private:
    qvAudioByteStream* stream = nullptr;
    qvAudioRiffChunk riff;
    uint32_t form = 0;
};

uint16_t qvAudioReadU16(const uint8_t* p);
uint32_t qvAudioReadU32(const uint8_t* p);

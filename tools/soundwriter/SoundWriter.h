#pragma once
// Writes the sound files the game reads: RIFF WAVE files of 16-bit PCM or MS-ADPCM (our own encoder
// over the seven standard coefficient pairs), with cue points labelled through LIST "adtl" "labl"
// sub-chunks, extra chunks before the data, and a pad byte after every odd-sized chunk.

#include <cstdint>
#include <string>
#include <vector>

struct SoundCue {
    uint32_t id = 0;
    int32_t position = 0;  // frames
    std::string label;     // empty: no label
};

struct SoundExtraChunk {
    std::string id;  // four characters
    std::vector<uint8_t> data;
};

struct SoundWave {
    int32_t channels = 1;
    int32_t sampleRate = 48000;
    std::vector<int16_t> samples;  // interleaved frames
    std::vector<SoundCue> cues;
    std::vector<SoundExtraChunk> extraChunks;  // written between "fmt " and "data"

    int32_t Frames() const { return channels > 0 ? static_cast<int32_t>(samples.size()) / channels : 0; }
};

constexpr int16_t kSoundADPCMCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64},
                                                   {240, 0}, {460, -208}, {392, -232}};

std::vector<uint8_t> SoundWriteWavePCM(const SoundWave& wave);
// Blocks of blockAlign bytes (at least 7 x channels + 1); mono or stereo.
std::vector<uint8_t> SoundWriteWaveADPCM(const SoundWave& wave, int32_t blockAlign);
int32_t SoundADPCMSamplesPerBlock(int32_t blockAlign, int32_t channels);

// A RIFF chunk: id, size, data and the pad byte of an odd size.
void SoundAppendChunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& data);
void SoundPut16(std::vector<uint8_t>& out, uint32_t value);
void SoundPut32(std::vector<uint8_t>& out, uint32_t value);

/*
 * Serialises a wave as a RIFF file, either as 16-bit PCM or as 4-bit Microsoft ADPCM. Both writers
 * build a format chunk and a data chunk and hand them to one routine that adds the extra chunks,
 * cues and labels. The ADPCM writer encodes each block several times to choose its parameters,
 * then once more to keep the result.
 */
#include "soundwriter/SoundWriter.h"

#include <cstdlib>
#include <cstring>
#include <limits>

// Low byte first, as RIFF requires, whatever the machine's byte order. Bits above the sixteenth
// are dropped.
void SoundPut16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void SoundPut32(std::vector<uint8_t>& out, uint32_t value) {
    SoundPut16(out, value & 0xFFFF);
    SoundPut16(out, value >> 16);
}

// The id must have at least four readable characters. The stored size leaves out the pad byte that
// keeps chunks on even offsets: 5 bytes of data store size 5 but take 8 + 5 + 1 = 14.
void SoundAppendChunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& data) {
    out.insert(out.end(), id, id + 4);
    SoundPut32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2 == 1) {
        out.push_back(0);
    }
}

namespace {

// Each point takes 24 bytes. The position appears twice, as play order position and as sample
// offset; the two zeros between are the chunk start and block start, which are 0 for a single data
// chunk.
std::vector<uint8_t> CueChunk(const SoundWave& wave) {
    std::vector<uint8_t> cue;
    SoundPut32(cue, static_cast<uint32_t>(wave.cues.size()));
    for (const SoundCue& point : wave.cues) {
        SoundPut32(cue, point.id);
        SoundPut32(cue, static_cast<uint32_t>(point.position));
        cue.insert(cue.end(), {'d', 'a', 't', 'a'});
        SoundPut32(cue, 0);
        SoundPut32(cue, 0);
        SoundPut32(cue, static_cast<uint32_t>(point.position));
    }
    return cue;
}

// Labels are tied to cue points by id, not by order, so points without a label can be skipped.
std::vector<uint8_t> LabelList(const SoundWave& wave) {
    std::vector<uint8_t> list = {'a', 'd', 't', 'l'};
    for (const SoundCue& point : wave.cues) {
        if (point.label.empty()) {
            continue;
        }
        std::vector<uint8_t> label;
        SoundPut32(label, point.id);
        label.insert(label.end(), point.label.begin(), point.label.end());
        label.push_back(0);
        SoundAppendChunk(list, "labl", label);
    }
    return list;
}

std::vector<uint8_t> Riff(const std::vector<uint8_t>& format, const SoundWave& wave, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
    SoundAppendChunk(body, "fmt ", format);
    for (const SoundExtraChunk& extra : wave.extraChunks) {
        SoundAppendChunk(body, extra.id.c_str(), extra.data);
    }
    SoundAppendChunk(body, "data", data);
    if (!wave.cues.empty()) {
        SoundAppendChunk(body, "cue ", CueChunk(wave));
        bool labelled = false;
        for (const SoundCue& point : wave.cues) {
            labelled = labelled || !point.label.empty();
        }
        // Without this test a wave with unlabelled cues would get a list holding nothing but its
        // type.
        if (labelled) {
            SoundAppendChunk(body, "LIST", LabelList(wave));
        }
    }
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
    // The size counts from "WAVE" on, so it is 8 less than the file's length.
    SoundPut32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

int16_t Clamp16(int32_t value) {
    return static_cast<int16_t>(value < -32768 ? -32768 : (value > 32767 ? 32767 : value));
}

// Step factors in 256ths, indexed by the raw nibble, so entries 8 to 15 stand for -8 to -1. A step
// of 100 becomes 300 after nibble 8 (768) and 89 after nibble 0 (230).
constexpr int32_t kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

// One channel of one block: the nibbles of frames 2.. with the predictor and first delta given;
// answers the squared error.
double EncodeChannel(const std::vector<int16_t>& x, int32_t predictor, int32_t delta, std::vector<uint8_t>* nibbles) {
    const int32_t c1 = kSoundADPCMCoefficients[predictor][0];
    const int32_t c2 = kSoundADPCMCoefficients[predictor][1];
    // s1 is the newer and s2 the older of the last two samples. The first two frames are stored in
    // the block's header, so encoding starts at frame 2.
    int32_t s2 = x[0];
    int32_t s1 = x.size() > 1 ? x[1] : x[0];
    double error = 0.0;
    for (size_t k = 2; k < x.size(); ++k) {
        const int32_t predicted = (s1 * c1 + s2 * c2) / 256;
        const int32_t difference = x[k] - predicted;
        // Divides with rounding to the nearest step, the same way for both signs: with delta 64, a
        // difference of 100 gives 2 and -100 gives -2. The result is then limited to what 4 signed
        // bits hold.
        int32_t v = static_cast<int32_t>(difference >= 0 ? (difference + delta / 2) / delta : -((-difference + delta / 2) / delta));
        v = v < -8 ? -8 : (v > 7 ? 7 : v);
        const int32_t nibble = v & 0x0F;
        // This is the sample a decoder will rebuild. Predicting from it instead of from x[k] keeps
        // encoder and decoder in step, so errors do not pile up.
        const int16_t sample = Clamp16(predicted + v * delta);
        error += static_cast<double>(sample - x[k]) * (sample - x[k]);
        delta = kAdaptation[nibble] * delta / 256;
        // The floor of 16 keeps the step from shrinking to 0, by which the next frame would
        // divide.
        delta = delta < 16 ? 16 : delta;
        s2 = s1;
        s1 = sample;
        // Trial runs pass null and use only the returned error.
        if (nibbles) {
            nibbles->push_back(static_cast<uint8_t>(nibble));
        }
    }
    return error;
}

}  // namespace

std::vector<uint8_t> SoundWriteWavePCM(const SoundWave& wave) {
    std::vector<uint8_t> format;
    SoundPut16(format, 1);
    SoundPut16(format, static_cast<uint32_t>(wave.channels));
    SoundPut32(format, static_cast<uint32_t>(wave.sampleRate));
    // Bytes per second, then bytes per frame: stereo at 44100 Hz gives 176400 and 4.
    SoundPut32(format, static_cast<uint32_t>(wave.sampleRate * wave.channels * 2));
    SoundPut16(format, static_cast<uint32_t>(wave.channels * 2));
    SoundPut16(format, 16);
    std::vector<uint8_t> data;
    for (int16_t s : wave.samples) {
        SoundPut16(data, static_cast<uint16_t>(s));
    }
    return Riff(format, wave, data);
}

// Each channel spends 7 header bytes on a predictor (1), a step (2) and two samples (4); every
// other byte holds two nibbles. A mono block of 256 bytes gives 249 * 2 + 2 = 500 frames. There
// must be at least one channel and 7 bytes per channel.
int32_t SoundADPCMSamplesPerBlock(int32_t blockAlign, int32_t channels) {
    return (blockAlign - 7 * channels) * 2 / channels + 2;
}

std::vector<uint8_t> SoundWriteWaveADPCM(const SoundWave& wave, int32_t blockAlign) {
    const int32_t channels = wave.channels;
    const int32_t perBlock = SoundADPCMSamplesPerBlock(blockAlign, channels);
    std::vector<uint8_t> format;
    SoundPut16(format, 2);
    SoundPut16(format, static_cast<uint32_t>(channels));
    SoundPut32(format, static_cast<uint32_t>(wave.sampleRate));
    SoundPut32(format, static_cast<uint32_t>(static_cast<int64_t>(wave.sampleRate) * blockAlign / perBlock));
    SoundPut16(format, static_cast<uint32_t>(blockAlign));
    SoundPut16(format, 4);
    // The size of the format fields that follow: 2 for frames per block, 2 for the pair count and
    // 7 * 4 for the coefficients make 32.
    SoundPut16(format, 32);
    SoundPut16(format, static_cast<uint32_t>(perBlock));
    SoundPut16(format, 7);
    for (const auto& pair : kSoundADPCMCoefficients) {
        SoundPut16(format, static_cast<uint16_t>(pair[0]));
        SoundPut16(format, static_cast<uint16_t>(pair[1]));
    }
    std::vector<uint8_t> data;
    const int32_t frames = wave.Frames();
    for (int32_t first = 0; first < frames; first += perBlock) {
        int32_t count = frames - first < perBlock ? frames - first : perBlock;
        if (count < 2) {
            count = 2;  // a block holds its two header samples at least
        }
        std::vector<int32_t> predictors(static_cast<size_t>(channels));
        std::vector<int32_t> deltas(static_cast<size_t>(channels));
        std::vector<std::vector<uint8_t>> nibbles(static_cast<size_t>(channels));
        std::vector<std::vector<int16_t>> planes(static_cast<size_t>(channels));
        for (int32_t c = 0; c < channels; ++c) {
            for (int32_t k = 0; k < count; ++k) {
                // When a single frame is left over, it is repeated to fill the second header
                // sample.
                const int32_t frame = first + k < frames ? first + k : frames - 1;
                planes[c].push_back(wave.samples[static_cast<size_t>(frame * channels + c)]);
            }
            // Tries 7 pairs with 5 first steps, 35 encodings per channel and block. Only a smaller
            // error replaces the best, so on a tie the earlier choice stays.
            double best = std::numeric_limits<double>::max();
            for (int32_t p = 0; p < 7; ++p) {  // the pair and first step that fit the block best
                for (int32_t delta : {16, 64, 256, 1024, 4096}) {
                    const double error = EncodeChannel(planes[c], p, delta, nullptr);
                    if (error < best) {
                        best = error;
                        predictors[c] = p;
                        deltas[c] = delta;
                    }
                }
            }
            EncodeChannel(planes[c], predictors[c], deltas[c], &nibbles[c]);
        }
        // The header is grouped by field, not by channel: all predictors, all steps, all second
        // samples, then all first samples. The newer sample comes before the older one.
        for (int32_t c = 0; c < channels; ++c) {
            data.push_back(static_cast<uint8_t>(predictors[c]));
        }
        for (int32_t c = 0; c < channels; ++c) {
            SoundPut16(data, static_cast<uint32_t>(deltas[c]));
        }
        for (int32_t c = 0; c < channels; ++c) {
            SoundPut16(data, static_cast<uint16_t>(planes[c].size() > 1 ? planes[c][1] : planes[c][0]));
        }
        for (int32_t c = 0; c < channels; ++c) {
            SoundPut16(data, static_cast<uint16_t>(planes[c][0]));
        }
        std::vector<uint8_t> stream;  // nibbles in frame order, channels interleaved
        for (size_t k = 0; k < nibbles[0].size(); ++k) {
            for (int32_t c = 0; c < channels; ++c) {
                stream.push_back(nibbles[c][k]);
            }
        }
        // An odd count needs an odd number of channels, such as mono with 3 nibbles; a zero nibble
        // fills the last byte.
        if (stream.size() % 2 == 1) {
            stream.push_back(0);
        }
        for (size_t i = 0; i < stream.size(); i += 2) {
            // The earlier nibble goes into the high half: 3 followed by 14 gives 0x3E.
            data.push_back(static_cast<uint8_t>(stream[i] << 4 | stream[i + 1]));
        }
    }
    return Riff(format, wave, data);
}

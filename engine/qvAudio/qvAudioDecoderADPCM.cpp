/*
 * Decodes MS-ADPCM wave data, one block per Decode call, into planar 16-bit samples. Probe and
 * Open both validate the format through ReadFormat, and the limits it checks are what keep block
 * decoding inside its buffers. Open makes a single allocation for cues, decoded samples and
 * encoded bytes, and leaves the stream at the first block. Each block carries its own starting
 * state, so Seek can jump to any block start and Decode simply continues from the stream's
 * position.
 */
#include "qvAudio/qvAudioDecoderADPCM.h"

#include <cstdint>
#include <cstring>

#include "qvAudio/qvAudioByteStream.h"
#include "qvAudio/qvAudioHeap.h"
#include "qvAudio/qvAudioWaveReader.h"
#include "qvSys/qvSysLog.h"

// Step multipliers in 1/256 units, indexed by the raw nibble. 230 shrinks the step to about 0.9 of
// its size, while 768, for nibble 8 (value -8), triples it.
const int32_t kAudioADPCMAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                           768, 614, 512, 409, 307, 230, 230, 230};

namespace {

struct ADPCMFormat {
    qvAudioWaveFormat wave;
    int32_t samplesPerBlock = 0;
    int16_t coefficients[kAudioADPCMCoefficients][2] = {};
};

// The "fmt " of an MS-ADPCM file, refused when a block could not be decoded safely: a block align that
// holds more frames than samples per block, or a layout other than mono or stereo.
bool ReadFormat(qvAudioWaveReader& reader, ADPCMFormat* format) {
    qvAudioRiffChunk chunk;
    uint8_t bytes[kAudioADPCMFormatBytes];
    if (!reader.FindChunk(qvAudioFourCC('f', 'm', 't', ' '), &chunk) || chunk.size != kAudioADPCMFormatBytes ||
        !reader.ReadChunk(chunk, bytes) || !qvAudioParseWaveFormat(bytes, &format->wave) ||
        format->wave.tag != kAudioWaveFormatADPCM || qvAudioReadU16(bytes + 20) != kAudioADPCMCoefficients) {
        return false;
    }
    const int32_t channels = format->wave.channels;
    format->samplesPerBlock = qvAudioReadU16(bytes + 18);
    for (int32_t i = 0; i < kAudioADPCMCoefficients; ++i) {
        format->coefficients[i][0] = static_cast<int16_t>(qvAudioReadU16(bytes + 22 + i * 4));
        format->coefficients[i][1] = static_cast<int16_t>(qvAudioReadU16(bytes + 24 + i * 4));
    }
    const int32_t align = format->wave.blockAlign;
    // Two frames come from the header and one from each nibble per channel. With 7 header bytes
    // per channel, a mono align of 256 gives (256 - 7) x 2 + 2 = 500 frames, so samplesPerBlock
    // must be at least 500. The check also forces samplesPerBlock to 2 or more, which Seek's
    // division and the two header samples rely on.
    return channels <= 2 && format->wave.bits == 4 && align >= kAudioADPCMHeaderBytes * channels &&
           (align - kAudioADPCMHeaderBytes * channels) * 2 / channels + 2 <= format->samplesPerBlock;
}

int16_t Clamp16(int32_t value) {
    return static_cast<int16_t>(value < -32768 ? -32768 : (value > 32767 ? 32767 : value));
}

}  // namespace

qvAudioDecoderADPCM::qvAudioDecoderADPCM() { strcpy(name, "MS-ADPCM"); }

qvAudioDecoder* qvAudioDecoderADPCM::Create() { return qvAudioNew<qvAudioDecoderADPCM>(); }

void qvAudioDecoderADPCM::Destroy() {
    // The cue table, sample block and encoded buffer share this allocation, so one free releases
    // all three. It must come before the object itself is deleted.
    qvAudioMemFree(allocation);
    allocation = nullptr;
    qvAudioDelete(this);
}

bool qvAudioDecoderADPCM::Probe(qvAudioByteStream& byteStream, int32_t) {
    qvAudioWaveReader reader;
    ADPCMFormat format;
    return reader.Attach(byteStream) && reader.IsWave() && ReadFormat(reader, &format);
}

bool qvAudioDecoderADPCM::Open(qvAudioByteStream& byteStream) {
    qvAudioWaveReader reader;
    ADPCMFormat format;
    qvAudioRiffChunk data;
    if (!reader.Attach(byteStream) || !reader.IsWave() || !ReadFormat(reader, &format) ||
        !reader.FindChunk(qvAudioFourCC('d', 'a', 't', 'a'), &data)) {
        return false;
    }
    memcpy(coefficients, format.coefficients, sizeof coefficients);
    samplesPerBlock = format.samplesPerBlock;
    blockAlign = format.wave.blockAlign;
    const int32_t channelCount = format.wave.channels;
    dataStart = data.dataPosition;
    dataEnd = dataStart + data.size;
    // Widened to 64 bits before multiplying, because many small blocks with a large
    // samplesPerBlock could exceed 32 bits.
    int64_t frames = static_cast<int64_t>(data.size / blockAlign) * samplesPerBlock;
    // A shortened last block still counts. For mono with align 256, 500 samples per block and 1000
    // data bytes, three blocks give 1500 frames; the 232 bytes left hold 225 after the header,
    // giving 225 x 2 + 2 = 452, so 1952 in all.
    const int32_t rest = data.size % blockAlign - kAudioADPCMHeaderBytes * channelCount;
    if (rest > 0) {
        frames += rest * 8 / format.wave.bits / channelCount + 2;
    }
    if (frames > INT32_MAX) {
        // A data chunk of small blocks claiming gigabytes: its frame count does not fit a sample's length.
        qvSysDebugPrint("qvAudioDecoderADPCM::Open: %lld frames, more than a sample holds\n",
                        static_cast<long long>(frames));
        return false;
    }
    const int32_t cueCapacity = reader.CountCues();
    const size_t cueBytes = sizeof(int32_t) * static_cast<size_t>(cueCapacity);
    const size_t blockBytes = sizeof(int16_t) * static_cast<size_t>(channelCount) * samplesPerBlock;
    // The parts are laid out by falling alignment, 32-bit cues, 16-bit samples, then bytes, so
    // none needs padding.
    allocation = qvAudioMemAlloc(cueBytes + blockBytes + static_cast<size_t>(blockAlign));
    if (!allocation) {
        return false;
    }
    int32_t* cues = static_cast<int32_t*>(allocation);
    block = reinterpret_cast<int16_t*>(static_cast<uint8_t*>(allocation) + cueBytes);
    encoded = static_cast<uint8_t*>(allocation) + cueBytes + blockBytes;
    int32_t loopBegin;
    int32_t loopFinish;
    const int32_t markers = reader.ReadCues(&loopBegin, &loopFinish, cues, cueCapacity);
    // Decode reads from wherever the stream stands, so it must be left at the first block after
    // the chunk and cue reads.
    if (!byteStream.Seek(dataStart, 0)) {
        return false;
    }
    SetFormat(channelCount, samplesPerBlock, format.wave.sampleRate, 16, static_cast<int32_t>(frames), loopBegin,
              loopFinish, markers, cues, static_cast<int32_t>(reader.End()));
    return true;
}

int32_t qvAudioDecoderADPCM::Seek(int32_t frame) {
    // Rounds down to a block start, since decoding cannot begin inside a block. With 500 samples
    // per block, frame 1234 moves to block 2 and returns 1000; the caller has to skip the other
    // 234 frames itself.
    const int32_t index = frame / samplesPerBlock;
    stream->Seek(dataStart + static_cast<int64_t>(index) * blockAlign, 0);
    return index * samplesPerBlock;
}

bool qvAudioDecoderADPCM::DecodeChannel(const uint8_t* bytes, int32_t n, int32_t channel, int16_t* out) const {
    const int32_t count = channels;
    const int32_t predictor = bytes[channel];
    // The predictor comes from the data and indexes the coefficient table, so a value outside it
    // rejects the block.
    if (predictor >= kAudioADPCMCoefficients) {
        return false;
    }
    // Header fields are grouped by kind, not by channel: all predictors, then all steps, then all
    // newer samples, then all older ones. In stereo the steps start at byte 2, the newer samples
    // at 6 and the older at 10.
    int32_t delta = static_cast<int16_t>(qvAudioReadU16(bytes + count + 2 * channel));
    int32_t s1 = static_cast<int16_t>(qvAudioReadU16(bytes + 3 * count + 2 * channel));
    int32_t s2 = static_cast<int16_t>(qvAudioReadU16(bytes + 5 * count + 2 * channel));
    const int32_t c1 = coefficients[predictor][0];
    const int32_t c2 = coefficients[predictor][1];
    // The older sample s2 is played first; both are output frames as well as the start of the
    // prediction.
    out[0] = static_cast<int16_t>(s2);
    out[1] = static_cast<int16_t>(s1);
    int32_t frame = 2;
    const int32_t nibbles = (n - kAudioADPCMHeaderBytes * count) * 2;
    // Channels take nibbles in turn, high half first. In stereo, channel 0 gets every high nibble
    // and channel 1 every low one; in mono, both halves belong to the same channel.
    for (int32_t i = channel; i < nibbles; i += count) {
        const uint8_t byte = bytes[kAudioADPCMHeaderBytes * count + i / 2];
        const int32_t nibble = (i % 2 == 0) ? byte >> 4 : byte & 0x0F;
        const int32_t value = nibble < 8 ? nibble : nibble - 16;
        // With s1 = 100, s2 = 80, c1 = 512 and c2 = -256 the prediction is (51200 - 20480) / 256 =
        // 120. Nibble 14 means -2, so a step of 100 gives 120 - 200 = -80, and the step then
        // becomes 230 x 100 / 256 = 89.
        const int32_t predicted = (s1 * c1 + s2 * c2) / 256;
        const int16_t sample = Clamp16(predicted + value * delta);
        // A hostile block can keep growing the step: it is held below 2^24, far above what any encoder
        // reaches, so that the next product stays inside 32 bits.
        const int64_t grown = static_cast<int64_t>(kAudioADPCMAdaptation[nibble]) * delta / 256;
        delta = static_cast<int32_t>(grown < kAudioADPCMMinDelta ? kAudioADPCMMinDelta
                                     : grown > kAudioADPCMMaxDelta ? kAudioADPCMMaxDelta : grown);
        // The clamped sample, not the raw sum, feeds the next prediction; s2 must take the old s1
        // before it is replaced.
        s2 = s1;
        s1 = sample;
        out[frame++] = sample;
    }
    return true;
}

const int16_t* qvAudioDecoderADPCM::Decode(int32_t* frames, bool* end) {
    *end = false;
    *frames = 0;
    int32_t n = blockAlign;
    const int64_t position = stream->GetPosition();
    // The block that reaches the end of the data chunk is the last one and is cut to the bytes
    // left, so chunks behind the data are not decoded as sound.
    if (position + n >= dataEnd) {
        n = static_cast<int32_t>(dataEnd > position ? dataEnd - position : 0);
        *end = true;
    }
    // A tail too short for its headers yields no frames; the block pointer is still returned with
    // a count of 0.
    if (n < kAudioADPCMHeaderBytes * channels) {
        return block;
    }
    int32_t got = 0;
    stream->Read(encoded, n, &got);
    if (got < n) {
        *end = true;  // the stream ran dry before its data chunk did
        n = got;
        if (n < kAudioADPCMHeaderBytes * channels) {
            return block;
        }
    }
    bool decoded = true;
    for (int32_t c = 0; c < channels; ++c) {
        // DecodeChannel stands before the && so that it runs for each channel even after one has
        // failed. One bad channel drops the whole block to 0 frames, keeping the planes in step.
        decoded = DecodeChannel(encoded, n, c, block + c * samplesPerBlock) && decoded;
    }
    // Uses the bytes actually read, so a cut block reports fewer frames, while the planes stay
    // samplesPerBlock apart.
    const int32_t count = decoded ? (n - kAudioADPCMHeaderBytes * channels) * 2 / channels + 2 : 0;
    if (channels == 2 && requestedChannels == 1) {
        Downmix(block, count, samplesPerBlock);
    }
    // After the last block the stream returns to the first one and end is cleared, so the caller
    // can keep decoding without a seek.
    if (*end && rewindAtEnd) {
        stream->Seek(dataStart, 0);
        *end = false;
    }
    *frames = count;
    return block;
}

/*
 * Turns the data chunk of a 16-bit RIFF WAVE stream into blocks of planar samples. Probe and Open
 * apply the same header checks; Open then records the byte range of the samples, makes one
 * allocation for cues and output, and leaves the stream at the first sample. Decode reads on from
 * the stream's current position and Seek just moves that position, so both need a successful Open
 * first.
 */
#include "qvAudio/qvAudioDecoderPCM.h"

#include <cstring>

#include "qvAudio/qvAudioByteStream.h"
#include "qvAudio/qvAudioHeap.h"
#include "qvAudio/qvAudioWaveReader.h"

namespace {

constexpr int32_t kFormatBytes = 16;
constexpr int32_t kBytesPerChannelRead = 1024;  // 512 frames of 16 bits

// The size is compared before the read because bytes holds exactly 16; a longer chunk, of 18 bytes
// say, is refused.
bool ReadFormat(qvAudioWaveReader& reader, qvAudioWaveFormat* format) {
    qvAudioRiffChunk chunk;
    uint8_t bytes[kFormatBytes];
    return reader.FindChunk(qvAudioFourCC('f', 'm', 't', ' '), &chunk) && chunk.size == kFormatBytes &&
           reader.ReadChunk(chunk, bytes) && qvAudioParseWaveFormat(bytes, format) &&
           format->tag == kAudioWaveFormatPCM && format->bits == 16;
}

}  // namespace

bool qvAudioParseWaveFormat(const uint8_t* bytes, qvAudioWaveFormat* format) {
    format->tag = qvAudioReadU16(bytes);
    format->channels = qvAudioReadU16(bytes + 2);
    // A rate of 2^31 or more turns negative here and fails the check below.
    format->sampleRate = static_cast<int32_t>(qvAudioReadU32(bytes + 4));
    format->averageBytes = static_cast<int32_t>(qvAudioReadU32(bytes + 8));
    format->blockAlign = qvAudioReadU16(bytes + 12);
    format->bits = qvAudioReadU16(bytes + 14);
    return format->channels >= 1 && format->channels <= kAudioDecoderMaxChannels && format->sampleRate > 0 &&
           format->blockAlign > 0;
}

qvAudioDecoderPCM::qvAudioDecoderPCM() { strcpy(name, "PCM"); }

qvAudioDecoder* qvAudioDecoderPCM::Create() { return qvAudioNew<qvAudioDecoderPCM>(); }

// Frees the object itself too, so the caller's pointer is dead afterwards.
void qvAudioDecoderPCM::Destroy() {
    qvAudioMemFree(allocation);
    allocation = nullptr;
    qvAudioDelete(this);
}

bool qvAudioDecoderPCM::Probe(qvAudioByteStream& byteStream, int32_t) {
    qvAudioWaveReader reader;
    qvAudioWaveFormat probed;
    return reader.Attach(byteStream) && reader.IsWave() && ReadFormat(reader, &probed);
}

bool qvAudioDecoderPCM::Open(qvAudioByteStream& byteStream) {
    qvAudioWaveReader reader;
    qvAudioRiffChunk data;
    if (!reader.Attach(byteStream) || !reader.IsWave() || !ReadFormat(reader, &format) ||
        !reader.FindChunk(qvAudioFourCC('d', 'a', 't', 'a'), &data)) {
        return false;
    }
    dataStart = data.dataPosition;
    dataEnd = dataStart + data.size;
    // Widened before the multiplication, since a 300 MB chunk times 8 passes 32 bits. 176400 bytes
    // of 16-bit stereo give 176400 * 8 / 32 = 44100 frames.
    const int32_t frames = static_cast<int32_t>(static_cast<int64_t>(data.size) * 8 / (format.channels * format.bits));
    const int32_t cueCapacity = reader.CountCues();
    const size_t cueBytes = sizeof(int32_t) * static_cast<size_t>(cueCapacity);
    allocation = qvAudioMemAlloc(cueBytes + static_cast<size_t>(format.channels) * kBytesPerChannelRead);
    if (!allocation) {
        return false;
    }
    int32_t* cues = static_cast<int32_t*>(allocation);
    block = reinterpret_cast<int16_t*>(static_cast<uint8_t*>(allocation) + cueBytes);
    int32_t loopBegin;
    int32_t loopFinish;
    const int32_t markers = reader.ReadCues(&loopBegin, &loopFinish, cues, cueCapacity);
    if (!byteStream.Seek(dataStart, 0)) {
        return false;
    }
    SetFormat(format.channels, kAudioPCMBlockFrames, format.sampleRate, format.bits, frames, loopBegin, loopFinish,
              markers, cues, static_cast<int32_t>(reader.End()));
    return true;
}

int32_t qvAudioDecoderPCM::Seek(int32_t frame) {
    stream->Seek(dataStart + static_cast<int64_t>(frame) * format.blockAlign, 0);
    return frame;
}

const int16_t* qvAudioDecoderPCM::Decode(int32_t* frames, bool* end) {
    *end = false;
    int32_t count = channels * kBytesPerChannelRead;
    const int64_t position = stream->GetPosition();
    // Reaching the end exactly counts as the end. With 2048 mono bytes from 44 to 2092, the second
    // read starts at 1068, and 1068 + 1024 = 2092 sets the flag along with a full block.
    if (position + count >= dataEnd) {
        count = static_cast<int32_t>(dataEnd > position ? dataEnd - position : 0);
        *end = true;
    }
    uint8_t bytes[kAudioDecoderMaxChannels * kBytesPerChannelRead];
    int32_t got = 0;
    stream->Read(bytes, count, &got);
    if (got < count) {
        *end = true;  // the stream ran dry before its data chunk did
    }
    // The divisions drop a trailing partial frame.
    const int32_t n = got / channels / 2;
    for (int32_t c = 0; c < channels; ++c) {  // little-endian samples, interleaved, into planes
        // Planes lie 512 samples apart even when n is smaller, so a short block leaves a gap
        // between them.
        int16_t* plane = block + c * kAudioPCMBlockFrames;
        const uint8_t* at = bytes + c * 2;
        const int32_t stride = channels * 2;
        for (int32_t k = 0; k < n; ++k, at += stride) {
            plane[k] = static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
        }
    }
    if (channels > 1 && requestedChannels == 1) {
        Downmix(block, n, kAudioPCMBlockFrames);
    }
    // A looping stream hides its end: this block may be short, and the next Decode starts again at
    // dataStart.
    if (*end && rewindAtEnd) {
        stream->Seek(dataStart, 0);
        *end = false;
    }
    *frames = n;
    return block;
}

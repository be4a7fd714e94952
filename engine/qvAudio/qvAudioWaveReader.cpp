/*
 * Walks the chunks of a RIFF stream and turns its cue points and their labels into a loop range
 * and a list of markers. Attach must succeed first, since it records where the chunks begin; the
 * searches then seek to absolute positions, so they do not depend on where earlier reads left the
 * stream. Sizes and counts from the stream are checked before they are used.
 */
#include "qvAudio/qvAudioWaveReader.h"

#include <cstring>

#include "qvAudio/qvAudioByteStream.h"
#include "qvAudio/qvAudioHeap.h"

// Little-endian whatever the host: the bytes 34 12 (hex) give 0x1234.
uint16_t qvAudioReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t qvAudioReadU32(const uint8_t* p) {
    // Each byte is widened to unsigned first, because shifting a byte of 128 or more by 24 would
    // overflow a signed int.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

namespace {

bool ReadExactly(qvAudioByteStream& stream, void* destination, int32_t count) {
    int32_t got = 0;
    // A short read counts as a failure, so callers never parse a partly filled buffer.
    return stream.Read(destination, count, &got) && got == count;
}

struct CuePoint {
    uint32_t id;
    int32_t position;
};

constexpr int64_t kSubChunkHeader = 8;
constexpr int64_t kLabelMinimum = 12;  // header and cue id

}  // namespace

bool qvAudioWaveReader::Attach(qvAudioByteStream& byteStream) {
    stream = &byteStream;
    uint8_t header[12];
    // The RIFF header may start anywhere in the stream; chunk positions are counted from here.
    const int64_t start = byteStream.GetPosition();
    if (!ReadExactly(byteStream, header, 12)) {
        return false;
    }
    riff.id = qvAudioReadU32(header);
    // A size of 2^31 or more turns negative in the cast and fails the check at the end.
    riff.size = static_cast<int32_t>(qvAudioReadU32(header + 4));
    // The data starts at the form type, which is why the chunk search skips 4 more bytes.
    riff.dataPosition = start + 8;
    riff.stream = &byteStream;
    form = qvAudioReadU32(header + 8);
    return riff.size > 0;
}

bool qvAudioWaveReader::IsWave() const {
    return riff.id == qvAudioFourCC('R', 'I', 'F', 'F') && form == qvAudioFourCC('W', 'A', 'V', 'E');
}

bool qvAudioWaveReader::FindChunk(uint32_t id, qvAudioRiffChunk* chunk) {
    if (!stream) {
        return false;
    }
    int64_t position = riff.dataPosition + 4;
    while (position + 8 < End()) {
        uint8_t header[8];
        if (!stream->Seek(position, 0) || !ReadExactly(*stream, header, 8)) {
            return false;
        }
        const int32_t size = static_cast<int32_t>(qvAudioReadU32(header + 4));
        // An empty or negative size ends the whole search, and so the position always moves
        // forward.
        if (size < 1) {
            return false;
        }
        // The caller's chunk is overwritten at each step, so after a failed search it may describe
        // some other chunk.
        chunk->id = qvAudioReadU32(header);
        chunk->size = size;
        chunk->dataPosition = position + 8;
        chunk->stream = stream;
        if (chunk->id == id) {
            return true;
        }
        // Chunks are padded to an even length. One at position 12 with size 5 has its data at 20,
        // and the next header is at 20 + 5 + 1 = 26.
        position = chunk->dataPosition + size + (size & 1);
    }
    return false;
}

bool qvAudioWaveReader::ReadChunk(const qvAudioRiffChunk& chunk, void* destination) {
    // The destination must have room for chunk.size bytes.
    return chunk.stream && chunk.stream->Seek(chunk.dataPosition, 0) && ReadExactly(*chunk.stream, destination, chunk.size);
}

int32_t qvAudioWaveReader::CountCues() {
    qvAudioRiffChunk cue;
    uint8_t count[4];
    if (!FindChunk(qvAudioFourCC('c', 'u', 'e', ' '), &cue) || cue.size < 4 || !stream->Seek(cue.dataPosition, 0) ||
        !ReadExactly(*stream, count, 4)) {
        return 0;
    }
    const uint32_t n = qvAudioReadU32(count);
    // The count is compared as unsigned, so a huge value is not taken for a negative one, and the
    // product is formed in 64 bits so that it cannot wrap.
    if (n > static_cast<uint32_t>(kAudioMaxCues) || static_cast<int64_t>(n) * kAudioCuePointBytes + 4 > cue.size) {
        return 0;  // a count the chunk cannot hold is damage: no cues at all
    }
    return static_cast<int32_t>(n);
}

int32_t qvAudioWaveReader::ReadCues(int32_t* loopStart, int32_t* loopEnd, int32_t* markers, int32_t capacity) {
    *loopStart = -1;
    *loopEnd = -1;
    const int32_t count = CountCues();
    if (count == 0) {
        return 0;
    }
    // From here on the function has a single way out, which frees this block; the loops below
    // leave by break only.
    CuePoint* points = static_cast<CuePoint*>(qvAudioMemAlloc(sizeof(CuePoint) * static_cast<size_t>(count)));
    if (!points) {
        return 0;
    }
    qvAudioRiffChunk cue;
    // CountCues has just found this chunk but keeps its position to itself, so it is looked up
    // again.
    FindChunk(qvAudioFourCC('c', 'u', 'e', ' '), &cue);
    int32_t read = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t point[kAudioCuePointBytes];
        if (!stream->Seek(cue.dataPosition + 4 + static_cast<int64_t>(i) * kAudioCuePointBytes, 0) ||
            !ReadExactly(*stream, point, kAudioCuePointBytes)) {
            // A failed read keeps the cues gathered so far.
            break;
        }
        const int32_t position = static_cast<int32_t>(qvAudioReadU32(point + 4));
        int32_t at = read++;
        // The strict comparison leaves cues at equal positions in file order.
        for (; at > 0 && points[at - 1].position > position; --at) {  // kept sorted by position
            points[at] = points[at - 1];
        }
        points[at] = CuePoint{qvAudioReadU32(point), position};
    }
    qvAudioRiffChunk list;
    uint8_t type[4];
    // Only the first LIST chunk is examined. If it is not of type adtl, no cue has a label and all
    // of them count as markers.
    const bool labelled = FindChunk(qvAudioFourCC('L', 'I', 'S', 'T'), &list) && list.size >= 4 &&
                          stream->Seek(list.dataPosition, 0) && ReadExactly(*stream, type, 4) &&
                          qvAudioReadU32(type) == qvAudioFourCC('a', 'd', 't', 'l');
    const int64_t listEnd = list.dataPosition + list.size;
    int32_t markerCount = 0;
    for (int32_t i = 0; i < read; ++i) {
        bool label = false;
        bool loop = false;
        // Labels may come in any order, so each cue searches the list from its start, just past
        // the type, and stops at the first label with its id.
        for (int64_t at = list.dataPosition + 4; labelled && !label && at + kLabelMinimum <= listEnd;) {
            uint8_t head[12];
            if (!stream->Seek(at, 0) || !ReadExactly(*stream, head, 12)) {
                break;
            }
            // Kept in 64 bits so that a very large size carries the position past the end of the
            // list instead of wrapping.
            const int64_t size = qvAudioReadU32(head + 4);
            if (qvAudioReadU32(head) == qvAudioFourCC('l', 'a', 'b', 'l') && size >= 4 &&
                qvAudioReadU32(head + 8) == points[i].id) {
                char text[5] = {};
                int32_t got = 0;
                // The size includes the 4 bytes of the cue id. For "loop" with a closing zero it
                // is 9, so 4 text bytes are read and the next entry lies 8 + 9 + 1 = 18 bytes on.
                const int32_t textBytes = static_cast<int32_t>(size - 4 < 4 ? size - 4 : 4);
                stream->Read(text, textBytes, &got);
                label = true;
                // Only the first four characters count, so longer labels that begin with "loop"
                // match too.
                loop = strncmp(text, "loop", 4) == 0;
            }
            at += kSubChunkHeader + size + (size & 1);
        }
        // The cues are in position order, so the first loop label is the start and the second the
        // end; further ones become markers. Loop cues at 500 and 900 with a plain cue at 100 give
        // the range 500 to 900 and one marker, 100. Markers beyond the capacity are dropped and
        // not counted.
        if (loop && *loopStart == -1) {
            *loopStart = points[i].position;
        } else if (loop && *loopEnd == -1) {
            *loopEnd = points[i].position;
        } else if (markerCount < capacity) {
            markers[markerCount++] = points[i].position;
        }
    }
    qvAudioMemFree(points);
    return markerCount;
}

#pragma once
// The chunk container of the cut-scene files and the little-endian reads of their fields. A chunk is
// a u32 tag (four characters in file order), a u32 payload size and the payload.

#include <cstdint>
#include <cstring>

constexpr uint32_t CinTag(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

constexpr uint32_t kCinTagCinematic = CinTag("CIN!");
constexpr uint32_t kCinTagScene = CinTag("SCE!");
constexpr uint32_t kCinTagData = CinTag("DATA");
constexpr uint32_t kCinTagRefs = CinTag("REFS");
constexpr uint32_t kCinChunkHeaderSize = 8;

inline uint32_t CinReadU32(const uint8_t* p) {
    uint32_t value;
    memcpy(&value, p, sizeof value);
    return value;
}
inline uint16_t CinReadU16(const uint8_t* p) {
    uint16_t value;
    memcpy(&value, p, sizeof value);
    return value;
}
inline float CinReadF32(const uint8_t* p) {
    float value;
    memcpy(&value, p, sizeof value);
    return value;
}
inline int32_t CinReadI32(const uint8_t* p) { return static_cast<int32_t>(CinReadU32(p)); }

// A bounded run of bytes: the payload of a chunk, a track, a record.
struct CinSpan {
    const uint8_t* data = nullptr;
    uint32_t size = 0;

    bool Has(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }
    CinSpan Sub(uint32_t offset, uint32_t length) const { return {data + offset, length}; }
};

struct CinChunk {
    uint32_t tag = 0;
    CinSpan payload;
};

// Walks the chunks of a buffer one by one. A chunk whose payload runs past the buffer is reported and
// ends the walk.
class CinChunkWalker {
public:
    explicit CinChunkWalker(CinSpan buffer) : buffer(buffer) {}
    bool Next(CinChunk& chunk);

private:
    CinSpan buffer;
    uint32_t offset = 0;
};

// The chunks of one file that the library keeps.
struct CinFileChunks {
    bool hasIdentity = false;
    uint32_t version = 0;
    uint32_t second = 0;
    CinSpan data;
    CinSpan refs;
    bool hasData = false;
    bool hasRefs = false;
};

// Walks the whole buffer and keeps the identity chunk of the given tag, "DATA" and "REFS"; unknown tags
// are skipped.
CinFileChunks CinReadFileChunks(CinSpan buffer, uint32_t identityTag);

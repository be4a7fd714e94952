#pragma once
// Keyed channels of the cut-scene files. A track is {u16 subtype, u16 channel count, u32 size of the
// track with its header, u32 property id} and a key block; a key block is {u16 key count n, u8 flags,
// u8 reserved, n f32 key times ascending} followed by n fixed-size key values, at offset 4 + 4n, or at
// 8 + 2 x (n rounded down to even) when flags bit 0 is set.

#include <cstdint>

#include "qvCinematic/CinChunk.h"
#include "qvMath/qvMathTypes.h"

constexpr uint32_t kCinTrackHeaderSize = 12;
constexpr uint32_t kCinKeyBlockHeaderSize = 4;

struct CinTrack {
    uint16_t subtype = 0;
    uint16_t channels = 0;
    uint32_t property = 0;
    CinSpan whole;  // the track with its header
    CinSpan body;   // what follows the header: the key block(s)
};

// Reads the track at an offset of a span; a header or size outside the span is reported and answers false.
bool CinReadTrack(CinSpan span, uint32_t offset, CinTrack& track);

// Where a time falls between the keys of a block.
struct CinKeyLocation {
    int32_t lower = 0;
    int32_t upper = 0;
    float ratio = 0.0f;
};

class CinKeyBlock {
public:
    // Reads a key block of values of valueSize bytes at the start of a span; answers false (reported)
    // when the block or its values do not fit. An empty block reads but has no key to give.
    bool Read(CinSpan span, uint32_t valueSize);

    int32_t Count() const { return count; }
    bool Empty() const { return count == 0; }
    float Time(int32_t index) const { return CinReadF32(times + 4 * index); }
    const uint8_t* Value(int32_t index) const { return values + static_cast<uint32_t>(index) * valueSize; }
    // The bytes of the block, values included: the next block of an effect track starts after them.
    uint32_t Extent() const { return extent; }

    CinKeyLocation Locate(float t) const;

    float FirstTime() const { return count ? Time(0) : 0.0f; }
    float LastTime() const { return count ? Time(count - 1) : 0.0f; }
    // Blends of the values at a location: floats, three-float vectors (w 0), quaternions by slerp.
    float FloatAt(const CinKeyLocation& at, uint32_t offset = 0) const;
    qvMathVec VectorAt(const CinKeyLocation& at, uint32_t offset = 0) const;
    qvMathQuat QuatAt(const CinKeyLocation& at, uint32_t offset = 0) const;
    // The vector value of a block of three-float keys at a time.
    qvMathVec VectorAtTime(float t) const { return VectorAt(Locate(t)); }

private:
    const uint8_t* times = nullptr;
    const uint8_t* values = nullptr;
    uint32_t valueSize = 0;
    uint32_t extent = 0;
    int32_t count = 0;
};

qvMathVec CinReadVec3(const uint8_t* p);

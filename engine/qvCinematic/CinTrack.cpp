/*
 * Reads keyed tracks in place and blends their values at a given time. CinReadTrack bounds a track
 * and splits off its body, CinKeyBlock::Read checks that the body holds all its times and values,
 * and Locate turns a time into two key indices and a ratio for the blend methods. Read must have
 * succeeded on a block with keys before values are fetched, because the accessors do not check
 * again.
 */
#include "qvCinematic/CinTrack.h"

#include "qvCinematic/qvCinematicLibrary.h"
#include "qvMath/qvMathQuat.h"
#include "qvMath/qvMathVec.h"
#include "qvSys/qvSysLog.h"

bool CinReadTrack(CinSpan span, uint32_t offset, CinTrack& track) {
    if (!span.Has(offset, kCinTrackHeaderSize)) {
        QV_CIN_REPORT("track header past its container");
        return false;
    }
    const uint8_t* p = span.data + offset;
    const uint32_t size = CinReadU32(p + 4);
    // A size of at least the header keeps the body length below from wrapping.
    if (size < kCinTrackHeaderSize || !span.Has(offset, size)) {
        QV_CIN_REPORT("track size outside its container");
        return false;
    }
    track.subtype = CinReadU16(p);
    track.channels = CinReadU16(p + 2);
    track.property = CinReadU32(p + 8);
    track.whole = span.Sub(offset, size);
    track.body = track.whole.Sub(kCinTrackHeaderSize, size - kCinTrackHeaderSize);
    return true;
}

bool CinKeyBlock::Read(CinSpan span, uint32_t keyValueSize) {
    *this = CinKeyBlock();
    if (!span.Has(0, kCinKeyBlockHeaderSize)) {
        QV_CIN_REPORT("key block header past its track");
        return false;
    }
    const uint16_t n = CinReadU16(span.data);
    const uint8_t flags = span.data[2];
    const uint64_t valueOffset = (flags & 1) ? 8u + 2u * (n & ~1u) : 4u + 4u * uint64_t{n};
    // Without the flag, 3 keys of 8 bytes put the values at 4 + 12 = 16 and the extent at 16 + 24
    // = 40. The products are 64-bit so that a large count cannot wrap past the check.
    const uint64_t valueBytes = uint64_t{n} * keyValueSize;
    if (!span.Has(kCinKeyBlockHeaderSize, 4u * uint64_t{n}) || !span.Has(valueOffset, valueBytes)) {
        QV_CIN_REPORT("key block past its track");
        return false;
    }
    times = span.data + kCinKeyBlockHeaderSize;
    values = span.data + valueOffset;
    valueSize = keyValueSize;
    extent = static_cast<uint32_t>(valueOffset + valueBytes);
    count = n;
    return true;
}

CinKeyLocation CinKeyBlock::Locate(float t) const {
    CinKeyLocation at;
    const int32_t n = count;
    // Times up to the first key hold that key. An empty block gets the same answer, so callers
    // must test Empty before using the indices.
    if (n <= 1 || t <= Time(0)) {
        return at;
    }
    if (t >= Time(n - 1)) {
        at.lower = at.upper = n - 1;
        return at;
    }
    // Halving finds a key not later than t, or key 1, and the forward steps then reach the first
    // key after t. With times 0 to 7 and t = 2.5, i goes 4, 2, 3, which gives lower 2, upper 3 and
    // ratio 0.5.
    int32_t i = n / 2;
    while (i > 1 && Time(i) > t) {
        i /= 2;
    }
    if (i < 1) {
        i = 1;
    }
    // Unordered times (or not-a-number ones) must not walk past the last key.
    while (i < n - 1 && Time(i) <= t) {
        ++i;
    }
    at.upper = i;
    at.lower = i - 1;
    const float span = Time(at.upper) - Time(at.lower);
    // Two keys at the same time give ratio 0 instead of a division by zero.
    float ratio = span > 0.0f ? (t - Time(at.lower)) / span : 0.0f;
    // The negated test also catches a not-a-number ratio, which a plain "less than 0" would let
    // through.
    if (!(ratio >= 0.0f)) {
        ratio = 0.0f;
    } else if (ratio > 1.0f) {
        ratio = 1.0f;
    }
    at.ratio = ratio;
    return at;
}

qvMathVec CinReadVec3(const uint8_t* p) {
    return {CinReadF32(p), CinReadF32(p + 4), CinReadF32(p + 8), 0.0f};
}

float CinKeyBlock::FloatAt(const CinKeyLocation& at, uint32_t offset) const {
    const float a = CinReadF32(Value(at.lower) + offset);
    const float b = CinReadF32(Value(at.upper) + offset);
    return (1.0f - at.ratio) * a + at.ratio * b;
}

qvMathVec CinKeyBlock::VectorAt(const CinKeyLocation& at, uint32_t offset) const {
    return qvMathVec3Lerp(CinReadVec3(Value(at.lower) + offset), CinReadVec3(Value(at.upper) + offset), at.ratio);
}

qvMathQuat CinKeyBlock::QuatAt(const CinKeyLocation& at, uint32_t offset) const {
    const uint8_t* a = Value(at.lower) + offset;
    const uint8_t* b = Value(at.upper) + offset;
    const qvMathQuat qa{CinReadF32(a), CinReadF32(a + 4), CinReadF32(a + 8), CinReadF32(a + 12)};
    const qvMathQuat qb{CinReadF32(b), CinReadF32(b + 4), CinReadF32(b + 8), CinReadF32(b + 12)};
    qvMathQuat out;
    qvMathQuatSlerp(out, qa, qb, at.ratio);
    return out;
}

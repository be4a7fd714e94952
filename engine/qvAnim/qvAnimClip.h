#pragma once
// qvAnimClip: the run-time form of one skeletal animation, one read-only little-endian block used in
// place:
//   0   u32  channel count
//   4   f32  looped length (the period when played looped)
//   8   f32  length (the end when played clamped; looped length - length is the wrap interval)
//   12  channel blocks, back to back, each a multiple of 4 bytes:
//       u16 track flags (kAnimTrackRotation, kAnimTrackTranslation, kAnimTrackScale, kAnimChannelRoot
//       on the first channel), u16 reserved, u32 block size (to the next channel), u32 bone id, then
//       the present tracks in the order rotation, translation, scale.
// A track (at a 4-byte boundary): u16 key count k (at least 1), u8 flags (kAnimKeyPackedTimes, the
// value packing in bits 1-2, kAnimKeyNegateWrap, kAnimKeyRelative), u8 reserved, f32 duration D, the
// times of keys 1..k-1 (f32 each, or u16 round-down(time / D x 65535) padded to 4 bytes), then k values
// padded to 4 bytes:
//   rotation: 16 bytes (x y z w f32), or packed 6 bytes: i16 a b c, x = a / 32767, y = b / 32767,
//             z = (c without bit 0) / 32767, w = sqrt(1 - x^2 - y^2 - z^2), negative when bit 0 of c is set;
//   translation, scale: 12 bytes (x y z f32); packing 2: three i16 / 16383; packing 4 or 6: a header
//             of two f32 (base, range), then three u16 u per key, component = base + range x u / 65535.
// Key 0 lies at time 0; from the last key to D the track wraps back towards key 0.

#include <cstddef>
#include <cstdint>

#include "qvAnim/qvAnimTransform.h"

constexpr uint16_t kAnimTrackRotation = 1;
constexpr uint16_t kAnimTrackTranslation = 2;
constexpr uint16_t kAnimTrackScale = 4;
constexpr uint16_t kAnimChannelRoot = 16;

constexpr uint8_t kAnimKeyPackedTimes = 1;
constexpr uint8_t kAnimKeyPackingMask = 6;
constexpr uint8_t kAnimKeyPacked16 = 2;       // translations and scales: i16 / 16383
constexpr uint8_t kAnimKeyPackedRange = 4;    // translations and scales: base and range
constexpr uint8_t kAnimKeyNegateWrap = 8;     // rotations: the wrap segment ends on the negated first key
constexpr uint8_t kAnimKeyRelative = 16;      // values add to the bone's reference pose

constexpr size_t kAnimClipHeaderBytes = 12;
constexpr size_t kAnimChannelHeaderBytes = 12;
constexpr size_t kAnimTrackHeaderBytes = 8;
constexpr float kAnimTimeEpsilon = 0.000001f;  // a time at or after a track's end samples this far before it

enum qvAnimTrackKind { kAnimRotationTrack = 0, kAnimTranslationTrack = 1, kAnimScaleTrack = 2 };

// One decoded track header.
struct qvAnimTrackView {
    const uint8_t* times = nullptr;
    const uint8_t* values = nullptr;
    int keys = 0;
    uint8_t flags = 0;
    float duration = 0.0f;
    int kind = kAnimRotationTrack;
};

// One decoded channel header with its tracks.
struct qvAnimChannelView {
    uint16_t trackFlags = 0;
    uint32_t blockSize = 0;
    uint32_t boneId = 0;
    qvAnimTrackView tracks[3];  // rotation, translation, scale; keys 0 when absent
};

class qvAnimClip {
public:
    // Attaches the block when it is sound; otherwise logs the reason, stays detached and answers false.
    bool Validate(const uint8_t* block, size_t size);
    bool IsAttached() const { return data != nullptr; }
    void Detach() { *this = qvAnimClip{}; }

    uint32_t GetChannelCount() const { return channelCount; }
    float GetLoopedLength() const { return loopedLength; }
    float GetLength() const { return length; }
    const uint8_t* GetData() const { return data; }
    size_t GetSize() const { return size; }

    // Channel walking: the first channel's offset, and the next one's after `at`.
    static constexpr size_t FirstChannel() { return kAnimClipHeaderBytes; }
    // Decodes the channel at `at` (trusted: the block was validated).
    void GetChannel(size_t at, qvAnimChannelView& out) const;

private:
    const uint8_t* data = nullptr;
    size_t size = 0;
    uint32_t channelCount = 0;
    float loopedLength = 0.0f;
    float length = 0.0f;
};

// The byte size of a track of `keys` keys with these flags (its header included).
size_t qvAnimTrackSize(int kind, int keys, uint8_t flags);

// Samples one channel at time t over `base` (the bone's reference pose, or identity for the root):
// present tracks replace the base values, relative ones combine with them.
void qvAnimSampleChannel(const qvAnimChannelView& channel, float t, const qvAnimTransform& base, qvAnimTransform& out);
// One track's value at t: a rotation (x y z w) or a vector (w 0).
qvMathVec qvAnimSampleTrack(const qvAnimTrackView& track, float t);

// The key interval of a track at t (t already clamped to [0, D)): lower and upper key and the fraction.
struct qvAnimKeySpan {
    int lower = 0;
    int upper = 0;
    float fraction = 0.0f;
};
qvAnimKeySpan qvAnimFindKeySpan(const qvAnimTrackView& track, float t);

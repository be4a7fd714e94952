/*
 * Reads packed animation clips in place and samples them. Validate walks a block once, checking
 * that the channels and their tracks fit, and attaches the clip only if all of them do; GetChannel
 * then builds views into that memory without checking again. Sampling a channel clamps the time,
 * finds the two keys around it, decodes and interpolates them, and applies the result to a base
 * transform. Validation, views and decoding share the same size rules, so a change to the layout
 * must be made in all of them.
 */
#include "qvAnim/qvAnimClip.h"

#include <cmath>

#include "qvAnim/qvAnimLibrary.h"
#include "qvMath/qvMathQuat.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr float kPackedTimeScale = 65535.0f;
constexpr float kPackedRotationScale = 32767.0f;
constexpr float kPacked16Scale = 16383.0f;
constexpr float kPackedRangeScale = 65535.0f;

// Rounds up to a multiple of 4, so 6 becomes 8 and 8 stays 8.
size_t Pad4(size_t n) { return (n + 3u) / 4u * 4u; }

size_t TimesSize(int keys, uint8_t flags) {
    if (keys < 2) {
        return 0;
    }
    // Key 0 lies at time 0 and has no stored time. Four keys store three times: 12 bytes as
    // floats, or 6 padded to 8 when packed.
    const size_t stored = static_cast<size_t>(keys - 1);
    return (flags & kAnimKeyPackedTimes) ? Pad4(stored * 2u) : stored * 4u;
}

size_t ValuesSize(int kind, int keys, uint8_t flags) {
    const size_t k = static_cast<size_t>(keys);
    // Must match DecodeValue. Any packing gives a rotation 6 bytes per key. For the other kinds, a
    // packing other than 0 and packed16 means a base and a range of 8 bytes in front of the keys:
    // three keys take 8 + 20 = 28 bytes.
    const uint8_t packing = flags & kAnimKeyPackingMask;
    if (kind == kAnimRotationTrack) {
        return packing == 0 ? 16u * k : Pad4(6u * k);
    }
    if (packing == 0) {
        return 12u * k;
    }
    if (packing == kAnimKeyPacked16) {
        return Pad4(6u * k);
    }
    return 8u + Pad4(6u * k);
}

// Reads just the header and computes where times and values start, without touching them. The
// caller must know that the header fits; Validate checks the rest afterwards.
void ReadTrackHeader(const uint8_t* p, int kind, qvAnimTrackView& out) {
    out.keys = qvSysReadLE16(p);
    out.flags = p[2];
    out.duration = qvSysReadLEFloat(p + 4);
    out.kind = kind;
    out.times = p + kAnimTrackHeaderBytes;
    out.values = out.times + TimesSize(out.keys, out.flags);
}

// Time of key i (1..k-1) of a float-time track.
float KeyTime(const qvAnimTrackView& track, int i) { return qvSysReadLEFloat(track.times + 4u * static_cast<size_t>(i - 1)); }
// Quantised time of key i (1..k-1) of a packed-time track.
uint32_t PackedKeyTime(const qvAnimTrackView& track, int i) { return qvSysReadLE16(track.times + 2u * static_cast<size_t>(i - 1)); }

qvMathVec DecodeValue(const qvAnimTrackView& track, int key) {
    const uint8_t packing = track.flags & kAnimKeyPackingMask;
    const size_t k = static_cast<size_t>(key);
    if (track.kind == kAnimRotationTrack) {
        if (packing == 0) {
            const uint8_t* p = track.values + 16u * k;
            return {qvSysReadLEFloat(p), qvSysReadLEFloat(p + 4), qvSysReadLEFloat(p + 8), qvSysReadLEFloat(p + 12)};
        }
        const uint8_t* p = track.values + 6u * k;
        const int16_t a = static_cast<int16_t>(qvSysReadLE16(p));
        const int16_t b = static_cast<int16_t>(qvSysReadLE16(p + 2));
        const int16_t c = static_cast<int16_t>(qvSysReadLE16(p + 4));
        const float x = a / kPackedRotationScale;
        const float y = b / kPackedRotationScale;
        // The lowest bit of the third number is the sign of w, so it is masked out of z. The size
        // of w follows from unit length, with the rest clamped at 0 because rounding can make it
        // slightly negative. Stored 0, 0, 1 decodes to (0, 0, 0, -1).
        const float z = static_cast<int16_t>(c & ~1) / kPackedRotationScale;
        const float rest = 1.0f - x * x - y * y - z * z;
        const float w = std::sqrt(rest > 0.0f ? rest : 0.0f);
        return {x, y, z, (c & 1) ? -w : w};
    }
    if (packing == 0) {
        const uint8_t* p = track.values + 12u * k;
        return {qvSysReadLEFloat(p), qvSysReadLEFloat(p + 4), qvSysReadLEFloat(p + 8), 0.0f};
    }
    if (packing == kAnimKeyPacked16) {
        const uint8_t* p = track.values + 6u * k;
        // 16383 stands for 1.0, so the signed 16-bit numbers reach about -2 to 2.
        return {static_cast<int16_t>(qvSysReadLE16(p)) / kPacked16Scale,
                static_cast<int16_t>(qvSysReadLE16(p + 2)) / kPacked16Scale,
                static_cast<int16_t>(qvSysReadLE16(p + 4)) / kPacked16Scale, 0.0f};
    }
    // One base and one range serve all three components and all keys of the track. With base -1
    // and range 2, a stored 65535 gives 1.
    const float base = qvSysReadLEFloat(track.values);
    const float range = qvSysReadLEFloat(track.values + 4);
    const uint8_t* p = track.values + 8u + 6u * k;
    return {base + range * (qvSysReadLE16(p) / kPackedRangeScale), base + range * (qvSysReadLE16(p + 2) / kPackedRangeScale),
            base + range * (qvSysReadLE16(p + 4) / kPackedRangeScale), 0.0f};
}

float Ratio(float numerator, float denominator) { return denominator > 0.0f ? numerator / denominator : 0.0f; }

// Halving probe from the middle, then a forward scan: the first key index whose time is above `at`.
template <typename Time, typename TimeOf>
int ProbeUpper(const qvAnimTrackView& track, Time at, TimeOf timeOf) {
    // Needs ascending key times and a time before the last key, which the callers handle first.
    // With 9 keys, key i at time i and a time of 1.5, the probe goes 4, 2, 1 and the scan steps
    // forward to 2. A time equal to a key's own moves past it, so that key becomes the lower one
    // with fraction 0.
    const int keys = track.keys;
    int index = keys / 2;
    while (index > 1 && at < timeOf(track, index)) {
        index /= 2;
    }
    if (index < 1) {
        index = 1;
    }
    while (index < keys - 1 && timeOf(track, index) <= at) {
        ++index;
    }
    return index;
}

qvAnimKeySpan FloatSpan(const qvAnimTrackView& track, float t) {
    const int k = track.keys;
    qvAnimKeySpan span;
    const float last = KeyTime(track, k - 1);
    // Past the last key the track blends back to key 0 over the time left to the duration. With
    // the last key at 0.8 and a duration of 1, time 0.9 gives fraction 0.5. Ratio returns 0 when
    // the last key sits at the end.
    if (t >= last) {
        span.lower = k - 1;
        span.upper = 0;
        span.fraction = Ratio(t - last, track.duration - last);
        return span;
    }
    const int upper = ProbeUpper(track, t, KeyTime);
    span.upper = upper;
    span.lower = upper - 1;
    const float lowerTime = span.lower == 0 ? 0.0f : KeyTime(track, span.lower);
    span.fraction = Ratio(t - lowerTime, KeyTime(track, upper) - lowerTime);
    return span;
}

qvAnimKeySpan PackedSpan(const qvAnimTrackView& track, float t) {
    const int k = track.keys;
    qvAnimKeySpan span;
    float ratio = t / track.duration;
    // Written as a negation so that NaN also becomes 0.
    if (!(ratio >= 0.0f)) {
        ratio = 0.0f;
    } else if (ratio > 1.0f) {
        ratio = 1.0f;
    }
    // Quantises the time to the keys' own scale, so the comparisons below are exact integer ones.
    // A quarter of the duration is 16383.75, cut to 16383.
    const uint32_t q = static_cast<uint16_t>(static_cast<uint32_t>(ratio * kPackedTimeScale));
    const uint32_t first = PackedKeyTime(track, 1);
    const uint32_t last = PackedKeyTime(track, k - 1);
    // The division below cannot be by zero, since q < first means that first is at least 1.
    if (q < first) {
        span.lower = 0;
        span.upper = 1;
        span.fraction = static_cast<float>(q) / static_cast<float>(first);
        return span;
    }
    if (q >= last) {
        span.lower = k - 1;
        span.upper = 0;
        span.fraction = Ratio(static_cast<float>(q - last), kPackedTimeScale - static_cast<float>(last));
        return span;
    }
    const int upper = ProbeUpper(track, q, PackedKeyTime);
    span.upper = upper;
    span.lower = upper - 1;
    const uint32_t lowerTime = span.lower == 0 ? 0u : PackedKeyTime(track, span.lower);
    const uint32_t upperTime = PackedKeyTime(track, upper);
    span.fraction = upperTime > lowerTime ? static_cast<float>(q - lowerTime) / static_cast<float>(upperTime - lowerTime) : 0.0f;
    return span;
}

}  // namespace

size_t qvAnimTrackSize(int kind, int keys, uint8_t flags) {
    return kAnimTrackHeaderBytes + TimesSize(keys, flags) + Pad4(ValuesSize(kind, keys, flags));
}

bool qvAnimClip::Validate(const uint8_t* block, size_t blockSize) {
    // Detaching first means that a rejected block leaves the clip empty instead of still pointing
    // at an earlier one.
    Detach();
    qvLibrary& lib = qvAnimGetLibrary();
    QV_GUARD_RET(lib, block && blockSize >= kAnimClipHeaderBytes, false, "clip block of %zu bytes has no header", blockSize);
    const uint32_t count = qvSysReadLE32(block);
    size_t at = kAnimClipHeaderBytes;
    for (uint32_t c = 0; c < count; ++c) {
        // `at` does not exceed blockSize, because channel sizes are checked before they are added;
        // the unsigned subtraction therefore cannot wrap round.
        QV_GUARD_RET(lib, blockSize - at >= kAnimChannelHeaderBytes, false, "clip channel %u leaves the clip", c);
        const uint16_t trackFlags = qvSysReadLE16(block + at);
        const uint32_t channelSize = qvSysReadLE32(block + at + 4);
        QV_GUARD_RET(lib, channelSize >= kAnimChannelHeaderBytes && channelSize <= blockSize - at && channelSize % 4 == 0,
                     false, "clip channel %u of %u bytes leaves the clip", c, channelSize);
        size_t used = kAnimChannelHeaderBytes;
        for (int kind = 0; kind < 3; ++kind) {
            if (!(trackFlags & (1u << kind))) {
                continue;
            }
            QV_GUARD_RET(lib, channelSize - used >= kAnimTrackHeaderBytes, false,
                         "clip channel %u of %u bytes is shorter than its tracks", c, channelSize);
            qvAnimTrackView track;
            ReadTrackHeader(block + at + used, kind, track);
            // Rejecting empty tracks lets a key count of 0 stand for an absent track in the
            // channel views.
            QV_GUARD_RET(lib, track.keys > 0, false, "clip channel %u track %d has no key", c, kind);
            // PackedSpan divides by the duration, so packed times need one above zero; NaN fails
            // this test as well.
            QV_GUARD_RET(lib, !(track.flags & kAnimKeyPackedTimes) || track.duration > 0.0f, false,
                         "clip channel %u track %d has packed times over a duration of %g", c, kind,
                         static_cast<double>(track.duration));
            const size_t trackSize = qvAnimTrackSize(kind, track.keys, track.flags);
            QV_GUARD_RET(lib, channelSize - used >= trackSize, false,
                         "clip channel %u of %u bytes is shorter than its tracks", c, channelSize);
            used += trackSize;
        }
        // Steps by the stated size, not by the bytes used, so a channel may carry extra bytes
        // after its tracks.
        at += channelSize;
    }
    // The block is not copied and must stay in memory unchanged for as long as the clip or its
    // views are in use.
    data = block;
    size = blockSize;
    channelCount = count;
    loopedLength = qvSysReadLEFloat(block + 4);
    length = qvSysReadLEFloat(block + 8);
    return true;
}

// Does no bounds checks: `at` must be the start of a channel in a block that passed Validate.
// Tracks follow one another in kind order without offsets, so the size of each present track is
// needed to find the next. Absent ones get a blank view.
void qvAnimClip::GetChannel(size_t at, qvAnimChannelView& out) const {
    const uint8_t* p = data + at;
    out.trackFlags = qvSysReadLE16(p);
    out.blockSize = qvSysReadLE32(p + 4);
    out.boneId = qvSysReadLE32(p + 8);
    size_t used = kAnimChannelHeaderBytes;
    for (int kind = 0; kind < 3; ++kind) {
        out.tracks[kind] = qvAnimTrackView{};
        if (out.trackFlags & (1u << kind)) {
            ReadTrackHeader(p + used, kind, out.tracks[kind]);
            used += qvAnimTrackSize(kind, out.tracks[kind].keys, out.tracks[kind].flags);
        }
    }
}

qvAnimKeySpan qvAnimFindKeySpan(const qvAnimTrackView& track, float t) {
    if (track.keys < 2) {
        return qvAnimKeySpan{};
    }
    return (track.flags & kAnimKeyPackedTimes) ? PackedSpan(track, t) : FloatSpan(track, t);
}

qvMathVec qvAnimSampleTrack(const qvAnimTrackView& track, float t) {
    // Does not loop the time: negative values and NaN become 0, and values past the end stop just
    // short of the duration. Callers that want looping must wrap the time themselves.
    if (!(t >= 0.0f)) {
        t = 0.0f;
    }
    if (t >= track.duration) {
        t = track.duration - kAnimTimeEpsilon;
    }
    if (track.keys == 1) {
        return DecodeValue(track, 0);
    }
    const qvAnimKeySpan span = qvAnimFindKeySpan(track, t);
    const qvMathVec a = DecodeValue(track, span.lower);
    qvMathVec b = DecodeValue(track, span.upper);
    if (track.kind == kAnimRotationTrack) {
        // A quaternion and its negative are the same rotation but lead the interpolation along
        // different arcs. The flag picks the sign for the step from the last key back to key 0.
        if (span.upper == 0 && (track.flags & kAnimKeyNegateWrap)) {
            b = {-b.x, -b.y, -b.z, -b.w};
        }
        qvMathQuat out;
        qvMathQuatSlerpDirect(out, qvMathQuat(a), qvMathQuat(b), span.fraction);
        return out;
    }
    const float f = span.fraction;
    return {a.x * (1.0f - f) + b.x * f, a.y * (1.0f - f) + b.y * f, a.z * (1.0f - f) + b.z * f, 0.0f};
}

void qvAnimSampleChannel(const qvAnimChannelView& channel, float t, const qvAnimTransform& base, qvAnimTransform& out) {
    // Starting from the base keeps its values for tracks that the channel lacks.
    out = base;
    if (!(t >= 0.0f)) {
        t = 0.0f;
    }
    const qvAnimTrackView& rotation = channel.tracks[kAnimRotationTrack];
    if (rotation.keys > 0) {
        const qvMathQuat q(qvAnimSampleTrack(rotation, t));
        // Relative tracks hold changes to the base: rotations are multiplied, translations added
        // and scales multiplied. A base scale of 2 with a sampled 1.5 gives 3, so the neutral
        // scale is 1 and the neutral translation 0.
        if (rotation.flags & kAnimKeyRelative) {
            qvMathQuatProduct(out.rotation, base.rotation, q);
        } else {
            out.rotation = q;
        }
    }
    const qvAnimTrackView& translation = channel.tracks[kAnimTranslationTrack];
    if (translation.keys > 0) {
        const qvMathVec v = qvAnimSampleTrack(translation, t);
        if (translation.flags & kAnimKeyRelative) {
            // The sampled w is dropped and the base's kept, here and in the scale below.
            out.translation = {base.translation.x + v.x, base.translation.y + v.y, base.translation.z + v.z, base.translation.w};
        } else {
            out.translation = {v.x, v.y, v.z, base.translation.w};
        }
    }
    const qvAnimTrackView& scale = channel.tracks[kAnimScaleTrack];
    if (scale.keys > 0) {
        const qvMathVec v = qvAnimSampleTrack(scale, t);
        if (scale.flags & kAnimKeyRelative) {
            out.scale = {base.scale.x * v.x, base.scale.y * v.y, base.scale.z * v.z, base.scale.w};
        } else {
            out.scale = {v.x, v.y, v.z, base.scale.w};
        }
    }
}

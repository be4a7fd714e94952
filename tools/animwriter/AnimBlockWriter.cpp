/*
 * Serialises skeleton and clip specs into byte vectors, least significant byte first, so the
 * result does not depend on the host's byte order. The Put functions append, while SetU32
 * overwrites a field already written, which lets a clip channel's size be filled in once its
 * tracks are known. The skeleton writer checks its spec, then lays down parents, an id table
 * sorted for lookup, reference transforms and inverse bind data. The clip writer checks each
 * channel and hands its present tracks to WriteTrack. BuildAnimHostile runs both writers on small
 * specs and then damages the bytes at offsets that follow from this layout, so a change of layout
 * must be carried over there.
 */
#include "animwriter/AnimBlockWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qvAnim/qvAnimClip.h"
#include "qvAnim/qvAnimSkeleton.h"
#include "qvAnim/qvAnimSkeletonDesc.h"
#include "qvMath/qvMathMatrix.h"

namespace {

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// Copies the float's bit pattern through memcpy, which avoids the undefined behaviour of reading a
// float through an integer pointer.
void PutF32(std::vector<uint8_t>& out, float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    PutU32(out, bits);
}

void PutVec(std::vector<uint8_t>& out, const qvMathVec& v) {
    for (int i = 0; i < 4; ++i) {
        PutF32(out, v[i]);
    }
}

// Pads with zeros until the bytes since `from` are a multiple of four; 18 bytes of values gain
// two. Alignment is relative to `from`, not to the start of the block.
void Pad4(std::vector<uint8_t>& out, size_t from) {
    while ((out.size() - from) % 4 != 0) {
        out.push_back(0);
    }
}

// Overwrites four bytes in place; they must already exist, since the vector is not grown.
void SetU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// Rounds half away from zero and clamps to the symmetric range, so an input beyond 32767 / scale
// saturates instead of wrapping to the other sign.
int16_t Quantise(float v, float scale) {
    const float q = std::round(v * scale);
    return static_cast<int16_t>(std::clamp(q, -32767.0f, 32767.0f));
}

// Fills the matrices in bone order, each local matrix multiplied by its parent's finished one.
// This works only because a parent precedes its children, which the caller has checked.
void ModelMatrices(const AnimSkeletonSpec& spec, std::vector<qvMathMatrix>& model) {
    model.resize(spec.bones.size());
    for (size_t i = 0; i < spec.bones.size(); ++i) {
        qvAnimTransformToMatrix(spec.bones[i].reference, model[i]);
        if (spec.bones[i].parent >= 0) {
            qvMathMatrixMultiply(model[i], model[i], model[static_cast<size_t>(spec.bones[i].parent)]);
        }
    }
}

// Appends an eight-byte header (key count, flags, a zero byte, duration), then the key times, then
// the values. The caller guarantees at least one key and as many times as values.
void WriteTrack(std::vector<uint8_t>& out, int kind, const AnimTrackSpec& track) {
    const size_t start = out.size();
    const size_t k = track.values.size();
    uint8_t flags = track.packedTimes ? kAnimKeyPackedTimes : 0;
    uint8_t packing = track.packing & kAnimKeyPackingMask;
    // Rotations have a single packed form, so the flag is normalised to the form really written
    // below.
    if (kind == kAnimRotationTrack && packing != 0) {
        packing = kAnimKeyPacked16;
    }
    flags = static_cast<uint8_t>(flags | packing | (track.negateWrap ? kAnimKeyNegateWrap : 0) |
                                 (track.relative ? kAnimKeyRelative : 0));
    PutU16(out, static_cast<uint16_t>(k));
    out.push_back(flags);
    out.push_back(0);
    PutF32(out, track.duration);
    // Key 0 has no stored time, so a track of k keys holds k - 1 times and a single-key track
    // none.
    for (size_t i = 1; i < k; ++i) {
        if (track.packedTimes) {
            // A packed time is a fraction of the duration in 65535ths: time 0.5 over duration 1.25
            // gives 26214. Rounding down keeps it from landing after the true time.
            const float q = std::floor(track.times[i] / track.duration * 65535.0f);
            PutU16(out, static_cast<uint16_t>(std::clamp(q, 0.0f, 65535.0f)));
        } else {
            PutF32(out, track.times[i]);
        }
    }
    // An odd number of packed times ends on a half word; padding here starts the values on a
    // multiple of four from the track's start.
    Pad4(out, start);
    const size_t valuesStart = out.size();
    if (kind == kAnimRotationTrack) {
        for (const qvMathVec& q : track.values) {
            if (packing == 0) {
                PutVec(out, q);
                continue;
            }
            PutU16(out, static_cast<uint16_t>(Quantise(q.x, 32767.0f)));
            PutU16(out, static_cast<uint16_t>(Quantise(q.y, 32767.0f)));
            // Six bytes hold the quaternion: w's magnitude is dropped and its sign takes the
            // lowest bit of z, at the cost of one bit of z's precision. A z of 0.7071 quantises to
            // 23170, stored as 23170 for w >= 0 and as 23171 for w < 0.
            const int16_t c = static_cast<int16_t>((Quantise(q.z, 32767.0f) & ~1) | (q.w < 0.0f ? 1 : 0));
            PutU16(out, static_cast<uint16_t>(c));
        }
    } else if (packing == 0) {
        for (const qvMathVec& v : track.values) {
            PutF32(out, v.x);
            PutF32(out, v.y);
            PutF32(out, v.z);
        }
    } else if (packing == kAnimKeyPacked16) {
        for (const qvMathVec& v : track.values) {
            for (int c = 0; c < 3; ++c) {
                // The scale 16383 leaves room for components up to about 2 either way; 1.5 becomes
                // 24575, and anything larger saturates.
                PutU16(out, static_cast<uint16_t>(Quantise(v[c], 16383.0f)));
            }
        }
    } else {
        // One low and one range serve all keys and all three axes, so an axis with small movement
        // shares the step size of the widest one.
        float low = track.values[0].x, high = low;
        for (const qvMathVec& v : track.values) {
            for (int c = 0; c < 3; ++c) {
                low = std::min(low, v[c]);
                high = std::max(high, v[c]);
            }
        }
        const float range = high - low;
        PutF32(out, low);
        PutF32(out, range);
        for (const qvMathVec& v : track.values) {
            for (int c = 0; c < 3; ++c) {
                // A track whose components are all equal has range 0; its steps are written as 0
                // to avoid dividing by zero, and low alone carries the value.
                const float u = range > 0.0f ? std::round((v[c] - low) / range * 65535.0f) : 0.0f;
                PutU16(out, static_cast<uint16_t>(std::clamp(u, 0.0f, 65535.0f)));
            }
        }
    }
    // Together with the padding of the times, this makes the whole track a multiple of four bytes
    // long, so the next track or channel starts aligned.
    Pad4(out, valuesStart);
}

}  // namespace

bool WriteAnimSkeletonBlock(const AnimSkeletonSpec& spec, std::vector<uint8_t>& block) {
    const int n = static_cast<int>(spec.bones.size());
    if (n > kAnimMaxBones) {
        return false;
    }
    for (int i = 0; i < n; ++i) {
        // Rejects a bone that is its own parent as well as a later one. Both checks run before the
        // block is cleared, so a refused spec leaves the caller's bytes untouched.
        if (spec.bones[static_cast<size_t>(i)].parent < -1 || spec.bones[static_cast<size_t>(i)].parent >= i) {
            return false;
        }
    }
    const uint16_t flags = static_cast<uint16_t>((spec.bindVectors ? kAnimSkeletonBindVectors : 0) |
                                                 (spec.scaleCompensation ? kAnimSkeletonScaleCompensation : 0));
    block.clear();
    PutU16(block, static_cast<uint16_t>(n));
    PutU16(block, flags);
    for (const AnimBoneSpec& bone : spec.bones) {
        PutU32(block, static_cast<uint32_t>(bone.parent));
    }
    std::vector<std::pair<uint32_t, int>> ids;
    for (int i = 0; i < n; ++i) {
        ids.emplace_back(qvAnimNameId(spec.bones[static_cast<size_t>(i)].name.c_str()), i);
    }
    // Ids are sorted for lookup, and the second table below gives the bone index for each id in
    // the same order. The stable sort keeps bones with equal ids in bone order.
    std::stable_sort(ids.begin(), ids.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& id : ids) {
        PutU32(block, id.first);
    }
    for (const auto& id : ids) {
        PutU32(block, static_cast<uint32_t>(id.second));
    }
    // Zero-fills the gap between the index table and the reference transforms, whose offset the
    // reader's own class decides.
    block.resize(qvAnimSkeleton::ReferenceOffset(n), 0);
    for (const AnimBoneSpec& bone : spec.bones) {
        PutVec(block, bone.reference.rotation);
        PutVec(block, bone.reference.translation);
        PutVec(block, bone.reference.scale);
    }
    std::vector<qvMathMatrix> model;
    ModelMatrices(spec, model);
    for (const qvMathMatrix& m : model) {
        if (spec.bindVectors) {
            // Row 3 holds the model position, so a bone at (0, 2, 0) writes (0, -2, 0, 1): 16
            // bytes a bone against 64 for the matrix form.
            PutVec(block, {-m[3].x, -m[3].y, -m[3].z, 1.0f});
            continue;
        }
        qvMathMatrix inverse;
        qvMathMatrixInverse(m, inverse);
        for (int r = 0; r < 4; ++r) {
            PutVec(block, inverse[r]);
        }
    }
    return true;
}

// Parts the description leaves out keep the defaults of qvAnimTransform, and both skeleton flags
// stay off.
AnimSkeletonSpec AnimSkeletonSpecOf(const qvAnimSkeletonDesc& desc) {
    AnimSkeletonSpec spec;
    for (int i = 0; i < desc.GetBoneCount(); ++i) {
        const qvAnimBoneDesc& bone = desc.GetBones()[i];
        AnimBoneSpec out;
        out.name = bone.name;
        out.parent = bone.parent;
        if (bone.hasRotation) {
            out.reference.rotation = bone.rotation;
        }
        if (bone.hasTranslation) {
            out.reference.translation = {bone.translation.x, bone.translation.y, bone.translation.z, 0.0f};
        }
        if (bone.hasScale) {
            out.reference.scale = {bone.scale.x, bone.scale.y, bone.scale.z, 0.0f};
        }
        spec.bones.push_back(out);
    }
    return spec;
}

// Bone 0 stands at the origin, so bone b has model height b. A count of zero or less gives an
// empty spec.
AnimSkeletonSpec AnimChainSkeleton(int bones) {
    AnimSkeletonSpec spec;
    for (int b = 0; b < bones; ++b) {
        AnimBoneSpec bone;
        bone.name = "Bone" + std::to_string(b);
        bone.parent = b - 1;
        bone.reference.translation = {0.0f, b == 0 ? 0.0f : 1.0f, 0.0f, 0.0f};
        spec.bones.push_back(bone);
    }
    return spec;
}

// Clears the block first, so after a false return it may hold the channels written before the
// refused one and must not be used.
bool WriteAnimClipBlock(const AnimClipSpec& spec, std::vector<uint8_t>& block) {
    block.clear();
    PutU32(block, static_cast<uint32_t>(spec.channels.size()));
    PutF32(block, spec.loopedLength);
    PutF32(block, spec.length);
    for (const AnimChannelSpec& channel : spec.channels) {
        uint16_t flags = channel.root ? kAnimChannelRoot : 0;
        for (int kind = 0; kind < 3; ++kind) {
            if (!channel.has[kind]) {
                continue;
            }
            const AnimTrackSpec& track = channel.tracks[kind];
            if (track.values.empty() || track.times.size() != track.values.size()) {
                return false;
            }
            // The bit of a present track is its kind, 0 to 2, and the tracks follow the channel
            // header in that same order.
            flags = static_cast<uint16_t>(flags | (1u << kind));
        }
        const size_t start = block.size();
        PutU16(block, flags);
        PutU16(block, 0);
        PutU32(block, 0);
        PutU32(block, channel.boneId);
        for (int kind = 0; kind < 3; ++kind) {
            if (channel.has[kind]) {
                WriteTrack(block, kind, channel.tracks[kind]);
            }
        }
        // The size, known only now, counts from the channel's own header, so adding it to the
        // channel's offset gives the next channel.
        SetU32(block, start + 4, static_cast<uint32_t>(block.size() - start));
    }
    return true;
}

// The rotation keys turn 0, 90 and 180 degrees about z. The scale track has one key with equal
// components, which exercises the zero range of the range-packed form.
AnimClipSpec AnimSampleClip() {
    AnimClipSpec clip;
    clip.length = 1.0f;
    clip.loopedLength = 1.25f;
    AnimChannelSpec root;
    root.root = true;
    root.has[kAnimTranslationTrack] = true;
    root.tracks[kAnimTranslationTrack] = {{0.0f, 1.0f}, {{0, 0, 0, 0}, {0, 0, 2, 0}}, 1.25f};
    clip.channels.push_back(root);
    AnimChannelSpec bone;
    bone.boneId = qvAnimNameId("Bone1");
    bone.has[kAnimRotationTrack] = bone.has[kAnimTranslationTrack] = bone.has[kAnimScaleTrack] = true;
    const float s = std::sqrt(0.5f);
    bone.tracks[kAnimRotationTrack] = {{0.0f, 0.5f, 1.0f}, {{0, 0, 0, 1}, {0, 0, s, s}, {0, 0, 1, 0}}, 1.25f, true, 2, true};
    bone.tracks[kAnimTranslationTrack] = {{0.0f, 0.5f}, {{0, 1, 0, 0}, {0, 1.5f, 0, 0}}, 1.25f, false, kAnimKeyPacked16};
    bone.tracks[kAnimScaleTrack] = {{0.0f}, {{1, 1, 1, 0}}, 1.25f, true, kAnimKeyPackedRange};
    clip.channels.push_back(bone);
    return clip;
}

// One row per AnimHostile value. A new value needs a row, the array size changed here and in the
// header, and a case in BuildAnimHostile, which otherwise returns the undamaged sample clip.
const AnimHostileVariant kAnimHostileVariants[11] = {
    {AnimHostile::SkeletonTooManyBones, "skeleton-too-many-bones", false, "kAnimMaxBones"},
    {AnimHostile::SkeletonTruncated, "skeleton-truncated", false, "leaves its block"},
    {AnimHostile::SkeletonParentNotLower, "skeleton-parent-not-lower", false, "has parent"},
    {AnimHostile::SkeletonIdsDescending, "skeleton-ids-descending", false, "do not ascend"},
    {AnimHostile::SkeletonIndexOutOfRange, "skeleton-index-out-of-range", false, "names bone"},
    {AnimHostile::SkeletonBindBeyondBlock, "skeleton-bind-beyond-block", false, "inverse bind data leaves"},
    {AnimHostile::ClipHeaderTruncated, "clip-header-truncated", true, "has no header"},
    {AnimHostile::ClipChannelLeaves, "clip-channel-leaves", true, "leaves the clip"},
    {AnimHostile::ClipChannelShorterThanTracks, "clip-channel-shorter-than-tracks", true, "shorter than its tracks"},
    {AnimHostile::ClipZeroKeys, "clip-zero-keys", true, "has no key"},
    {AnimHostile::ClipPackedDurationZero, "clip-packed-duration-zero", true, "packed times over a duration"},
};

std::vector<uint8_t> BuildAnimHostile(AnimHostile kind) {
    std::vector<uint8_t> block;
    const AnimSkeletonSpec chain = AnimChainSkeleton(3);
    const size_t n = chain.bones.size();
    switch (kind) {
    case AnimHostile::SkeletonTooManyBones:
        WriteAnimSkeletonBlock(chain, block);
        block[0] = 0;  // 256 bones
        block[1] = 1;
        // Grown to the full size of a 256-bone block, so that the bone count is at fault and not
        // the length.
        block.resize(qvAnimSkeleton::BlockSize(256, 0), 0);
        return block;
    case AnimHostile::SkeletonTruncated:
        WriteAnimSkeletonBlock(chain, block);
        // Cuts inside the first bone's reference transform, which takes 48 bytes.
        block.resize(qvAnimSkeleton::ReferenceOffset(3) + 40);
        return block;
    case AnimHostile::SkeletonParentNotLower:
        WriteAnimSkeletonBlock(chain, block);
        SetU32(block, 4 + 4, 1);  // bone 1 its own parent
        return block;
    case AnimHostile::SkeletonIdsDescending: {
        WriteAnimSkeletonBlock(chain, block);
        // Past the four-byte header and n parents lie the ids; swapping the first two breaks their
        // ascending order.
        const size_t ids = 4 + 4 * n;
        std::swap_ranges(block.begin() + static_cast<long>(ids), block.begin() + static_cast<long>(ids + 4),
                         block.begin() + static_cast<long>(ids + 4));
        return block;
    }
    case AnimHostile::SkeletonIndexOutOfRange:
        WriteAnimSkeletonBlock(chain, block);
        // The index table follows the ids; its first entry now names bone 7 of three.
        SetU32(block, 4 + 8 * n, 7);
        return block;
    case AnimHostile::SkeletonBindBeyondBlock:
        WriteAnimSkeletonBlock(chain, block);
        block.resize(block.size() - 1);
        return block;
    default:
        break;
    }
    WriteAnimClipBlock(AnimSampleClip(), block);
    const size_t first = kAnimClipHeaderBytes;
    // The low two bytes of the size are enough, as the root channel is 48 bytes long: a 12-byte
    // header and a 36-byte track.
    const uint32_t firstSize = static_cast<uint32_t>(block[first + 4] | block[first + 5] << 8);
    const size_t second = first + firstSize;
    const size_t secondTrack = second + kAnimChannelHeaderBytes;
    switch (kind) {
    case AnimHostile::ClipHeaderTruncated:
        block.resize(kAnimClipHeaderBytes - 1);
        break;
    case AnimHostile::ClipChannelLeaves:
        // Claims four bytes more than remain in the block.
        SetU32(block, second + 4, static_cast<uint32_t>(block.size() - second + 4));
        break;
    case AnimHostile::ClipChannelShorterThanTracks:
        // Leaves room for the first track's header but none of its times or values.
        SetU32(block, second + 4, kAnimChannelHeaderBytes + 8);
        break;
    case AnimHostile::ClipZeroKeys:
        block[secondTrack] = 0;
        block[secondTrack + 1] = 0;
        break;
    case AnimHostile::ClipPackedDurationZero:
        SetU32(block, secondTrack + 4, 0);  // the packed-time rotation track's duration
        break;
    default:
        break;
    }
    return block;
}

#pragma once
// Writers of the run-time animation blocks the game reads in place (qvAnimSkeleton, qvAnimClip), and
// hostile variants of them for the tests and the fuzzers' seeds.
//
// The inverse bind data comes from the reference pose: the bones' model matrices (child x parent,
// scale inherited) inverted, or in the vector form the point v = (-x, -y, -z, 1) of each bone's model
// position (x, y, z), which the skinning applies as translation row v.x row 0 + v.y row 1 + v.z row 2
// + v.w row 3 of the bone's matrix. The vector form matches the matrix form for bind poses without
// rotation or scale.

#include <cstdint>
#include <string>
#include <vector>

#include "qvAnim/qvAnimTransform.h"

class qvAnimSkeletonDesc;

struct AnimBoneSpec {
    std::string name;      // the bone id is qvAnimNameId of the name
    int32_t parent = -1;   // -1 for a root, else an earlier bone
    qvAnimTransform reference;
};

struct AnimSkeletonSpec {
    std::vector<AnimBoneSpec> bones;
    bool bindVectors = false;        // the translation-only inverse bind form
    bool scaleCompensation = false;
};

// False when there are more than 255 bones or a parent is not an earlier bone.
bool WriteAnimSkeletonBlock(const AnimSkeletonSpec& spec, std::vector<uint8_t>& block);
// The spec of a described skeleton: names, parents and reference posture.
AnimSkeletonSpec AnimSkeletonSpecOf(const qvAnimSkeletonDesc& desc);
// A chain of n bones named "Bone0".."Bone<n-1>", each one unit along y above its parent.
AnimSkeletonSpec AnimChainSkeleton(int bones);

struct AnimTrackSpec {
    std::vector<float> times;         // one per key, ascending, times[0] = 0
    std::vector<qvMathVec> values;    // one per key: quaternions (x y z w) or vectors
    float duration = 1.0f;            // from key 0 to the end of the wrap segment
    bool packedTimes = false;
    uint8_t packing = 0;              // 0, or kAnimKeyPacked16 / kAnimKeyPackedRange (rotations: any non-zero packs)
    bool negateWrap = false;
    bool relative = false;
};

struct AnimChannelSpec {
    uint32_t boneId = 0;
    bool root = false;                // root motion (first channel only)
    bool has[3] = {false, false, false};  // rotation, translation, scale
    AnimTrackSpec tracks[3];
};

struct AnimClipSpec {
    float length = 1.0f;
    float loopedLength = 1.0f;
    std::vector<AnimChannelSpec> channels;
};

// False when a present track has no key or its times and values differ in number.
bool WriteAnimClipBlock(const AnimClipSpec& spec, std::vector<uint8_t>& block);

// Blocks with one fault each, and the words of the reason Validate logs for it.
enum class AnimHostile {
    SkeletonTooManyBones,
    SkeletonTruncated,
    SkeletonParentNotLower,
    SkeletonIdsDescending,
    SkeletonIndexOutOfRange,
    SkeletonBindBeyondBlock,
    ClipHeaderTruncated,
    ClipChannelLeaves,
    ClipChannelShorterThanTracks,
    ClipZeroKeys,
    ClipPackedDurationZero,
};
struct AnimHostileVariant {
    AnimHostile kind;
    const char* name;
    bool clip;           // a clip block, else a skeleton block
    const char* reason;  // a fragment of the logged reason
};
extern const AnimHostileVariant kAnimHostileVariants[11];
std::vector<uint8_t> BuildAnimHostile(AnimHostile kind);
// A small sound clip for the chain skeleton (every key form), used as the hostile variants' base.
AnimClipSpec AnimSampleClip();

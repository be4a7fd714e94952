/*
 * Samples clips into a skeleton's pose and turns that pose into model matrices, all through one
 * shared context. SetSkeleton decodes the reference pose, a Bind call sets the clip and its
 * period, SetTime derives localTime, and SampleClip or AccumulateClip writes the current pose.
 * Each step reads what the earlier ones left behind, so bind before SetTime and set the time
 * before sampling. Pose entry -1 is the root and entries from 0 are bones; a weight of
 * kAnimUnwritten marks an entry that holds no result yet.
 */
#include "qvAnim/qvAnimContext.h"

#include <cmath>

#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathQuat.h"
#include "qvMath/qvMathVec.h"

namespace {

constexpr float kAccumulateMinWeight = 0.0001f;
// A bone whose blend fraction is no larger than this is left alone; the root is exempt.
constexpr float kAccumulateMinFactor = 0.01f;
// Squared row length, so it corresponds to a length of 0.001.
constexpr float kScaleRowMinSq = 0.000001f;

qvAnimContext g_context;

// The next offset comes from the block size just decoded, so channels can only be walked in order.
// A return inside the visitor skips one channel and does not stop the walk.
template <typename Visit>
void ForEachChannel(const qvAnimClip& clip, Visit visit) {
    size_t at = qvAnimClip::FirstChannel();
    qvAnimChannelView channel;
    for (uint32_t c = 0; c < clip.GetChannelCount(); ++c) {
        clip.GetChannel(at, channel);
        visit(c, channel);
        at += channel.blockSize;
    }
}

// A flagged first channel without tracks does not count as root and is looked up by bone id like
// the others.
bool IsRootChannel(uint32_t index, const qvAnimChannelView& channel) {
    return index == 0 && (channel.trackFlags & kAnimChannelRoot) &&
           (channel.trackFlags & (kAnimTrackRotation | kAnimTrackTranslation | kAnimTrackScale));
}

}  // namespace

qvAnimWrapResult qvAnimWrapTime(float t, bool normalised, float length, int32_t mode) {
    qvAnimWrapResult r;
    if (normalised) {
        t *= length;
    }
    // Written as a negation so that a NaN length also lands here, before the divisions below.
    if (!(length > 0.0f)) {
        r.outside = true;
        return r;
    }
    if (t >= 0.0f && t < length) {
        r.time = r.localTime = t;
        r.normalised = r.localNormalised = t / length;
        return r;
    }
    r.outside = true;
    if (mode == kAnimWrapClamp) {
        r.time = r.localTime = length;
        r.normalised = r.localNormalised = 1.0f;
    } else if (mode == kAnimWrapLoop) {
        // With length 2, t = 5 gives fmod(3, 2) = 1, and t = 2 gives 0; t = -0.5 stays -0.5.
        const float v = std::fmod(t < 0.0f ? t : t - length, length);
        r.time = r.localTime = v;
        r.normalised = r.localNormalised = v / length;
    }
    return r;
}

qvAnimContext& qvAnimGetContext() { return g_context; }

// Drops the pointers without freeing anything. referenceStore keeps its contents until SetSkeleton
// decodes another skeleton into it.
void qvAnimResetContext() {
    g_context.defaultTransition = qvAnimTransitionDef{};
    g_context.matrices = nullptr;
    g_context.rootMatrix = nullptr;
    g_context.rootPresent = false;
    g_context.reference = nullptr;
    g_context.snapshot = nullptr;
    g_context.pose = nullptr;
    g_context.skeleton = nullptr;
    g_context.clip = nullptr;
    g_context.wrapMode = kAnimWrapClamp;
    g_context.length = g_context.wrap = g_context.time = g_context.normalised = 0.0f;
    g_context.localTime = g_context.localNormalised = 0.0f;
    g_context.ended = g_context.inWrap = false;
}

// A null or detached skeleton is stored as null, which makes BoneCount 0 and turns sampling and
// BuildMatrices into no-ops.
void qvAnimContext::SetSkeleton(const qvAnimSkeleton* newSkeleton) {
    skeleton = newSkeleton && newSkeleton->IsAttached() ? newSkeleton : nullptr;
    if (skeleton) {
        skeleton->GetReferencePose(referenceStore);
    }
    reference = referenceStore;
}

void qvAnimContext::BindClamped(const qvAnimClip* newClip) {
    clip = newClip;
    wrapMode = kAnimWrapClamp;
    length = clip ? clip->GetLength() : 0.0f;
    wrap = clip ? clip->GetLoopedLength() - clip->GetLength() : 0.0f;
}

// The period here is the looped length, so times between the clip's length and the looped length
// stay reachable; BindClamped stops at the shorter one.
void qvAnimContext::BindLooped(const qvAnimClip* newClip) {
    clip = newClip;
    wrapMode = kAnimWrapLoop;
    length = clip ? clip->GetLoopedLength() : 0.0f;
    wrap = clip ? clip->GetLoopedLength() - clip->GetLength() : 0.0f;
}

void qvAnimContext::SetTime(float t) {
    const qvAnimWrapResult r = qvAnimWrapTime(t, false, length, wrapMode);
    time = r.time;
    normalised = r.normalised;
    localTime = r.localTime;
    localNormalised = r.localNormalised;
    ended = r.outside;
    inWrap = false;
    if (wrapMode == kAnimWrapLoop) {
        // length - wrap is the clip's own length. With a looped length of 2 and a length of 1.75,
        // wrap is 0.25 and both flags are set from time 1.75 until the loop restarts. This
        // replaces the outside flag, so having looped round does not count as ended.
        ended = inWrap = (length - wrap <= time);
    }
}

void qvAnimContext::SampleClip() {
    if (!clip || !clip->IsAttached() || !pose || !skeleton) {
        return;
    }
    ForEachChannel(*clip, [&](uint32_t index, const qvAnimChannelView& channel) {
        if (IsRootChannel(index, channel)) {
            // The root has no reference bone, so its absent tracks fall back to identity.
            qvAnimSampleChannel(channel, localTime, qvAnimTransformIdentity, pose->transforms[-1]);
            pose->weights[-1] = 1.0f;
            return;
        }
        const int bone = skeleton->FindBone(channel.boneId);
        // Channels for bones this skeleton lacks are skipped, so the other channels still play.
        if (bone < 0) {
            return;
        }
        qvAnimSampleChannel(channel, localTime, reference[bone], pose->transforms[bone]);
        pose->weights[bone] = 1.0f;
    });
}

void qvAnimContext::AccumulateClip(float weight) {
    if (!(weight >= kAccumulateMinWeight) || !clip || !clip->IsAttached() || !pose || !skeleton) {
        return;
    }
    ForEachChannel(*clip, [&](uint32_t index, const qvAnimChannelView& channel) {
        const bool root = IsRootChannel(index, channel);
        const int entry = root ? -1 : skeleton->FindBone(channel.boneId);
        if (!root && entry < 0) {
            return;
        }
        qvAnimTransform sample;
        qvAnimSampleChannel(channel, localTime, root ? qvAnimTransformIdentity : reference[entry], sample);
        float& sum = pose->weights[entry];
        if (sum == kAnimUnwritten) {
            pose->transforms[entry] = sample;
            sum = weight;
            return;
        }
        // The stored weight is the sum so far, which makes the result independent of how many
        // clips follow. Weights 1, 1 and 2 give fractions 0.5 and then 2 / 4 = 0.5, so the clips
        // end up with shares of 0.25, 0.25 and 0.5.
        const float f = weight / (sum + weight);
        if (!root && f <= kAccumulateMinFactor) {
            // The sum is not raised either, so a skipped clip leaves no trace in later fractions.
            return;
        }
        qvAnimTransformBlend(pose->transforms[entry], pose->transforms[entry], sample, f);
        sum += weight;
    });
}

void qvAnimContext::CopyPose(const qvAnimPose& src) {
    for (int i = -1; i < BoneCount(); ++i) {
        if (src.weights[i] != kAnimUnwritten) {
            pose->transforms[i] = src.transforms[i];
            pose->weights[i] = src.weights[i];
        }
    }
}

// Entries unwritten in src keep their transform and weight. The target's own weight is not
// checked, so its transform takes part in the blend whatever that weight says.
void qvAnimContext::MixPose(const qvAnimPose& src, float f) {
    for (int i = -1; i < BoneCount(); ++i) {
        if (src.weights[i] != kAnimUnwritten) {
            qvAnimTransformBlend(pose->transforms[i], pose->transforms[i], src.transforms[i], f);
            pose->weights[i] = 1.0f;
        }
    }
}

// Adds the difference between src and the reference pose, so a bone equal to its reference changes
// nothing. The root is left out.
void qvAnimContext::AddPose(const qvAnimPose& src, float weight) {
    for (int i = 0; i < BoneCount(); ++i) {
        if (src.weights[i] == kAnimUnwritten) {
            continue;
        }
        const qvAnimTransform& ref = reference[i];
        const qvAnimTransform& s = src.transforms[i];
        // For a unit quaternion the conjugate is the inverse, so the product below is the rotation
        // from the reference to the source.
        const qvMathQuat conjugate(-ref.rotation.x, -ref.rotation.y, -ref.rotation.z, ref.rotation.w);
        qvMathQuat d;
        qvMathQuatProduct(d, conjugate, s.rotation);
        qvMathVec dt = qvMathVec3Sub(s.translation, ref.translation);
        qvMathVec ds = qvMathVec3Sub(s.scale, ref.scale);
        // Rotations are scaled through log and exp, which scales the angle; vectors scale
        // directly. A reference x of 1, a source x of 3 and weight 0.5 add 1.
        if (weight != 1.0f) {
            qvMathQuat log;
            qvMathQuatLog(log, d);
            qvMathQuatExp(d, qvMathVec3Scale(log, weight));
            dt = qvMathVec3Scale(dt, weight);
            ds = qvMathVec3Scale(ds, weight);
        }
        qvAnimTransform& out = pose->transforms[i];
        qvMathQuatMultiply(out.rotation, d);
        out.translation = {out.translation.x + dt.x, out.translation.y + dt.y, out.translation.z + dt.z, out.translation.w};
        out.scale = {out.scale.x + ds.x, out.scale.y + ds.y, out.scale.z + ds.z, out.scale.w};
        pose->weights[i] = 1.0f;
    }
}

// One written side is enough, and the other side's transform is then blended in as it stands, so
// both poses need usable transforms.
void qvAnimContext::BlendPoses(const qvAnimPose& a, const qvAnimPose& b, float f) {
    for (int i = -1; i < BoneCount(); ++i) {
        if (a.weights[i] != kAnimUnwritten || b.weights[i] != kAnimUnwritten) {
            qvAnimTransformBlend(pose->transforms[i], a.transforms[i], b.transforms[i], f);
            pose->weights[i] = 1.0f;
        }
    }
}

void qvAnimContext::SaveSnapshot() {
    if (!snapshot || !pose) {
        return;
    }
    for (int i = 0; i < BoneCount(); ++i) {
        snapshot[i] = pose->transforms[i];
    }
}

// Every bone gets the weight, even one that was unwritten when saved, and the root is untouched. A
// following AccumulateClip averages against this weight.
void qvAnimContext::RestoreSnapshot(float weight) {
    if (!snapshot || !pose) {
        return;
    }
    for (int i = 0; i < BoneCount(); ++i) {
        pose->transforms[i] = snapshot[i];
        pose->weights[i] = weight;
    }
}

void qvAnimContext::BuildMatrices(bool skin) {
    if (!pose || !skeleton || !matrices) {
        return;
    }
    rootPresent = pose->weights[-1] != kAnimUnwritten;
    if (rootMatrix && rootPresent) {
        qvAnimTransformToMatrix(pose->transforms[-1], *rootMatrix);
    }
    const bool compensate = (skeleton->GetFlags() & kAnimSkeletonScaleCompensation) != 0;
    const int n = BoneCount();
    for (int i = 0; i < n; ++i) {
        qvMathMatrix m;
        qvAnimTransformToMatrix(pose->transforms[i], m);
        const int parent = skeleton->GetParent(i);
        if (parent >= 0) {
            // Reads a matrix finished earlier in this loop, so a parent must have a lower index
            // than its children.
            const qvMathMatrix& p = matrices[parent];
            if (compensate) {
                for (int j = 0; j < 3; ++j) {
                    const float sq = p[j].x * p[j].x + p[j].y * p[j].y + p[j].z * p[j].z;
                    // Dividing by the parent's row length cancels its scale: a parent scaled by 2
                    // gives sq = 4 and f = 0.5. Near-zero rows use 1 to avoid a huge factor. Only
                    // the child's upper three rows change, so its translation still follows the
                    // parent's scale.
                    const float f = sq <= kScaleRowMinSq ? 1.0f : 1.0f / std::sqrt(sq);
                    for (int r = 0; r < 3; ++r) {
                        m[r][j] *= f;
                    }
                }
            }
            qvMathMatrixMultiply(m, m, p);
        }
        matrices[i] = m;
    }
    // Needs its own pass, because children multiply by their parent's plain model matrix, without
    // inverse bind data.
    if (skin) {
        for (int i = 0; i < n; ++i) {
            qvAnimApplyInverseBind(*skeleton, i, matrices[i], matrices[i]);
        }
    }
}

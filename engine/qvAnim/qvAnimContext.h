#pragma once
// qvAnimContext: the process-wide evaluation context. A player's evaluation points it at the
// skeleton, the pose being built, the snapshot buffer and the output matrices; the kind handlers bind
// one clip at a time, set its time and sample or accumulate it into the current pose. Single-threaded:
// every player is evaluated on the game thread, one at a time.

#include <cstdint>

#include "qvAnim/qvAnimClip.h"
#include "qvAnim/qvAnimPose.h"
#include "qvAnim/qvAnimSkeleton.h"

enum qvAnimWrapMode : int32_t { kAnimWrapClamp = 0, kAnimWrapLoop = 1 };

struct qvAnimWrapResult {
    float time = 0.0f;
    float normalised = 0.0f;
    float localTime = 0.0f;
    float localNormalised = 0.0f;
    bool outside = false;
};

// Wraps t into [0, L): clamped to L (normalised 1) or looped by the C library's fmod (a negative time
// keeps its sign); with `normalised` t is first multiplied by L. L <= 0 gives zeros, outside.
qvAnimWrapResult qvAnimWrapTime(float t, bool normalised, float length, int32_t mode);

struct qvAnimTransitionDef {
    int32_t leaveMode = -5;
    int32_t enterMode = -1;
    float duration = -1.0f;
};

struct qvAnimContext {
    qvAnimTransitionDef defaultTransition;
    qvMathMatrix* matrices = nullptr;
    qvMathMatrix* rootMatrix = nullptr;
    bool rootPresent = false;
    const qvAnimTransform* reference = nullptr;
    qvAnimTransform* snapshot = nullptr;
    qvAnimPose* pose = nullptr;
    const qvAnimSkeleton* skeleton = nullptr;
    qvAnimTransform referenceStore[kAnimPoseEntries];

    // The bound clip and its time state.
    const qvAnimClip* clip = nullptr;
    int32_t wrapMode = kAnimWrapClamp;
    float length = 0.0f;
    float wrap = 0.0f;
    float time = 0.0f;
    float normalised = 0.0f;
    float localTime = 0.0f;
    float localNormalised = 0.0f;
    bool ended = false;
    bool inWrap = false;

    // Points the context at a skeleton and decodes its reference pose (the context's own copy).
    void SetSkeleton(const qvAnimSkeleton* skeleton);
    void BindClamped(const qvAnimClip* clip);
    void BindLooped(const qvAnimClip* clip);
    void SetTime(float t);
    // Samples the bound clip into the current pose, replacing what its channels drive.
    void SampleClip();
    // Mixes the bound clip into the current pose as a running weighted average.
    void AccumulateClip(float weight);

    void CopyPose(const qvAnimPose& src);
    void MixPose(const qvAnimPose& src, float f);
    void AddPose(const qvAnimPose& src, float weight);
    void BlendPoses(const qvAnimPose& a, const qvAnimPose& b, float f);
    void SaveSnapshot();
    void RestoreSnapshot(float weight);
    // Model matrices of every bone from the current pose; with `skin` the inverse bind data applied.
    void BuildMatrices(bool skin);

    int BoneCount() const { return skeleton ? skeleton->GetBoneCount() : 0; }
};

qvAnimContext& qvAnimGetContext();
// Puts the context back to its start (tests).
void qvAnimResetContext();

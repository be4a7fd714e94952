#pragma once
// qvAnimPlayer: plays animations on a skeleton into its bone matrices. A player is built in place in a
// caller's buffer: the player record, then one 64-byte matrix per bone from the first 16-byte boundary
// after it; a one-layer player for n bones needs n x 64 + kAnimPlayerHeaderSize bytes.
//
// Blending and sampling come with the animation descriptions; until then a player holds its skeleton
// and its bone matrices stay in the bind pose (identity), whatever is played.

#include <cstddef>
#include <cstdint>

#include "qvAnim/qvAnimSkeleton.h"
#include "qvMath/qvMathTypes.h"

constexpr size_t kAnimPlayerHeaderSize = 248;
constexpr size_t kAnimBoneMatrixSize = 64;

class qvAnimPlayer {
public:
    // The bytes a player of `layers` layers needs for a skeleton of `bones` bones.
    static size_t GetSize(int bones, int layers = 1);
    // Builds a player in the buffer; null (logged) when the buffer is not 16-byte aligned, layers is not
    // 1 or the buffer is too small for the skeleton.
    static qvAnimPlayer* Create(void* buffer, size_t size, int layers, const qvAnimSkeleton& skeleton);

    const qvAnimSkeleton& GetSkeleton() const { return skeleton; }
    qvMathMatrix* GetBoneMatrices() const { return matrices; }
    int GetBoneCount() const { return skeleton.GetBoneCount(); }
    const void* GetAnimation() const { return animation; }
    float GetTime() const { return time; }

    qvAnimSkeleton skeleton;
    qvMathMatrix* matrices = nullptr;
    const void* animation = nullptr;
    float blendTime = 0.0f;
    uint32_t flags = 0;
    float time = 0.0f;
    int32_t layers = 1;
};

// Starts an animation with a cross-fade of `blendTime` seconds.
void qvAnimBlendPose(qvAnimPlayer* player, const void* animation, float blendTime, uint32_t flags);
// Advances the player by dt and evaluates its pose into the bone matrices.
void qvAnimEvaluatePose(qvAnimPlayer* player, float dt);

#pragma once
// qvAnimSkeleton: the run-time skeleton, one read-only little-endian block used in place:
//   0        u16  bone count n (at most kAnimMaxBones)
//   2        u16  flags (kAnimSkeletonBindVectors, kAnimSkeletonScaleCompensation)
//   4        i32 x n  parent index, -1 for a root, else lower than the bone's own index
//   4+4n     u32 x n  bone ids (qvAnimNameId of the names), ascending
//   4+8n     i32 x n  the bone index of each sorted id
//   R        qvAnimTransform x n  reference pose, R = (12n + 19) rounded down to a multiple of 16;
//                     each transform is 12 f32: rotation x y z w, translation x y z w, scale x y z w
//   R+48n    inverse bind data: a 4x4 f32 matrix per bone (row-major), or with kAnimSkeletonBindVectors
//            one 4-float vector per bone
// Every field is decoded where it is read; nothing is cast over the bytes. Validate checks a block
// once where it is installed; the other operations then trust it.

#include <cstddef>
#include <cstdint>

#include "qvAnim/qvAnimTransform.h"

constexpr int kAnimMaxBones = 255;        // a pose holds 256 entries with its root-motion entry
constexpr int kAnimPoseEntries = 256;
constexpr uint16_t kAnimSkeletonBindVectors = 2;        // inverse bind data: one vector per bone
constexpr uint16_t kAnimSkeletonScaleCompensation = 4;  // a bone does not inherit its parent's scale
constexpr size_t kAnimTransformBytes = 48;
constexpr size_t kAnimBindMatrixBytes = 64;
constexpr size_t kAnimBindVectorBytes = 16;

class qvAnimSkeleton {
public:
    // Attaches the block when it is sound; otherwise logs the reason, stays detached and answers false.
    bool Validate(const uint8_t* block, size_t size);
    bool IsAttached() const { return data != nullptr; }
    void Detach() { *this = qvAnimSkeleton{}; }

    int GetBoneCount() const { return boneCount; }
    uint16_t GetFlags() const { return flags; }
    const uint8_t* GetData() const { return data; }
    int GetParent(int bone) const;
    uint32_t GetSortedId(int i) const;
    int GetSortedIndex(int i) const;
    // The bone's id (its name id), found through the sorted table.
    uint32_t GetBoneId(int bone) const;
    void GetReference(int bone, qvAnimTransform& out) const;
    void GetReferencePose(qvAnimTransform* out) const;  // n transforms
    void GetInverseBindMatrix(int bone, qvMathMatrix& out) const;
    qvMathVec GetInverseBindVector(int bone) const;

    // The bone index of an id (binary search over the sorted ids), -1 when absent.
    int FindBone(uint32_t id) const;
    // out[i] = skin matrix of bone first + i from its model matrix matrices[first + i], for count bones.
    void BuildSkinMatrices(qvMathMatrix* out, const qvMathMatrix* matrices, int first, int count) const;

    // The block layout of n bones.
    static size_t ReferenceOffset(int boneCount) { return (12u * static_cast<size_t>(boneCount) + 19u) / 16u * 16u; }
    static size_t BlockSize(int boneCount, uint16_t flags);

private:
    const uint8_t* data = nullptr;
    size_t size = 0;
    int boneCount = 0;
    uint16_t flags = 0;
};

// The skin matrix of a bone: its model matrix with the inverse bind data applied. With the vector form
// the stored vector v is the bind-space point that the bone's origin pulls to the model origin: the
// translation row becomes v.x row 0 + v.y row 1 + v.z row 2 + v.w row 3 (the writer stores
// v = (-bind position, 1)).
void qvAnimApplyInverseBind(const qvAnimSkeleton& skeleton, int bone, const qvMathMatrix& model, qvMathMatrix& out);

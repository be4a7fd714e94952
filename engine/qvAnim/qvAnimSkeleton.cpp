/*
 * Reads a skeleton in place from a little-endian byte block: a header with bone count and flags,
 * then parents, sorted ids, the bone index for each id, reference transforms and inverse bind
 * data. Validate checks the block and attaches it without copying, so the block must outlive its
 * use here. Most accessors then compute an offset and read without a range check, relying on
 * Validate and on a valid index from the caller. The skinning functions at the end combine the
 * bind data with model matrices.
 */
#include "qvAnim/qvAnimSkeleton.h"

#include "qvAnim/qvAnimLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr size_t kHeaderBytes = 4;

// For 3 bones the parents start at byte 4, the sorted ids at 16 and their bone indices at 28.
size_t ParentOffset(int bone) { return kHeaderBytes + 4u * static_cast<size_t>(bone); }
size_t IdOffset(int n, int i) { return kHeaderBytes + 4u * static_cast<size_t>(n) + 4u * static_cast<size_t>(i); }
size_t IndexOffset(int n, int i) { return kHeaderBytes + 8u * static_cast<size_t>(n) + 4u * static_cast<size_t>(i); }

qvMathVec ReadVec(const uint8_t* p) {
    return {qvSysReadLEFloat(p), qvSysReadLEFloat(p + 4), qvSysReadLEFloat(p + 8), qvSysReadLEFloat(p + 12)};
}

}  // namespace

size_t qvAnimSkeleton::BlockSize(int n, uint16_t blockFlags) {
    const size_t bind = (blockFlags & kAnimSkeletonBindVectors) ? kAnimBindVectorBytes : kAnimBindMatrixBytes;
    return ReferenceOffset(n) + (kAnimTransformBytes + bind) * static_cast<size_t>(n);
}

// The sizes are checked before the loop reads the tables, and the members are set only once every
// check has passed, so a refused block is never attached.
bool qvAnimSkeleton::Validate(const uint8_t* block, size_t blockSize) {
    Detach();
    qvLibrary& lib = qvAnimGetLibrary();
    QV_GUARD_RET(lib, block && blockSize >= kHeaderBytes, false, "skeleton block of %zu bytes has no header", blockSize);
    const int n = qvSysReadLE16(block);
    const uint16_t blockFlags = qvSysReadLE16(block + 2);
    QV_GUARD_RET(lib, n <= kAnimMaxBones, false, "skeleton of %d bones, kAnimMaxBones=%d", n, kAnimMaxBones);
    QV_GUARD_RET(lib, ReferenceOffset(n) + kAnimTransformBytes * static_cast<size_t>(n) <= blockSize, false,
                 "skeleton of %d bones leaves its block of %zu bytes", n, blockSize);
    QV_GUARD_RET(lib, BlockSize(n, blockFlags) <= blockSize, false,
                 "skeleton inverse bind data leaves its block (%zu bytes needed, %zu)", BlockSize(n, blockFlags), blockSize);
    for (int i = 0; i < n; ++i) {
        const int32_t parent = static_cast<int32_t>(qvSysReadLE32(block + ParentOffset(i)));
        // Parents must come before their children, which rules out cycles and lets one forward
        // pass meet each parent first. Bone 5 may have parent 4 or -1 (a root), but not 5 or 7.
        QV_GUARD_RET(lib, parent >= -1 && parent < i, false, "skeleton bone %d has parent %d", i, parent);
        const int32_t index = static_cast<int32_t>(qvSysReadLE32(block + IndexOffset(n, i)));
        QV_GUARD_RET(lib, index >= 0 && index < n, false, "skeleton sorted id %d names bone %d of %d", i, index, n);
        if (i > 0) {
            const uint32_t previous = qvSysReadLE32(block + IdOffset(n, i - 1));
            const uint32_t id = qvSysReadLE32(block + IdOffset(n, i));
            // FindBone's binary search depends on this order. Equal neighbours are accepted, and a
            // search then returns whichever of them it meets first.
            QV_GUARD_RET(lib, previous <= id, false, "skeleton ids do not ascend at %d (%08X after %08X)", i, id, previous);
        }
    }
    data = block;
    size = blockSize;
    boneCount = n;
    flags = blockFlags;
    return true;
}

int qvAnimSkeleton::GetParent(int bone) const {
    // An index out of range gives -1, the same answer as a root bone.
    if (bone < 0 || bone >= boneCount) {
        return -1;
    }
    return static_cast<int32_t>(qvSysReadLE32(data + ParentOffset(bone)));
}

uint32_t qvAnimSkeleton::GetSortedId(int i) const { return qvSysReadLE32(data + IdOffset(boneCount, i)); }

int qvAnimSkeleton::GetSortedIndex(int i) const {
    return static_cast<int32_t>(qvSysReadLE32(data + IndexOffset(boneCount, i)));
}

uint32_t qvAnimSkeleton::GetBoneId(int bone) const {
    // The table is sorted by id, not by bone, so the reverse lookup is a linear scan; FindBone is
    // the quick direction.
    for (int i = 0; i < boneCount; ++i) {
        if (GetSortedIndex(i) == bone) {
            return GetSortedId(i);
        }
    }
    return 0;
}

void qvAnimSkeleton::GetReference(int bone, qvAnimTransform& out) const {
    const uint8_t* p = data + ReferenceOffset(boneCount) + kAnimTransformBytes * static_cast<size_t>(bone);
    out.rotation = qvMathQuat(ReadVec(p));
    out.translation = ReadVec(p + 16);
    out.scale = ReadVec(p + 32);
}

void qvAnimSkeleton::GetReferencePose(qvAnimTransform* out) const {
    for (int i = 0; i < boneCount; ++i) {
        GetReference(i, out[i]);
    }
}

// Meaningful only when the bind vector flag is clear, since the matrices and the vectors occupy
// the same place after the reference transforms.
void qvAnimSkeleton::GetInverseBindMatrix(int bone, qvMathMatrix& out) const {
    const uint8_t* p = data + ReferenceOffset(boneCount) + kAnimTransformBytes * static_cast<size_t>(boneCount) +
                       kAnimBindMatrixBytes * static_cast<size_t>(bone);
    for (int r = 0; r < 4; ++r) {
        out[r] = ReadVec(p + 16 * r);
    }
}

qvMathVec qvAnimSkeleton::GetInverseBindVector(int bone) const {
    return ReadVec(data + ReferenceOffset(boneCount) + kAnimTransformBytes * static_cast<size_t>(boneCount) +
                   kAnimBindVectorBytes * static_cast<size_t>(bone));
}

// With ids 10, 20, 30, a search for 30 tries entry 1, moves low to 2 and finds it there. An empty
// skeleton starts with high at -1 and returns -1.
int qvAnimSkeleton::FindBone(uint32_t id) const {
    int low = 0;
    int high = boneCount - 1;
    while (low <= high) {
        const int mid = (low + high) / 2;
        const uint32_t value = GetSortedId(mid);
        if (value == id) {
            return GetSortedIndex(mid);
        }
        if (value < id) {
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    return -1;
}

// With bind vectors only the last row changes: it becomes the vector times the model matrix. For
// vector (0, -2, 0, 1) and an unrotated model with last row (5, 3, 0, 1) it is (5, 1, 0, 1). Both
// branches finish computing before they write out, so out may be the model matrix itself.
void qvAnimApplyInverseBind(const qvAnimSkeleton& skeleton, int bone, const qvMathMatrix& model, qvMathMatrix& out) {
    if (skeleton.GetFlags() & kAnimSkeletonBindVectors) {
        const qvMathVec v = skeleton.GetInverseBindVector(bone);
        qvMathVec t{0.0f, 0.0f, 0.0f, 0.0f};
        for (int r = 0; r < 4; ++r) {
            const float f = v[r];
            t.x += f * model[r].x;
            t.y += f * model[r].y;
            t.z += f * model[r].z;
            t.w += f * model[r].w;
        }
        out = model;
        out[3] = t;
        return;
    }
    qvMathMatrix inverseBind;
    skeleton.GetInverseBindMatrix(bone, inverseBind);
    qvMathMatrix product;
    qvMathMatrixMultiply(product, inverseBind, model);
    out = product;
}

// The input is indexed by bone but the output from 0: first 10 and count 3 on a skeleton of 12
// bones fill out[0] and out[1] from matrices 10 and 11, then stop at the last bone.
void qvAnimSkeleton::BuildSkinMatrices(qvMathMatrix* out, const qvMathMatrix* matrices, int first, int count) const {
    if (!out || !matrices || first < 0) {
        return;
    }
    for (int i = 0; i < count && first + i < boneCount; ++i) {
        qvAnimApplyInverseBind(*this, first + i, matrices[first + i], out[i]);
    }
}

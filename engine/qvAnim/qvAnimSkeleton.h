#pragma once
// A read-only view of a skeleton image: its bone count and, per bone, the name and the parent index
// (-1 for the root). Every read is checked against the image size.
//
// Image layout (little-endian):
//   0   u16  bone count
//   2   u16  zero
//   4   12 bytes reserved
//   16  bone count x 192-byte node records: name (64 bytes, zero-padded), parent (s32 at 64), the
//       rest (the bind pose) read by the animation player.

#include <cstddef>
#include <cstdint>

constexpr size_t kAnimSkeletonHeaderSize = 16;
constexpr size_t kAnimNodeRecordSize = 192;
constexpr size_t kAnimNodeNameSize = 64;
constexpr size_t kAnimNodeParentOffset = 64;
constexpr int kAnimMaxBones = 0xFFFF;  // the count is a 16-bit word

class qvAnimSkeleton {
public:
    // False (logged) when the image is too short for its header or its node records.
    bool Attach(const uint8_t* image, size_t size);
    bool IsAttached() const { return data != nullptr; }
    int GetBoneCount() const { return boneCount; }
    // The bone's name, at most 63 characters, always terminated; false for a bad index.
    bool GetName(int bone, char (&name)[kAnimNodeNameSize]) const;
    // The parent index, -1 for the root or a bad index.
    int GetParent(int bone) const;

    // The size of an image of n bones.
    static size_t ImageSize(int boneCount) { return kAnimSkeletonHeaderSize + kAnimNodeRecordSize * static_cast<size_t>(boneCount); }
    // The bone count of an image (its first word); 0 when the image is shorter than the word.
    static int PeekBoneCount(const uint8_t* image, size_t size);

private:
    const uint8_t* data = nullptr;
    size_t size = 0;
    int boneCount = 0;
};

// Index of the first bone whose name equals `name` without regard to case, -1 when absent.
int qvAnimFindNodeByName(const qvAnimSkeleton& skeleton, const char* name);

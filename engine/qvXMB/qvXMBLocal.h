#pragma once
// Private to qvXMB: the image walker that checks and converts images.

#include <cstddef>
#include <cstdint>

#include "qvSys/qvSysBytes.h"
#include "qvXMB/qvXMB.h"

void qvXMBReverseBytes(uint8_t* p, uint32_t width);

inline uint32_t qvXMBTypeCode(uint32_t typeWord) { return typeWord & kXMBCodeMask; }
inline uint32_t qvXMBTypeMembers(uint32_t typeWord) { return (typeWord >> kXMBMemberShift) & kXMBMemberMask; }
inline uint32_t qvXMBTypeSize(uint32_t typeWord) { return typeWord >> kXMBSizeShift; }

// Bytes a member takes in its parent's data: array 8, STRING 4, VIRTUAL 8, else its type's size.
inline uint32_t qvXMBMemberFootprint(bool isArray, uint32_t memberTypeWord) {
    if (isArray) {
        return kXMBArrayFootprint;
    }
    switch (qvXMBTypeCode(memberTypeWord)) {
    case XMB_STRING:
        return kXMBStringFootprint;
    case XMB_VIRTUAL:
        return kXMBVirtualFootprint;
    default:
        return qvXMBTypeSize(memberTypeWord);
    }
}

constexpr int kXMBMaxDepth = 256;  // deeper than any tuning tree; bounds the walker's recursion
// Shared data is walked once per reference: the open walk of an image in this byte order stops after
// this many times its data pool (plus a fixed allowance for small pools), far beyond any tuning file.
constexpr uint32_t kXMBMaxDataReuse = 64;
constexpr uint64_t kXMBReuseAllowance = 1u << 20;

// Walks an image from its header down to every reachable value, checking each offset, index and
// count against the image. In the converting mode it also reverses every word it passes, in place.
// An image in this byte order is walked the same way, with shared data allowed (see Claim).
class qvXMBImageWalker {
public:
    qvXMBImageWalker(uint8_t* image, size_t size, bool foreign, bool convert);

    bool Run();                          // false with Error() set
    const char* Error() const { return error; }
    uint32_t StringPool() const { return stringPool; }
    uint32_t TypeTable() const { return typeTable; }
    uint32_t DataPool() const { return dataPool; }
    uint32_t RootName() const { return rootName; }
    uint32_t RootType() const { return rootType; }

private:
    bool Fail(const char* reason);
    bool FailDepth();
    uint32_t HeaderWord(uint32_t offset);
    uint32_t TableWord(uint32_t word) const;
    uint32_t TakeDataWord(uint64_t poolOffset);
    bool WalkTypeTable();
    bool CheckTypeIndex(uint32_t index);
    bool CheckType(uint32_t index);
    bool CheckName(uint32_t nameOffset);
    bool CheckString(uint32_t poolOffset);
    bool Claim(uint64_t bytes);
    bool WalkValue(uint32_t typeIndex, uint64_t poolOffset, int depth);
    bool WalkMembers(uint32_t typeIndex, uint64_t poolOffset, int depth);
    bool WalkArray(uint32_t elementType, uint64_t poolOffset, int depth);
    bool WalkVirtual(uint64_t poolOffset, int depth);

    uint8_t* image;
    size_t size;
    bool foreign;        // the image is still in the other byte order
    bool convert;        // reverse words in place while walking
    bool tableForeign;   // the type table is still in the other byte order
    size_t lastNul = 0;  // one past the last zero byte: texts starting below it are terminated
    uint32_t stringPool = 0, typeTable = 0, dataPool = 0, rootName = 0, rootType = 0;
    uint32_t tableWords = 0;
    uint64_t poolSize = 0;
    uint64_t claimed = 0;
    const char* error = nullptr;
    char depthMessage[64] = {};
    char limitMessage[96] = {};
};

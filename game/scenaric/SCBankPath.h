#pragma once
// A keyed path of a scenaric bank (its path table), read into the path record the cameras play
// (SCPath): position keys and rotation keys. The element: a u32 value and two floats, a u32 count n and
// n position keys, a u32 count m and m rotation keys, each key 32 bytes. A position key: its time, x,
// y, z and w of the position, three floats of tangent. A rotation key: its time, the quaternion x, y,
// z, w, twelve bytes not read. The header's first float is the path's duration in seconds; the u32
// and the second float are kept as read.

#include <cstdint>
#include <vector>

#include "data/SCPath.h"

class SCBankReader;

constexpr uint32_t kSCPathKeySize = 32;

class SCBankPath {
public:
    const char* GetTypeName() const { return "SCPath"; }
    // Reads one element; false (logged, the path keeps no keys) when it ends before its keys do.
    bool Read(SCBankReader& reader);
    // The record the cameras play; its key tables live as long as this path.
    const SCPath& GetPath() const { return path; }
    // Key i; an index past the last key gives the last one, a negative one the first. False without keys.
    bool GetPositionKey(int32_t index, SCPathPositionKey& key) const;
    bool GetRotationKey(int32_t index, SCPathRotationKey& key) const;

    uint32_t value = 0;
    float values[2] = {};

private:
    SCPath path;
    std::vector<SCPathPositionKey> positions;
    std::vector<SCPathRotationKey> rotations;
};

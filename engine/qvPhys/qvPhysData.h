#pragma once
// A physics data set as a bank carries it, read in place: a u32 shape count, then that many shape
// records of 32 bytes (little-endian): the 64-bit key, the shape kind (u32), the box's half extents
// (three f32) and 8 reserved bytes. Kind 1 is a box whose parts a part key selects (the whole box
// here), kind 2 a shape that makes no body, kind 3 a box.

#include <cstddef>
#include <cstdint>

#include "qvMath/qvMathTypes.h"

constexpr size_t kPhysDataHeaderBytes = 4;
constexpr size_t kPhysDataShapeBytes = 32;
constexpr uint32_t kPhysShapeParts = 1;
constexpr uint32_t kPhysShapeNoBody = 2;
constexpr uint32_t kPhysShapeBox = 3;

struct qvPhysShapeRecord {
    uint64_t key = 0;
    uint32_t kind = 0;
    qvMathVec halfExtents{0.0f, 0.0f, 0.0f, 0.0f};
};

class qvPhysData {
public:
    // The shape record of the key, by a linear search; false when there is none, and (logged) when the
    // set is shorter than its count says or the record's half extents are not finite numbers.
    static bool FindShape(const uint8_t* data, size_t size, uint64_t key, qvPhysShapeRecord& out);
};

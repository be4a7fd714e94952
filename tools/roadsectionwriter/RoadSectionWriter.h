#pragma once
// Writes a road sector's road-section records: each stretch of centre line a cubic Bezier (four control
// points) with its section id, the road's width and cross-section, built (sample points, bounds) and
// written one after another at kRoadSectorAlignment. The records are in world units.

#include <cstdint>
#include <vector>

#include "physics/RoadSection.h"

struct RoadSectionCrossSection {
    std::vector<float> lateral;  // ascending offsets across the road, -width/2 .. width/2
    std::vector<float> profile;  // one value a lateral position (the height above the centre line)
};

class RoadSectionWriter {
public:
    explicit RoadSectionWriter(bool swap = false) : swapped(swap) {}

    // Appends one section; false (nothing written) when the cross-section's tables differ in length,
    // are empty or not ascending. data: the six bytes from 210.
    bool Add(uint16_t id, const qvMathVec (&curve)[4], const RoadSectionCrossSection& cross,
             const uint8_t (&data)[6]);

    int32_t Count() const { return count; }
    const std::vector<uint8_t>& Bytes() const { return bytes; }

private:
    std::vector<uint8_t> bytes;
    int32_t count = 0;
    bool swapped;
};

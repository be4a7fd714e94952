/*
 * Turns one stretch of centre line into a record. The cross-section is checked before anything is
 * written, so a refused call leaves the bytes and the count as they were.
 */
#include "roadsectionwriter/RoadSectionWriter.h"

#include <algorithm>
#include <cstring>

bool RoadSectionWriter::Add(uint16_t id, const qvMathVec (&curve)[4], const RoadSectionCrossSection& cross,
                            const uint8_t (&data)[6]) {
    const size_t n = cross.lateral.size();
    if (n == 0 || n != cross.profile.size() || n > kRoadSectionMaxPositions ||
        !std::is_sorted(cross.lateral.begin(), cross.lateral.end())) {
        return false;
    }
    RoadSection::Desc d;
    for (int i = 0; i < 4; ++i) {
        d.curve[i] = qvMathVec{curve[i].x, curve[i].y, curve[i].z, 1.0f};
    }
    // The outermost offsets give the width, so a table from -4 to 4 gives 8.
    d.width = cross.lateral.back() - cross.lateral.front();
    d.id = id;
    std::memcpy(d.data, data, sizeof d.data);
    d.lateral = cross.lateral;
    d.profile = cross.profile;
    RoadSection::Build(d);
    RoadSection::Write(d, swapped, kRoadSectorAlignment, bytes);
    ++count;
    return true;
}

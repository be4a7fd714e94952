#pragma once
// A sector's road data (bank kind 5, type 4): its road-section records and the package of its
// road-surface bodies, behind a small header (little-endian):
//   0 "RDSC"   4 version (1)
//   8 offset of the road-section records (a multiple of 16), 12 their bytes
//   16 offset of the road-surface package, 20 its bytes (0: none)
// Offsets are from the header's start; both blocks lie after the header and inside the data.

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t kRoadSectorHeaderSize = 24;
constexpr uint32_t kRoadSectorVersion = 1;

struct RoadSectorData {
    uint8_t* sections = nullptr;  // the records are loaded in place
    uint32_t sectionsSize = 0;
    const uint8_t* surface = nullptr;
    uint32_t surfaceSize = 0;

    // Checks the header against the size; false (logged) for a wrong mark or version, or a block
    // that does not lie inside the data.
    static bool Parse(uint8_t* data, size_t size, RoadSectorData& out);
    // Header, the records at the next multiple of 16, then the package.
    static std::vector<uint8_t> Write(const std::vector<uint8_t>& sections, const std::vector<uint8_t>& surface);
};

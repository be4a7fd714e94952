/*
 * Reads and builds the memory block that holds a sector's road records and road-surface package.
 * Parse checks the mark, the version and the block ranges, and only then points the output into
 * the caller's buffer; nothing is copied, so that buffer must outlive the result. Write lays out
 * the same format in a new vector.
 */
#include "physics/RoadSectorData.h"

#include <cstring>

#include "physics/RoadSection.h"
#include "qvPhys/qvPhysLibrary.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr uint8_t kMark[4] = {'R', 'D', 'S', 'C'};

bool Inside(uint32_t offset, uint32_t bytes, size_t size) {
    // The order of the tests matters: offset <= size comes first so that size - offset cannot
    // wrap, and comparing bytes with the remainder avoids a 32-bit sum that could overflow.
    return offset >= kRoadSectorHeaderSize && offset <= size && bytes <= size - offset;
}

}  // namespace

bool RoadSectorData::Parse(uint8_t* data, size_t size, RoadSectorData& out) {
    if (!data || size < kRoadSectorHeaderSize || std::memcmp(data, kMark, 4) != 0) {
        QV_LOG_ERR(g_qvPhys, "RoadSectorData::Parse: no \"RDSC\" header in the %zu bytes", size);
        return false;
    }
    const uint32_t version = qvSysReadLE32(data + 4);
    if (version != kRoadSectorVersion) {
        QV_LOG_ERR(g_qvPhys, "RoadSectorData::Parse: version %u, not %u", version, kRoadSectorVersion);
        return false;
    }
    const uint32_t sectionsAt = qvSysReadLE32(data + 8), sectionsSize = qvSysReadLE32(data + 12);
    const uint32_t surfaceAt = qvSysReadLE32(data + 16), surfaceSize = qvSysReadLE32(data + 20);
    // The sections offset must be valid even for an empty block; the surface offset is checked
    // only when it has bytes, because Write stores 0 there for an empty package.
    if (!Inside(sectionsAt, sectionsSize, size) || sectionsAt % kRoadSectorAlignment != 0 ||
        (surfaceSize != 0 && !Inside(surfaceAt, surfaceSize, size))) {
        QV_LOG_ERR(g_qvPhys, "RoadSectorData::Parse: a block (%u + %u, %u + %u) lies outside the %zu bytes", sectionsAt,
                   sectionsSize, surfaceAt, surfaceSize, size);
        return false;
    }
    out.sections = sectionsSize ? data + sectionsAt : nullptr;
    out.sectionsSize = sectionsSize;
    out.surface = surfaceSize ? data + surfaceAt : nullptr;
    out.surfaceSize = surfaceSize;
    return true;
}

std::vector<uint8_t> RoadSectorData::Write(const std::vector<uint8_t>& sections, const std::vector<uint8_t>& surface) {
    // Rounds the header up to the alignment: (24 + 15) / 16 * 16 = 32, so bytes 24 to 31 are zero
    // padding.
    const uint32_t sectionsAt = (kRoadSectorHeaderSize + kRoadSectorAlignment - 1) / kRoadSectorAlignment *
                                kRoadSectorAlignment;
    const uint32_t surfaceAt = sectionsAt + static_cast<uint32_t>(sections.size());
    std::vector<uint8_t> out(sectionsAt, 0);
    std::memcpy(out.data(), kMark, 4);
    qvSysWriteLE32(out.data() + 4, kRoadSectorVersion);
    qvSysWriteLE32(out.data() + 8, sectionsAt);
    qvSysWriteLE32(out.data() + 12, static_cast<uint32_t>(sections.size()));
    qvSysWriteLE32(out.data() + 16, surface.empty() ? 0 : surfaceAt);
    qvSysWriteLE32(out.data() + 20, static_cast<uint32_t>(surface.size()));
    out.insert(out.end(), sections.begin(), sections.end());
    out.insert(out.end(), surface.begin(), surface.end());
    return out;
}

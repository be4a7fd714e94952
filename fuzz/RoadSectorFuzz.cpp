// A sector's road data: the header is checked against the data, the road-section records behind it
// are loaded one after another (never past their block, a second load changing nothing), and the
// road-surface package is loaded into a world and let go.

#include <cstring>
#include <vector>

#include "FuzzHarness.h"
#include "physics/RoadSection.h"
#include "physics/RoadSectorData.h"
#include "qvPhys/qvPhysPackage.h"

// Parses a sector's road data and follows its two optional blocks, the section records and the
// surface package. Parsing yields pointers into the local copy of the input, which therefore has
// to live until the end. The records are walked within their own block, each loaded twice, and the
// package is then loaded into a world made just for this input. The result depends on the header
// alone: a refused record or package still counts as accepted.
bool FuzzRoadSector(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    RoadSectorData road;
    if (!RoadSectorData::Parse(bytes.data(), bytes.size(), road)) {
        return false;
    }
    const uint8_t* end = bytes.data() + bytes.size();
    FUZZ_CHECK(!road.sections || road.sections + road.sectionsSize <= end, "the records reach past the data");
    FUZZ_CHECK(!road.surface || road.surface + road.surfaceSize <= end, "the surface reaches past the data");
    // Without a record block the loop is skipped. Each load is told only what remains of the
    // block, not of the whole input, so the surface behind it is out of bounds.
    for (size_t at = 0; road.sections && at < road.sectionsSize;) {
        RoadSection s;
        size_t next = 0;
        if (!RoadSection::Load(road.sections + at, road.sectionsSize - at, kRoadSectorAlignment, s, &next)) {
            break;
        }
        FUZZ_CHECK(RoadSectionRecordSize(s.Count()) <= road.sectionsSize - at, "a record reaches past its block");
        const std::vector<uint8_t> once(road.sections + at, road.sections + road.sectionsSize);
        RoadSection again;
        FUZZ_CHECK(RoadSection::Load(road.sections + at, road.sectionsSize - at, kRoadSectorAlignment, again, nullptr),
                   "a second load refused");
        FUZZ_CHECK(std::memcmp(once.data(), road.sections + at, once.size()) == 0, "a second load changed the record");
        at += next;
    }
    if (road.surface) {
        RbWorld* world = RbWorld::Create(RbWorldDesc{});
        qvPhysPackage package;
        qvPhysImageReader reader{road.surface, road.surfaceSize, 0};
        // Only a package that loaded is unloaded, and this comes before its world is destroyed.
        if (qvPhysPackageLoad(reader, package, world, false, nullptr) == kPhysLoadOk) {
            qvPhysPackageUnload(package);
        }
        RbWorld::Destroy(world);
    }
    return true;
}

void SeedRoadSector(FuzzSeeds& out) {
    RoadSection::Desc d;
    // The four points lie on a straight line, from (0, 0, 0) to (30, 0, 15) in steps of (10, 0,
    // 5).
    for (int i = 0; i < 4; ++i) {
        d.curve[i] = qvMathVec{10.0f * static_cast<float>(i), 0.0f, 5.0f * static_cast<float>(i), 1.0f};
    }
    d.width = 8.0f;
    d.id = 7;
    d.lateral = {-4.0f, 0.0f, 4.0f};
    d.profile = {0.1f, 0.0f, 0.1f};
    RoadSection::Build(d);
    std::vector<uint8_t> records;
    RoadSection::Write(d, false, kRoadSectorAlignment, records);
    RoadSection::Write(d, false, kRoadSectorAlignment, records);
    // Only records are supplied and the surface is left empty, so this seed by itself covers just
    // the record walk.
    out.push_back({"two_sections.rdsc", RoadSectorData::Write(records, {})});
}

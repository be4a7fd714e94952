// Road-section records: a buffer of records is loaded one after another; every accepted record's
// tables lie inside it, a second load changes nothing, and the walk never leaves the buffer.

#include <cstring>
#include <vector>

#include "FuzzHarness.h"
#include "physics/RoadSection.h"

// Steps through a buffer of road-section records, loading each in place and using its tables until
// a load is refused or the bytes run out. The size returned by one load gives the start of the
// next, so it must cover at least the whole record. Each record is loaded twice, and the input
// counts as accepted if at least one record loaded.
bool FuzzRoadSection(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    size_t at = 0;
    int32_t loaded = 0;
    while (at < bytes.size()) {
        RoadSection s;
        size_t next = 0;
        if (!RoadSection::Load(bytes.data() + at, bytes.size() - at, 16, s, &next)) {
            break;
        }
        ++loaded;
        FUZZ_CHECK(next >= RoadSectionRecordSize(s.Count()), "the next record starts inside this one");
        // Taken after the first load, which may itself change the bytes, and reaching to the end
        // of the buffer so that a write behind the record shows too.
        const std::vector<uint8_t> once(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
        RoadSection again;
        FUZZ_CHECK(RoadSection::Load(bytes.data() + at, bytes.size() - at, 16, again, nullptr), "a second load refused");
        FUZZ_CHECK(std::memcmp(once.data(), bytes.data() + at, once.size()) == 0, "a second load changed the record");
        for (uint32_t i = 0; i < s.Count(); ++i) {
            (void)s.Profile(i);
            (void)s.Lateral(i);
        }
        (void)s.LateralSearch(0.5f);
        (void)s.FrameAt(0.5f, 0.0f);
        at += next;
    }
    return loaded > 0;
}

void SeedRoadSection(FuzzSeeds& out) {
    RoadSection::Desc d;
    for (int i = 0; i < 4; ++i) {
        d.curve[i] = qvMathVec{10.0f * static_cast<float>(i), 0.0f, 5.0f * static_cast<float>(i), 1.0f};
    }
    d.width = 8.0f;
    d.id = 7;
    d.lateral = {-4.0f, -1.0f, 1.0f, 4.0f};
    d.profile = {0.0f, 0.1f, 0.1f, 0.0f};
    RoadSection::Build(d);
    for (bool swap : {false, true}) {
        // Two records per seed, so that the step from one to the next is exercised in both byte
        // orders.
        std::vector<uint8_t> bytes;
        RoadSection::Write(d, swap, 16, bytes);
        RoadSection::Write(d, swap, 16, bytes);
        out.push_back({swap ? "swapped.rsec" : "two.rsec", bytes});
    }
}

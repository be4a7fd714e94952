// "PST" bounds tables: a refused table keeps no record; an accepted one finds each record by its key.

#include "WorldFuzzSupport.h"
#include "IslandSeeds.h"

// Indexes a copy of the input and compares the result with the raw bytes: the record count must
// fit the space after the header, and each key read straight from the copy must be found by
// lookup.
bool FuzzBoundsTable(const uint8_t* data, size_t size) {
    // Index takes a 32-bit length, so a larger input would be indexed under a truncated one.
    if (size > 0xFFFFFFFFu) {
        return false;
    }
    const std::vector<uint8_t> copy(data, data + size);
    BoundsIndex index;
    const bool accepted = index.Index(copy.data(), static_cast<uint32_t>(copy.size()));
    if (!accepted) {
        FUZZ_CHECK(index.Empty(), "a refused table left %zu records", index.Count());
        return false;
    }
    FUZZ_CHECK(index.Count() <= (size - kBoundsHeaderSize) / kBoundsRecordSize, "%zu records in %zu bytes",
               index.Count(), size);
    for (size_t i = 0; i < index.Count(); ++i) {
        uint64_t key = 0;
        std::memcpy(&key, copy.data() + kBoundsHeaderSize + i * kBoundsRecordSize, 8);
        FUZZ_CHECK(index.FindBounds(key) != nullptr, "record %zu not found by its key", i);
    }
    return true;
}

void SeedBoundsTable(FuzzSeeds& out) {
    std::vector<BoundsSpec> records(5);
    for (size_t i = 0; i < records.size(); ++i) {
        // The high and low halves add up to 7 while the keys stay distinct: i = 2 gives high 2 and
        // low 5.
        records[i].key = (uint64_t{i} << 32) | (7 - i);  // every key in one bucket
        records[i].value = static_cast<uint32_t>(i);
        records[i].extent[0] = static_cast<float>(i);
    }
    out.push_back({"five.pst", BuildBoundsTable(records)});
    out.push_back({"empty.pst", BuildBoundsTable({})});
    out.push_back({"v101.pst", BuildBoundsTable(records, 101), false});
    out.push_back({"island.pst", IslandBoundsTable(IslandSeedSourcesRead())});
}

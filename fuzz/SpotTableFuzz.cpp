// ".SPT" spot tables and sector spot data: a refused table holds no record; an accepted one holds no
// more records than the entry has room for, each found by its id when the ids are sorted; the same bytes
// as a sector's spot set never count past the entry either.

#include <cstring>
#include <vector>

#include "FuzzHarness.h"
#include "world/CSpot.h"
#include "worldbankwriter/SpotTableWriter.h"

// Reads the input twice from one copy, first as a spot table and then as a sector's spot set, and
// checks the counts and lookups of each. Both readers keep their state in static tables, so the
// checks go through the class functions and the table is cleared before returning. The second
// reading happens whether or not the first was accepted, but only the first decides the result.
bool FuzzSpotTable(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) {
        return false;
    }
    const std::vector<uint8_t> copy(data, data + size);
    const uint32_t length = static_cast<uint32_t>(copy.size());
    const bool accepted = CSpotTable::Install(copy.data(), length);
    const int32_t count = CSpotTable::GetCount();
    if (!accepted) {
        FUZZ_CHECK(count == 0, "a refused table kept %d records", count);
    } else {
        FUZZ_CHECK(static_cast<size_t>(count) <= (size - kSpotHeaderSize) / kSpotRecordSize, "%d records in %zu bytes",
                   count, size);
        // The ids must rise strictly: 3, 5, 9 counts as sorted, while 3, 5, 5 doesn't, since a
        // lookup of 5 could answer only one of the two. Tables with no record or one record pass
        // as sorted.
        bool sorted = true;
        for (int32_t i = 1; i < count; ++i) {
            sorted = sorted && CSpotTable::GetRecord(i - 1)->id < CSpotTable::GetRecord(i)->id;
        }
        for (int32_t i = 0; sorted && i < count; ++i) {
            const CSpot* s = CSpotTable::GetRecord(i);
            // Id 0 is left out, so a record with it needs no answer from FindIndex. Every other id
            // has to lead back to its own index.
            FUZZ_CHECK(s->id == 0 || CSpotTable::FindIndex(s->id) == i, "record %d not found by its id", i);
        }
    }
    if (CSpotSet::Install(copy.data(), length, nullptr)) {
        const CSpotSetRecord& set = CSpotDataTable::GetSet(0);
        FUZZ_CHECK(set.data == nullptr || static_cast<size_t>(set.count) * kSpotDataRecordSize + kSpotHeaderSize <= size,
                   "%d spot data records in %zu bytes", set.count, size);
        for (int32_t i = 0; i < set.count; ++i) {
            // Records lie at a fixed stride, so record 2 starts two record sizes after the first.
            // Only a non-null result is asked for, which lets duplicate ids pass.
            const uint64_t id = CSpotDataRecord(set.records + static_cast<size_t>(i) * kSpotDataRecordSize).Id();
            FUZZ_CHECK(CSpotDataTable::Find(id) != nullptr, "spot data record %d not found", i);
        }
    }
    CSpotTable::Clear();
    return accepted;
}

void SeedSpotTable(FuzzSeeds& out) {
    std::vector<SpotSpec> spots(4);
    const char* names[] = {"SHOP_1", "HOUSE_1", "RACE_01", "WASH"};
    for (size_t i = 0; i < spots.size(); ++i) {
        spots[i].name = names[i];
        spots[i].bankName = names[i];
        spots[i].type = static_cast<uint8_t>(i * 2);
        spots[i].x = static_cast<float>(i) * 100.0f;
    }
    FuzzBytes table;
    BuildSpotTable(spots, table);
    out.push_back({"four.spt", table});
    FuzzBytes empty;
    BuildSpotTable({}, empty);
    out.push_back({"empty.spt", empty});
    std::vector<SpotDataSpec> records(2);
    records[0].name = "SHOP_1";
    records[1].name = "WASH";
    FuzzBytes data;
    BuildSpotData(records, data);
    out.push_back({"sector.spt", data});
    FuzzBytes version = table;
    // A copy of the four-spot table that differs in byte 4 alone, and the only seed here given
    // false as its third value.
    version[4] = 2;
    out.push_back({"v2.spt", version, false});
}

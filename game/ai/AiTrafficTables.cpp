// The traffic layer's per-road and per-junction records.

#include "ai/AiTrafficTables.h"

// Both tables are replaced whole, so a second call zeroes every record again; a negative count
// becomes 0 before the cast to size_t could make it huge.
void AiTrafficTables::Create(int32_t roadCount, int32_t junctionCount) {
    roads.assign(static_cast<size_t>(roadCount > 0 ? roadCount : 0), AiTrafficRecord{});
    junctions.assign(static_cast<size_t>(junctionCount > 0 ? junctionCount : 0), AiTrafficRecord{});
    created = true;
}

// Pointers handed out earlier dangle after this; clear alone would keep the memory reserved.
void AiTrafficTables::Release() {
    roads.clear();
    roads.shrink_to_fit();
    junctions.clear();
    junctions.shrink_to_fit();
    created = false;
}

AiTrafficRecord* AiTrafficTables::Lookup(std::vector<AiTrafficRecord>& table, int32_t id) {
    if (table.empty()) {
        return nullptr;
    }
    // With 5 records, id 5 gives index 4, while ids 0 and 6 both give index 0.
    const size_t index = id >= 1 && static_cast<size_t>(id) <= table.size() ? static_cast<size_t>(id - 1) : 0;
    return &table[index];
}

AiTrafficRecord* AiTrafficTables::GetRoadRecord(int32_t id) { return Lookup(roads, id); }

AiTrafficRecord* AiTrafficTables::GetJunctionRecord(int32_t id) { return Lookup(junctions, id); }

#pragma once
// The traffic layer's per-road and per-junction records, made once the road network is loaded. Their
// contents belong to the traffic layer; here they are zeroed records reached by 1-based id.

#include <cstddef>
#include <cstdint>
#include <vector>

struct AiTrafficRecord {
    uint32_t words[2] = {0, 0};
};
static_assert(sizeof(AiTrafficRecord) == 8);

class AiTrafficTables {
public:
    void Create(int32_t roadCount, int32_t junctionCount);
    void Release();
    bool IsCreated() const { return created; }
    // The record of a 1-based id; an id outside the table reads record 0. Without records: null.
    AiTrafficRecord* GetRoadRecord(int32_t id);
    AiTrafficRecord* GetJunctionRecord(int32_t id);
    int32_t GetRoadRecordCount() const { return static_cast<int32_t>(roads.size()); }
    int32_t GetJunctionRecordCount() const { return static_cast<int32_t>(junctions.size()); }

private:
    static AiTrafficRecord* Lookup(std::vector<AiTrafficRecord>& table, int32_t id);
    std::vector<AiTrafficRecord> roads;
    std::vector<AiTrafficRecord> junctions;
    bool created = false;
};

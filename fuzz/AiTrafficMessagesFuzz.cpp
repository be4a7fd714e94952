// The traffic messages over the island's road graph: the input is read as a traffic-creation body, and
// what follows it as a leader's loaded set into a template table's change list, whose diff is then
// built. Whatever the bytes say, the livery is one of the eleven, at most eight entries are kept with
// flags of their two bits, and every entry of the diff names a template of the table.

#include <cstring>
#include <vector>

#include "FuzzHarness.h"
#include "IslandRoadGraph.h"
#include "ai/AiPool.h"
#include "ai/AiSpawnRequest.h"
#include "ai/AiTrafficTemplates.h"
#include "qvStore/qvStore.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"

namespace {

// The island's graph as the game's, for one input.
class MessagesScope {
public:
    explicit MessagesScope(CRoadGraph* graph) : saved(CRoadGraph::GetGlobal()) { CRoadGraph::SetGlobal(graph); }
    ~MessagesScope() { CRoadGraph::SetGlobal(saved); }

private:
    CRoadGraph* saved;
};

// A table of two models and the police car, the first two loaded (their resources never touched).
void MessagesTable(AiTrafficTemplates& templates) {
    const int32_t ids[] = {901, 902, kAiPoliceModel};
    templates.Build(ids, 3, AiTrafficZone{});
    templates.loaded[0] = 1;
    templates.loaded[1] = 0;
    templates.loadedCount = 2;
}

}  // namespace

bool FuzzAiTrafficMessages(const uint8_t* data, size_t size) {
    CRoadGraph* graph = IslandRoadGraph();
    if (!graph || size > 0xFFFF) {
        return false;
    }
    MessagesScope scope(graph);
    std::vector<uint8_t> copy(data, data + size);
    qvStore store;
    store.set_external_buffer(copy.empty() ? nullptr : copy.data(), static_cast<int>(copy.size()));
    AiTrafficCreation creation;
    const bool created = creation.Read(store);
    FUZZ_CHECK(creation.livery >= 1 && creation.livery <= kAiLiveryCount, "livery %d", creation.livery);
    FUZZ_CHECK(!created || creation.position.road != nullptr, "a creation read without its road");

    AiTrafficTemplates templates;
    MessagesTable(templates);
    const bool set = templates.ReadLoadedSet(store);
    FUZZ_CHECK(templates.changeCount >= 0 && templates.changeCount <= kAiLoadedSetMessageMax, "%d entries kept",
               templates.changeCount);
    for (int32_t i = 0; i < templates.changeCount; ++i) {
        FUZZ_CHECK((templates.changes[i].flags & ~(kAiChangeFlagMarked | kAiChangeFlagPolice)) == 0, "flags %d",
                   templates.changes[i].flags);
    }
    templates.BuildChangeDiff();
    FUZZ_CHECK(templates.changeCount >= 0 && templates.changeCount <= kAiChangeListCapacity, "%d changes",
               templates.changeCount);
    for (int32_t i = 0; i < templates.changeCount; ++i) {
        const AiChangeEntry& entry = templates.changes[i];
        FUZZ_CHECK(entry.templateIndex >= 0 && entry.templateIndex < templates.count, "change %d names template %d",
                   i, entry.templateIndex);
        FUZZ_CHECK(templates.table[entry.templateIndex].databaseId == entry.databaseId, "change %d: model %d on %d", i,
                   entry.databaseId, templates.table[entry.templateIndex].databaseId);
        FUZZ_CHECK(entry.state == kAiChangeLoad || entry.state == kAiChangeUnload, "change %d in state %d", i,
                   entry.state);
    }
    templates.loadedCount = 0;  // nothing to release
    return created && set;
}

void SeedAiTrafficMessages(FuzzSeeds& out) {
    CRoadGraph* graph = IslandRoadGraph();
    if (!graph || !graph->GetRoad(1)) {
        return;
    }
    MessagesScope scope(graph);
    AiTrafficCreation creation;
    creation.netId = 0x0103;
    creation.databaseId = 902;
    creation.livery = 7;
    creation.position = CRoadPos(graph->GetRoad(1), 0, 0, 1, 0.25f);
    creation.lane = 1;
    AiTrafficTemplates leader;
    MessagesTable(leader);
    qvStore store;
    store.begin_write(0);
    creation.Write(store);
    leader.WriteLoadedSet(store);
    leader.loadedCount = 0;
    if (store.has_error()) {
        return;
    }
    out.push_back({"create-and-set", FuzzBytes(store.data, store.data + store.size)});
    // A set of ten entries, two of them models the table lacks, and a creation with livery 12.
    qvStore many;
    many.begin_write(0);
    creation.livery = 12;
    creation.Write(many);
    for (int32_t i = 0; i < 10; ++i) {
        many.push_byte(1);
        many.push_int(i < 2 ? 5000 + i : 901 + (i % 2));
        many.push_byte(static_cast<uint8_t>(i));
    }
    many.push_byte(0);
    if (!many.has_error()) {
        out.push_back({"ten-entries", FuzzBytes(many.data, many.data + many.size)});
    }
}

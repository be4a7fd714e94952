/*
 * Keeps lists of networked objects per road and per junction, and turns the physics phantoms'
 * enter and leave events into sorted reports on the road's data. Init takes the node pool,
 * registers the listener and installs the attach and detach hooks in the object dictionary; the
 * entry arrays follow once the graph has roads, there or through OnGraphReady. Events pass through
 * ReportOf to AddReport or RemoveReport, which work on the list in the road's data, not on the
 * entry arrays. Term releases entries, pool, listener and hooks in that order.
 */
#include "ai/AiRoadObjects.h"

#include <cstring>

#include "cars/GameObjectDico.h"
#include "qvMemMaster/qvMemHeap.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"

namespace {

// An array of count zeroed entries from the heap; null for no entry.
AiRoadObjectEntry* MakeEntries(qvMemHeap* heap, int32_t count) {
    if (count <= 0) {
        return nullptr;
    }
    const size_t bytes = static_cast<size_t>(count) * sizeof(AiRoadObjectEntry);
    void* block = heap ? heap->Alloc(bytes, 0) : qvMemAlloc(bytes);
    if (block) {
        std::memset(block, 0, bytes);
    }
    return static_cast<AiRoadObjectEntry*>(block);
}

void AttachHook(NetworkedGameObject& object, void* index) { static_cast<AiRoadObjects*>(index)->Attach(object); }
void DetachHook(NetworkedGameObject& object, void* index) { static_cast<AiRoadObjects*>(index)->Detach(object); }

}  // namespace

AiRoadObjects::~AiRoadObjects() { Term(); }

void AiRoadObjects::Init(CRoadGraph* roadGraph, RoadPhantomManager* listenerTable, qvMemHeap* memHeap) {
    heap = memHeap;
    listeners = listenerTable;
    // A repeated Init keeps a block it already has and only relinks the free chain, so the pool is
    // allocated once until Term frees it.
    if (!poolNodes) {
        const size_t bytes = kAiRoadObjectNodeCount * sizeof(AiRoadObjectNode);
        poolNodes = static_cast<AiRoadObjectNode*>(heap ? heap->Alloc(bytes, 0) : qvMemAlloc(bytes));
    }
    poolFree = poolNodes;
    poolCount = 0;
    for (int32_t i = 0; poolNodes && i < kAiRoadObjectNodeCount; ++i) {
        poolNodes[i].object = nullptr;
        poolNodes[i].next = i + 1 < kAiRoadObjectNodeCount ? &poolNodes[i + 1] : nullptr;
    }
    if (listeners && !registered && listeners->FindListener(this) < 0) {
        registered = listeners->AddListener(this);
    }
    graph = roadGraph;
    GameObjectDico::Get().SetRoadLists(AttachHook, DetachHook, this);
    if (graph && graph->GetRoadCount() > 0) {
        OnGraphReady();
    }
}

void AiRoadObjects::OnGraphReady() {
    // roadCount also tells whether the entries exist. It goes back to 0 when the allocation fails,
    // so that a later call can try again.
    if (!graph || roadCount != 0) {
        return;
    }
    roadCount = graph->GetRoadCount();
    roads = MakeEntries(heap, roadCount);
    if (!roads) {
        roadCount = 0;
        return;
    }
    ++allocations;
    if (junctionCount > 0) {
        qvMemFree(junctions);
        junctions = nullptr;
    }
    junctionCount = graph->GetJunctionCount();
    junctions = MakeEntries(heap, junctionCount);
    if (!junctions) {
        junctionCount = 0;
    }
}

// Every object's attachment lapses with the lists.
void AiRoadObjects::ReleaseEntries() {
    // Attached objects carry flags and links that belong to these lists, so both are cleared
    // before the arrays go. Without entries the walk is skipped.
    if (roads || junctions) {
        for (NetworkedGameObject* o = GameObjectDico::Get().GetHead(); o; o = o->next) {
            o->localisation.flags &= ~kCarLocalisationClearMask;
            o->nextInCell = nullptr;
        }
    }
    qvMemFree(roads);
    roads = nullptr;
    roadCount = 0;
    qvMemFree(junctions);
    junctions = nullptr;
    junctionCount = 0;
}

void AiRoadObjects::Term() {
    ReleaseEntries();
    qvMemFree(poolNodes);
    poolNodes = poolFree = nullptr;
    poolCount = 0;
    if (listeners && registered) {
        listeners->RemoveListener(this);
    }
    registered = false;
    listeners = nullptr;
    graph = nullptr;
    // The hooks are cleared only while they still name this index, so that another index installed
    // since then keeps its own.
    if (GameObjectDico::Get().HasRoadLists(this)) {
        GameObjectDico::Get().SetRoadLists(nullptr, nullptr, nullptr);
    }
}

AiRoadObjectEntry* AiRoadObjects::GetRoadEntry(int32_t id) {
    // Ids start at 1: with 40 roads, id 1 gives entry 0 and id 40 entry 39, while 0 and 41 give
    // null.
    return roads && id >= 1 && id <= roadCount ? &roads[id - 1] : nullptr;
}

AiRoadObjectEntry* AiRoadObjects::GetJunctionEntry(int32_t id) {
    return junctions && id >= 1 && id <= junctionCount ? &junctions[id - 1] : nullptr;
}

AiRoadReport AiRoadObjects::ReportOf(const RoadPhantomEvent& event) {
    AiRoadReport report;
    report.roadId = event.sectionId;
    report.key1 = event.firstByte;
    report.key2 = event.secondByte;
    report.object = reinterpret_cast<const CRoadOccupant*>(static_cast<uintptr_t>(event.owner));
    return report;
}

// The data of the report's road: its id within the graph and the record at that place carrying it.
CRoadData* AiRoadObjects::RoadData(const AiRoadReport& report) const {
    if (!graph || report.roadId < 1 || report.roadId > graph->GetRoadCount()) {
        return nullptr;
    }
    CRoad* road = graph->GetRoadByIndex(report.roadId - 1);
    // Id 7 is looked up at index 6 and must find a road that itself carries id 7; otherwise there
    // is no data and the report is dropped.
    if (!road || road->GetId() != report.roadId) {
        return nullptr;
    }
    return road->GetData();
}

// The list runs in descending order of the first key, then of the second; a new node goes before its
// equals.
void AiRoadObjects::AddReport(const AiRoadReport& report) {
    CRoadData* data = RoadData(report);
    if (!data || !report.object || !data->nodePool) {
        return;
    }
    CRoadListNode* node = data->nodePool->Take();
    if (!node) {
        return;
    }
    node->value = report.roadId;
    node->key1 = report.key1;
    node->key2 = report.key2;
    node->object = report.object;
    CRoadListNode* at = data->head;
    CRoadListNode* before = nullptr;
    // Passes the nodes that sort strictly ahead of the report. With (5,2), (3,4), (3,1) in the
    // list, a report (3,4) passes (5,2) and stops at the old (3,4), so it goes in between them.
    while (at && !(at->key1 < report.key1 || (at->key1 == report.key1 && at->key2 <= report.key2))) {
        before = at;
        at = at->next;
    }
    if (!before) {
        data->PushFront(node);
        return;
    }
    data->cursor = before;
    data->InsertAfterCursor(node);
}

// From the tail: the first node of the same keys and the same object goes. Objects are compared by
// identity, so that a node whose object is gone is never read.
void AiRoadObjects::RemoveReport(const AiRoadReport& report) {
    CRoadData* data = RoadData(report);
    if (!data || !report.object || !data->head) {
        return;
    }
    // New nodes go before their equals, so the walk from the tail takes the oldest of several
    // identical reports. No match leaves the list as it is.
    for (CRoadListNode* node = data->tail; node; node = node->previous) {
        if (node->key1 == report.key1 && node->key2 == report.key2 && node->object == report.object) {
            data->cursor = node;
            data->RemoveAtCursor();
            return;
        }
    }
}

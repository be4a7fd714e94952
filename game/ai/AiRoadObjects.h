#pragma once
// The road-object index of the AI: one entry per road and per junction of the road graph, into which
// the object placement attaches networked objects, a pool of 256 nodes from the AI heap, and the road
// reports: a report {an unread word, road id, first key, second key, object} goes into the ordered
// report list of its road's data, or out of it. The index hears the physics road phantoms: a body
// entering or leaving a road section is a report of that section's id with its two bytes as the keys
// and the body's owner as the object.

#include <cstdint>

#include "physics/RoadPhantomManager.h"
#include "qvMath/qvMathTypes.h"

class CJunction;
class CRoadGraph;
class NetworkedGameObject;
class qvMemHeap;
class CRoadData;
struct CRoadOccupant;

constexpr int32_t kAiRoadObjectNodeCount = 256;

struct AiRoadReport {
    int32_t unused = 0;
    int32_t roadId = 0;  // 1-based; 0 none
    int32_t key1 = 0;
    int32_t key2 = 0;
    const CRoadOccupant* object = nullptr;
};

struct AiRoadObjectEntry {
    int32_t count = 0;
    NetworkedGameObject* head = nullptr;  // linked through the objects' nextInCell
};

struct AiRoadObjectNode {
    void* object = nullptr;
    AiRoadObjectNode* next = nullptr;  // the next node of the pool, in order
};

class AiRoadObjects : public RoadPhantomListener {
public:
    ~AiRoadObjects() override;

    // Takes the node pool from the heap, registers in the listener table's first free entry (none
    // free: not registered, the index still serves), and makes the entries when the graph is built.
    void Init(CRoadGraph* roadGraph, RoadPhantomManager* listenerTable, qvMemHeap* heap);
    // Makes the per-road and per-junction entries once the graph is built; a second call does nothing
    // while the per-road entries exist.
    void OnGraphReady();
    void ReleaseEntries();  // the road network goes
    void Term();            // the entries, the pool, and the listener entry

    void AddReport(const AiRoadReport& report);
    void RemoveReport(const AiRoadReport& report);
    void OnEnter(const RoadPhantomEvent& event) override { AddReport(ReportOf(event)); }
    void OnLeave(const RoadPhantomEvent& event) override { RemoveReport(ReportOf(event)); }

    // Object attachment (AiObjectPlacement.cpp). Attach pushes the object in front of the list of its
    // localisation's road (kind 1) or junction (kind 2); Detach takes it out of that list (the count
    // shrinks only when it was there); SetOffRoad detaches it and marks it off the network, near a
    // junction or not; AttachToJunction moves it into a junction's list with its offset from the
    // junction's reference point (only the fields are refreshed when it is there already).
    void Attach(NetworkedGameObject& object);
    void Detach(NetworkedGameObject& object);
    void SetOffRoad(NetworkedGameObject& object, bool nearJunction);
    void AttachToJunction(NetworkedGameObject& object, const CJunction& junction, const qvMathVec& source);
    // The list an id selects: entry id - 1, entry 0 for an id outside the table; null without entries.
    AiRoadObjectEntry* RoadList(int32_t id);
    AiRoadObjectEntry* JunctionList(int32_t id);
    CRoadGraph* GetGraph() const { return graph; }

    AiRoadObjectEntry* GetRoadEntry(int32_t id);
    AiRoadObjectEntry* GetJunctionEntry(int32_t id);
    int32_t GetRoadEntryCount() const { return roadCount; }
    int32_t GetJunctionEntryCount() const { return junctionCount; }
    bool IsRegistered() const { return registered; }
    int32_t GetPoolCapacity() const { return poolNodes ? kAiRoadObjectNodeCount : 0; }
    int32_t GetAllocationCount() const { return allocations; }

private:
    static AiRoadReport ReportOf(const RoadPhantomEvent& event);
    CRoadData* RoadData(const AiRoadReport& report) const;

    CRoadGraph* graph = nullptr;
    RoadPhantomManager* listeners = nullptr;
    bool registered = false;
    qvMemHeap* heap = nullptr;
    AiRoadObjectNode* poolNodes = nullptr;  // the block
    AiRoadObjectNode* poolFree = nullptr;
    int32_t poolCount = 0;
    AiRoadObjectEntry* roads = nullptr;
    int32_t roadCount = 0;
    AiRoadObjectEntry* junctions = nullptr;
    int32_t junctionCount = 0;
    int32_t allocations = 0;  // per-road arrays made since the start
};

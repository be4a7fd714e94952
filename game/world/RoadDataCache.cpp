// The road-data cache, the arc-length mappings and the occupant lists.

#include "world/RoadDataCache.h"

#include "frame/GGameLibrary.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"
#include "world/CRoadPos.h"
#include "world/RoadGeometry.h"
#include "world/RoadNetwork.h"

namespace {

// Keeps per-road arc-length tables in a fixed set of entries and converts between a position on a
// road and a single parameter along it. CRoad::GetData is the way in: it reuses the entry the road
// points to, or takes a slot from the global cache and fills it through BuildCache, and then
// stamps it from the shared use counter. Road and entry point at each other, so Empty cuts both
// links before a slot changes hands. The conversions walk the segment table, weighted by length or
// with an equal share per segment. Occupants sit in a sorted doubly linked list per entry, on
// nodes taken from a pool.
CRoadCache* g_roadCache = nullptr;
uint32_t g_roadUseCounter = 0;

// The test is strict, so an equal pair does not count as after: (5,2) is after (5,1) but not after
// (5,2). AddOccupant relies on this to place a new node behind its equals.
bool KeyAfter(const CRoadListNode* node, int32_t key1, int32_t key2) {
    return node->key1 > key1 || (node->key1 == key1 && node->key2 > key2);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Node pool

void CRoadNodePool::Init(int32_t newCapacity) {
    // A negative capacity becomes 0. Refilling the vector invalidates node pointers taken earlier,
    // so call this only while no list holds nodes.
    nodes.assign(static_cast<size_t>(newCapacity > 0 ? newCapacity : 0), CRoadListNode{});
    capacity = static_cast<int32_t>(nodes.size());
    used = 0;
    freeList = nullptr;
    for (int32_t i = capacity - 1; i >= 0; --i) {
        nodes[i].next = freeList;
        freeList = &nodes[i];
    }
}

CRoadListNode* CRoadNodePool::Take() {
    if (used >= capacity || !freeList) {
        return nullptr;
    }
    CRoadListNode* node = freeList;
    // The successor has to be read before the node is reset, because the reset clears its link.
    freeList = node->next;
    *node = CRoadListNode{};
    ++used;
    return node;
}

void CRoadNodePool::Give(CRoadListNode* node) {
    if (!node) {
        return;
    }
    node->previous = nullptr;
    node->next = freeList;
    node->object = nullptr;
    freeList = node;
    // A node must come back once per Take; a second Give would link it to itself in the free list
    // and lower the used count twice.
    --used;
}

// ---------------------------------------------------------------------------------------------------
// Entries

void CRoadData::Empty() {
    // The occupants go first, since the reset below wipes the list head that leads to them.
    ClearOccupants();
    qvMemFree(segments);
    segments = nullptr;
    // The road's link is cleared only if it still names this entry. The road is read here, so it
    // must outlive its entry or be detached first.
    if (road && road->data == this) {
        road->data = nullptr;
    }
    // The pool pointer is carried over the reset, which also sets the stamp to 0 and so marks the
    // entry free.
    CRoadNodePool* pool = nodePool;
    *this = CRoadData{};
    nodePool = pool;
}

void CRoadData::PushFront(CRoadListNode* node) {
    node->previous = nullptr;
    node->next = head;
    if (head) {
        head->previous = node;
    } else {
        tail = node;
    }
    head = node;
    cursor = node;
    ++occupantCount;
}

void CRoadData::InsertAfterCursor(CRoadListNode* node) {
    if (!cursor) {
        PushFront(node);
        return;
    }
    node->previous = cursor;
    node->next = cursor->next;
    if (cursor->next) {
        cursor->next->previous = node;
    } else {
        tail = node;
    }
    cursor->next = node;
    cursor = node;
    ++occupantCount;
}

void CRoadData::RemoveAtCursor() {
    CRoadListNode* node = cursor;
    if (!node) {
        return;
    }
    if (node->previous) {
        node->previous->next = node->next;
    } else {
        head = node->next;
    }
    if (node->next) {
        node->next->previous = node->previous;
    } else {
        tail = node->previous;
    }
    // The cursor moves to the successor, or to the new tail if the last node went, or to null on
    // an empty list. This must happen before Give, which rewrites the node's links.
    cursor = node->next ? node->next : node->previous;
    --occupantCount;
    if (nodePool) {
        nodePool->Give(node);
    }
}

void CRoadData::ClearOccupants() {
    while (head) {
        // Give reuses the next link for the free list, so the successor is saved beforehand.
        CRoadListNode* next = head->next;
        if (nodePool) {
            nodePool->Give(head);
        }
        head = next;
    }
    head = tail = cursor = nullptr;
    occupantCount = 0;
}

void CRoadData::AddOccupant(int32_t value, int32_t key1, int32_t key2, const CRoadOccupant* object) {
    if (!object || !nodePool) {
        return;
    }
    CRoadListNode* node = nodePool->Take();
    // A full pool drops the occupant with a warning and leaves the list as it was.
    if (!node) {
        QV_LOG_WARN(g_gameLibrary, "Road data: the occupant node pool is full (%d nodes); road %d keeps %d occupants",
                    nodePool->GetCapacity(), road ? road->GetId() : 0, occupantCount);
        return;
    }
    node->value = value;
    node->key1 = key1;
    node->key2 = key2;
    node->object = object;
    // From the tail: after the first node whose keys are not greater.
    CRoadListNode* at = tail;
    // Searching from the tail is short when keys arrive in rising order. With (1,0), (3,0), (3,5)
    // listed, a new (3,0) passes (3,5) and lands behind the existing (3,0).
    while (at && KeyAfter(at, key1, key2)) {
        at = at->previous;
    }
    if (!at) {
        PushFront(node);
        return;
    }
    cursor = at;
    InsertAfterCursor(node);
}

void CRoadData::RemoveOccupant(const CRoadOccupant* object, int32_t key1, int32_t key2) {
    if (!object) {
        return;
    }
    for (CRoadListNode* node = head; node; node = node->next) {
        // The match is by id and both keys, not by pointer. The stored object is read here, so a
        // record must stay alive while it is registered.
        if (node->object && node->object->id == object->id && node->key1 == key1 && node->key2 == key2) {
            cursor = node;
            RemoveAtCursor();
            return;
        }
    }
}

const CRoadOccupant* CRoadData::GetOccupant(int32_t i, int32_t* value, int32_t* key1, int32_t* key2) const {
    if (i < 0 || i >= occupantCount) {
        return nullptr;
    }
    const CRoadListNode* node = head;
    for (int32_t k = 0; node && k < i; ++k) {
        node = node->next;
    }
    if (!node) {
        return nullptr;
    }
    if (value) {
        *value = node->value;
    }
    if (key1) {
        *key1 = node->key1;
    }
    if (key2) {
        *key2 = node->key2;
    }
    return node->object;
}

// ---------------------------------------------------------------------------------------------------
// The cache

CRoadCache::CRoadCache() { g_roadCache = this; }

CRoadCache::~CRoadCache() {
    // Clearing detaches the roads, which would otherwise keep pointers into destroyed entries.
    Clear();
    if (g_roadCache == this) {
        g_roadCache = nullptr;
    }
}

CRoadCache* CRoadCache::GetGlobal() { return g_roadCache; }
void CRoadCache::SetGlobal(CRoadCache* cache) { g_roadCache = cache; }
uint32_t CRoadCache::GetUseCounter() { return g_roadUseCounter; }
void CRoadCache::SetUseCounter(uint32_t value) { g_roadUseCounter = value; }

uint32_t CRoadCache::NextStamp() {
    // After a wrap the counter skips 0, the value that marks a free entry.
    if (++g_roadUseCounter == 0) {
        g_roadUseCounter = 1;
    }
    return g_roadUseCounter;
}

void CRoadCache::Attach(CRoadNodePool* pool) {
    // Nodes already listed are not moved to the new pool, so switch pools only while the occupant
    // lists are empty.
    nodePool = pool;
    for (CRoadData& entry : entries) {
        entry.nodePool = pool;
    }
}

CRoadData* CRoadCache::GetFreeSlot() {
    // Ages are unsigned distances from the counter, so the order survives the counter's wrap.
    CRoadData* candidate = nullptr;
    uint32_t oldest = 0;
    for (CRoadData& entry : entries) {
        if (entry.stamp == 0) {
            candidate = &entry;
            break;
        }
        // With the counter at 5, a stamp of 0xFFFFFFFE has age 7 and a stamp of 3 has age 2, so
        // the one from before the wrap is evicted.
        const uint32_t age = g_roadUseCounter - entry.stamp;
        if (!candidate || age > oldest) {
            candidate = &entry;
            oldest = age;
        }
    }
    if (candidate->stamp != 0 || candidate->road) {
        candidate->Empty();
    }
    return candidate;
}

void CRoadCache::Clear() {
    for (CRoadData& entry : entries) {
        if (entry.stamp != 0 || entry.road) {
            entry.Empty();
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Road operations on the cache

CRoadData* CRoad::GetData() {
    if (!shape) {
        return nullptr;
    }
    CRoadData* entry = data;
    if (!entry) {
        CRoadCache* cache = g_roadCache;
        if (!cache) {
            return nullptr;
        }
        entry = cache->GetFreeSlot();
        entry->nodePool = cache->nodePool;
        data = entry;
        BuildCache(this, entry);
    }
    // Hits are stamped as well as fresh fills, which makes the eviction order follow use. A later
    // GetData on another road may evict this entry, so do not hold the pointer across such calls.
    entry->stamp = CRoadCache::NextStamp();
    return entry;
}

void CRoad::BuildCache(CRoad* road, CRoadData* entry) {
    entry->road = road;
    entry->pointCount = entry->knotCount = entry->segmentCount = 0;
    const int32_t partCount = road->GetPartCount();
    for (int32_t i = 0; i < partCount; ++i) {
        const int32_t n = road->shape->parts[i].GetPointCount();
        entry->pointCount += n;
        // Neighbouring segments share a knot and have two control points between knots: 7 points
        // give 9 / 3 = 3 knots and 2 segments.
        entry->knotCount += (n + 2) / 3;
        entry->segmentCount += (n + 2) / 3 - 1;
    }
    entry->ClearOccupants();
    entry->totalLength = 0.0f;
    if (entry->segmentCount <= 0) {
        return;
    }
    const size_t bytes = sizeof(CRoadSegmentEntry) * static_cast<size_t>(entry->segmentCount);
    entry->segments = static_cast<CRoadSegmentEntry*>(qvMemAllocAligned(bytes, 16));
    if (!entry->segments) {
        QV_LOG_ERR(g_gameLibrary, "Road data: no room for the %d segments of road %d", entry->segmentCount,
                   road->GetId());
        // A zero count keeps the loops over the table away from the null pointer; the entry stays
        // attached with a total length of 0.
        entry->segmentCount = 0;
        return;
    }
    int32_t k = 0;
    for (int32_t i = 0; i < partCount; ++i) {
        const CRoadPart& part = road->shape->parts[i];
        const int32_t segments = part.GetSegmentCount();
        for (int32_t s = 0; s < segments; ++s) {
            const float length = CRoadCurve(part, s).GetLength(0.0f, 1.0f);
            entry->segments[k++] = CRoadSegmentEntry{i, s, length, 0};
            entry->totalLength += length;
        }
    }
}

float CRoad::GetSegmentLength(const CRoadPos& pos, float t0, float t1) {
    CRoadCurve curve;
    if (!curve.Set(pos)) {
        return 0.0f;
    }
    // This integrates the curve directly, without the cache. t0 and t1 are curve parameters, and
    // the result is negative when t1 is below t0.
    return curve.GetLength(t0, t1);
}

float CRoad::SegmentPosToU(const CRoadData* entry, const CRoadPos& pos) {
    if (!entry || entry->totalLength <= 0.0f) {
        return 0.0f;
    }
    const float s = pos.direction == 1 ? pos.t : 1.0f - pos.t;
    float sum = 0.0f;
    for (int32_t i = 0; i < entry->segmentCount; ++i) {
        const CRoadSegmentEntry& e = entry->segments[i];
        if (e.part == pos.part && e.segment == pos.segment) {
            // With lengths 30 and 10, the middle of the second segment gives (30 + 10 * 0.5) / 40
            // = 0.875.
            return (sum + e.length * s) / entry->totalLength;
        }
        sum += e.length;
    }
    return 0.0f;
}

void CRoad::UToSegmentPos(const CRoadData* entry, float u, CRoadPos* out) {
    if (!entry || !out) {
        return;
    }
    const float target = entry->totalLength * u;
    float sum = 0.0f;
    for (int32_t i = 0; i < entry->segmentCount; ++i) {
        const CRoadSegmentEntry& e = entry->segments[i];
        // For lengths 30 and 10, u = 0.875 gives target 35 and t = 0.5 in the second segment. A
        // target on a joint resolves to the end of the earlier segment. Past the last segment
        // nothing is written to out.
        if (target <= sum + e.length) {
            float t = e.length > 0.0f ? (target - sum) / e.length : 0.0f;
            t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
            *out = CRoadPos(entry->road, e.part, e.segment, 1, t);
            return;
        }
        sum += e.length;
    }
}

float CRoad::SegmentPosToUniformU(const CRoadData* entry, const CRoadPos& pos) {
    if (!entry || entry->segmentCount <= 0) {
        return 1.0f;
    }
    const float d = 1.0f / static_cast<float>(entry->segmentCount);
    const float s = pos.direction == 1 ? pos.t : 1.0f - pos.t;
    float before = 0.0f;
    for (int32_t i = 0; i < entry->segmentCount; ++i) {
        const CRoadSegmentEntry& e = entry->segments[i];
        if (e.part == pos.part && e.segment == pos.segment) {
            // Length plays no part here: the middle of the third of four segments gives 0.5 + 0.25
            // * 0.5 = 0.625.
            const float u = before + d * s;
            return u > 1.0f ? 1.0f : u;
        }
        before += d;
    }
    // An unknown segment maps to the road's end here, whereas SegmentPosToU returns 0 for it.
    return 1.0f;
}

void CRoad::UniformUToSegmentPos(const CRoadData* entry, float u, CRoadPos* out) {
    if (!entry || !out || entry->segmentCount <= 0) {
        return;
    }
    const float d = 1.0f / static_cast<float>(entry->segmentCount);
    float start = 0.0f;
    for (int32_t i = 0; i < entry->segmentCount; ++i) {
        if (u <= start + d) {
            float t = (u - start) / d;
            if (t < 0.0f) {
                t = 0.0f;
            } else if (t > 0.999f) {
                t = 1.0f;
            }
            *out = CRoadPos(entry->road, entry->segments[i].part, entry->segments[i].segment, 1, t);
            return;
        }
        start += d;
    }
    // A u beyond the summed shares falls back to the end of the last segment.
    const CRoadSegmentEntry& last = entry->segments[entry->segmentCount - 1];
    *out = CRoadPos(entry->road, last.part, last.segment, 1, 1.0f);
}

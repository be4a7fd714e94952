#pragma once
// The road-data cache: the arc lengths of a road's segments, computed when the road is first used and
// kept in one of 32 entries, evicted least recently used. Each entry also carries the ordered list in
// which the traffic layer registers what lies on that road. Main thread only.

#include <cstdint>
#include <vector>

class CRoad;

constexpr int32_t kRoadCacheSize = 32;

// What the traffic layer puts on a road: a record whose second 32-bit field is its id.
struct CRoadOccupant {
    int32_t kind = 0;
    int32_t id = 0;
};

struct CRoadListNode {
    int32_t value = 0;
    int32_t key1 = 0;
    int32_t key2 = 0;
    const CRoadOccupant* object = nullptr;
    CRoadListNode* previous = nullptr;
    CRoadListNode* next = nullptr;
};

// The AI service's list-node pool: a node is taken only while the used count is below the capacity.
class CRoadNodePool {
public:
    void Init(int32_t capacity);
    CRoadListNode* Take();
    void Give(CRoadListNode* node);
    int32_t GetUsedCount() const { return used; }
    int32_t GetCapacity() const { return capacity; }

private:
    std::vector<CRoadListNode> nodes;
    CRoadListNode* freeList = nullptr;
    int32_t capacity = 0;
    int32_t used = 0;
};

// A counted singly linked list of the traffic layer; each node carries its own `next` link.
template <class Node>
struct CCountedList {
    int32_t count = 0;
    Node* head = nullptr;

    // Null when i is not below the count or the chain ends early.
    Node* GetNth(int32_t i) const {
        if (i < 0 || i >= count) {
            return nullptr;
        }
        Node* node = head;
        for (int32_t k = 0; node && k < i; ++k) {
            node = node->next;
        }
        return node;
    }
    void PushFront(Node* node) {
        node->next = head;
        head = node;
        ++count;
    }
    // False when the node is not in the list.
    bool Unlink(Node* node) {
        Node** link = &head;
        while (*link && *link != node) {
            link = &(*link)->next;
        }
        if (!*link) {
            return false;
        }
        *link = node->next;
        node->next = nullptr;
        --count;
        return true;
    }
};

// One segment of a cached road, in road order (16 bytes).
struct CRoadSegmentEntry {
    int32_t part = 0;
    int32_t segment = 0;
    float length = 0.0f;
    int32_t reserved = 0;
};
static_assert(sizeof(CRoadSegmentEntry) == 16);

class CRoadData {
public:
    // Gives the occupant nodes back, frees the segments and detaches the road.
    void Empty();

    // Occupants, kept sorted by (key1, key2); equal keys keep their insertion order.
    void AddOccupant(int32_t value, int32_t key1, int32_t key2, const CRoadOccupant* object);
    void RemoveOccupant(const CRoadOccupant* object, int32_t key1, int32_t key2);
    // The object of the i-th node from the head with its value and keys; null past the end.
    const CRoadOccupant* GetOccupant(int32_t i, int32_t* value, int32_t* key1, int32_t* key2) const;
    // List primitives.
    void PushFront(CRoadListNode* node);
    void InsertAfterCursor(CRoadListNode* node);
    void RemoveAtCursor();
    void ClearOccupants();

    int32_t GetOccupantCount() const { return occupantCount; }
    int32_t GetSegmentCount() const { return segmentCount; }
    int32_t GetKnotCount() const { return knotCount; }
    int32_t GetPointCount() const { return pointCount; }
    float GetTotalLength() const { return totalLength; }
    const CRoadSegmentEntry* GetSegments() const { return segments; }
    CRoad* GetRoad() const { return road; }
    uint32_t GetStamp() const { return stamp; }

    uint32_t stamp = 0;  // 0: free; else the use counter at the last use
    CRoad* road = nullptr;
    CRoadSegmentEntry* segments = nullptr;  // segmentCount entries in road order, from the heap
    int32_t pointCount = 0;
    int32_t knotCount = 0;
    int32_t segmentCount = 0;
    float totalLength = 0.0f;
    CRoadNodePool* nodePool = nullptr;
    CRoadListNode* head = nullptr;
    CRoadListNode* tail = nullptr;
    CRoadListNode* cursor = nullptr;
    int32_t occupantCount = 0;
};

class CRoadCache {
public:
    CRoadCache();  // publishes itself as the cache of the game
    ~CRoadCache();
    CRoadCache(const CRoadCache&) = delete;
    CRoadCache& operator=(const CRoadCache&) = delete;

    static CRoadCache* GetGlobal();
    static void SetGlobal(CRoadCache* cache);
    static uint32_t GetUseCounter();
    static void SetUseCounter(uint32_t value);
    // Increments the shared counter, skipping 0.
    static uint32_t NextStamp();

    // The pool of the occupant nodes (the AI service's).
    void Attach(CRoadNodePool* pool);
    // The entry to (re)use, emptied: a free one first, else the least recently used.
    CRoadData* GetFreeSlot();
    // Empties every entry in use.
    void Clear();

    CRoadData entries[kRoadCacheSize];
    CRoadNodePool* nodePool = nullptr;
};

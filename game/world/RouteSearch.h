#pragma once
// The route search: a best-first (A*) search over the junction graph from a start road position to a
// goal road position, the two ends entering the graph as extra nodes linked to the junctions of their
// roads. The distance search finds the nearest junction at least a given straight-line distance away.
// Every node comes from a fixed pool; nothing is allocated while searching. Main thread only.

#include <cstdint>

#include "qvMath/qvMathTypes.h"
#include "world/CRoadPos.h"

class CJunction;
class CRoad;
class CRouteNode;
class qvRenderBatch;

constexpr int32_t kRouteSearchNodeCount = 3072;
constexpr int32_t kRouteNodeCount = 1024;
constexpr int32_t kRouteSearchChildren = 16;
constexpr int32_t kRouteSearchMaxExpansions = 1000000;
constexpr int32_t kRouteTurnBackPenalty = 250;
constexpr int32_t kRouteStartEnd = -1;
constexpr int32_t kRouteGoalEnd = -2;
constexpr int32_t kRouteNoEstimate = 0x7FFFFFFF;

// Run results.
enum : int32_t { kRouteNoRoute = 1, kRouteOutOfNodes = 2, kRouteFound = 3 };

struct CRouteSearchNode {
    int32_t f = 0;
    int32_t g = 0;
    int32_t h = 0;
    CRouteSearchNode* parent = nullptr;
    CRouteSearchNode* next = nullptr;
    int32_t junctionId = 0;  // a junction id, -1 the start end, -2 the goal end
    int32_t exitIndex = 0;   // the parent's successor index that reached it (-1 for the start node)
    int32_t side = 0;        // carriageway side 0, 1 or 2
    int32_t childCount = 0;
    CRouteSearchNode* children[kRouteSearchChildren] = {};
    // Our own bookkeeping: the list the node is on (0 none, 1 open, 2 closed) and its update-list link.
    int32_t list = 0;
    CRouteSearchNode* updateNext = nullptr;
    uint8_t onUpdate = 0;
    CRouteSearchNode* hashNext = nullptr;  // the search's index by (junction id, side)
};

// A free ring of records: taken at read + 1, given back at write.
template <class T>
struct CRouteRing {
    T* records = nullptr;
    T** ring = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t read = 0;
    int32_t write = 0;

    void Init(int32_t n);
    void Release();
    T* Pop();
    void Push(T* record);
};

class CRoutePool {
public:
    CRoutePool() = default;
    ~CRoutePool() { Release(); }
    CRoutePool(const CRoutePool&) = delete;
    CRoutePool& operator=(const CRoutePool&) = delete;

    void Init(int32_t searchNodes, int32_t routeNodes);
    void Release();
    CRouteSearchNode* PopSearchNode() { return searchNodes.Pop(); }
    void PushSearchNode(CRouteSearchNode* node) { searchNodes.Push(node); }
    CRouteNode* PopRouteNode() { return routeNodes.Pop(); }
    void PushRouteNode(CRouteNode* node) { routeNodes.Push(node); }
    int32_t GetFreeSearchNodes() const { return searchNodes.count; }
    int32_t GetFreeRouteNodes() const { return routeNodes.count; }
    int32_t GetSearchNodeCapacity() const { return searchNodes.capacity; }
    int32_t GetRouteNodeCapacity() const { return routeNodes.capacity; }

    // The pool of the game (the AI service's), null when none.
    static CRoutePool* GetGlobal();
    static void SetGlobal(CRoutePool* pool);

    uint8_t initialised = 0;

private:
    CRouteRing<CRouteSearchNode> searchNodes;
    CRouteRing<CRouteNode> routeNodes;
};

struct CRouteEnd {
    CRoadPos pos;
    qvMathVec point;      // the centre-line point of the position
    int32_t side = 0;
    int32_t junction[2] = {0, 0};   // ids; -1 or -2 when the other end is linked directly
    int32_t extraExit[2] = {0, 0};
    int32_t exitIndex[2] = {0, 0};
    int32_t leaveCost[2] = {-1, -1};
    int32_t arriveCost[2] = {-1, -1};

    void Clear();
};

class CRouteSearch {
public:
    CRouteSearch() = default;
    virtual ~CRouteSearch() = default;
    CRouteSearch(const CRouteSearch&) = delete;
    CRouteSearch& operator=(const CRouteSearch&) = delete;

    virtual int32_t Run();
    // The last search: its open nodes (red) and closed nodes (blue) as triangles of the given size at
    // the given height above their junctions, into the batch, and the current node's f printed as the
    // path length ("??" without a current node). The AI's debug display calls the point-to-point
    // worker's.
    virtual void DrawLastSearch(qvRenderBatch* batch, float height, float size);

    void Reset();
    void SetStart(const CRoadPos& pos, int32_t side);
    void SetGoal(const CRoadPos& pos);
    void SetPool(CRoutePool* routePool) { pool = routePool; }

    CRouteSearchNode* GetCurrent() const { return current; }
    const CRouteSearchNode* GetOpen() const { return open; }      // lowest f first
    const CRouteSearchNode* GetClosed() const { return closed; }  // last closed first
    const CRouteEnd& GetStartEnd() const { return ends[0]; }
    const CRouteEnd& GetGoalEnd() const { return ends[1]; }
    int32_t GetOpenCount() const;
    int32_t GetClosedCount() const;

    // The search of the game (the AI service's), null when none.
    static CRouteSearch* GetGlobal();
    static void SetGlobal(CRouteSearch* search);

    // The pieces of the search, open for the route and the tests.
    int32_t GetSuccessorCount(const CRouteSearchNode& node) const;
    int32_t GetSuccessorId(const CRouteSearchNode& node, int32_t i) const;
    int32_t GetEdgeCost(const CRouteSearchNode& node, int32_t i, int32_t successor, int32_t* side) const;
    int32_t GetRoadCost(const CRoad* road, const CJunction* from, const CJunction* to) const;
    int32_t GetTurnCost(const CRouteSearchNode& node, int32_t departure) const;
    static int32_t TurnCostForAngles(float a1, float a2);

    uint8_t ignoreDirections = 1;
    uint8_t startHeading = 1;
    uint8_t turningBackAllowed = 1;
    uint8_t skipUnlockTests = 0;

protected:
    void InitEnds();
    void InitEnd(CRouteEnd& end, bool isStart);
    void InitSameRoadEnds();
    virtual int32_t Heuristic(int32_t id) const;
    virtual bool IsGoal(const CRouteSearchNode& node) const { return node.junctionId == kRouteGoalEnd; }
    // The start node, or none (1) or no pool node (2); 0 when it was made.
    int32_t MakeStartNode(int32_t h);
    int32_t Loop();
    bool CheckSide(const CRouteSearchNode& node, int32_t i, int32_t successor, int32_t* side) const;
    const CRoad* RoadTaken(const CRouteSearchNode& node, int32_t i) const;
    bool Repropagate(CRouteSearchNode* node);
    bool GetCheapestEdge(const CRouteSearchNode& node, const CRouteSearchNode& child, int32_t* cost, int32_t* exit,
                         int32_t* side) const;
    void InsertOpen(CRouteSearchNode* node);
    void UnlinkOpen(CRouteSearchNode* node);
    // The node of (id, side) on the open (1) or closed (2) list, null when none.
    CRouteSearchNode* FindOn(int32_t list, int32_t id, int32_t side) const;
    const CRouteEnd* EndOf(int32_t id) const;
    qvMathVec PointOf(int32_t id) const;
    static void AddChild(CRouteSearchNode* parent, CRouteSearchNode* child);

    // The nodes of a run by (junction id, side), so that finding a node on the open or closed list
    // does not walk the list.
    static constexpr int32_t kIndexBuckets = 4096;
    static int32_t IndexBucket(int32_t id, int32_t side);
    void IndexAdd(CRouteSearchNode* node);
    void IndexRemove(CRouteSearchNode* node);
    void IndexClear();

    CRouteSearchNode* index[kIndexBuckets] = {};
    CRouteEnd ends[2];  // start, goal
    CRoutePool* pool = nullptr;
    CRouteSearchNode* open = nullptr;
    CRouteSearchNode* closed = nullptr;
    CRouteSearchNode* update = nullptr;
    CRouteSearchNode* current = nullptr;
};

class CRouteDistanceSearch : public CRouteSearch {
public:
    int32_t Run() override;
    // The radius worker draws nothing of its searches.
    void DrawLastSearch(qvRenderBatch*, float, float) override {}

    // Also empties the goal end.
    void SetDistance(int32_t metres);
    void SetStartFlags(bool towardsBehind, bool towardsAhead);
    // The directions a request names: leaving (towards the junction behind) sets that switch and
    // takes approaching (towards the junction ahead) as asked; approaching alone clears leaving; a
    // request naming neither keeps the switches of the requests before it.
    void RequestDirections(bool leaving, bool approaching);
    bool IsLeaving() const { return mayStartBehind != 0; }
    bool IsApproaching() const { return mayStartAhead != 0; }
    // Both start flags and the game's default distance (truncated to whole metres).
    void SetDefaultDistance(float metres);
    int32_t GetDistance() const { return distance; }

protected:
    int32_t Heuristic(int32_t id) const override;
    bool IsGoal(const CRouteSearchNode& node) const override;
    void InitDistanceEnd();

    int32_t distance = 0;
    uint8_t mayStartBehind = 1;
    uint8_t mayStartAhead = 1;
};

#pragma once
// The blocked roads of a forced route: the driving route through the challenge's checkpoints is planned
// leg by leg, and at every crossing it passes each side road it does not take gets a turn board across
// each of its lanes, a left board (side 1) or a right board (side 2) by the side of the route the road
// leaves on. A crossing's boards stand while the player's car is within 600 units and go once it is
// between 600 and 900 units away. The boards come from two pools of 100 objects made from the challenge
// bank's board actors; a used board is listed in the manager's actor table.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "scenaric/MngActor.h"
#include "world/Route.h"

class CGameMech;
class CJunction;
class CRoad;
class GameMode;
class SCBank;

constexpr int32_t kBlockedExits = 8;            // exits of a crossing looked at
constexpr int32_t kBlockedSlots = 32;           // board objects of a crossing
constexpr int32_t kBlockedPoolPerSide = 100;
constexpr int32_t kBlockedPoolSize = 2 * kBlockedPoolPerSide;
constexpr float kBlockedShowDistance2 = 360000.0f;  // 600 units
constexpr float kBlockedHideDistance2 = 810000.0f;  // 900 units
constexpr float kBlockedExitTolerance = 0.1f;

// Exit states of a crossing.
enum : uint8_t { kExitOpen = 0, kExitLeft = 1, kExitRight = 2, kExitUnclassified = 3 };

class BlckRds : public MngActor {
public:
    BlckRds() = default;
    ~BlckRds() override { Exit(); }

    // What a crossing knows of its exits: a state each and where the exit road meets it.
    struct CrossingRecord {
        uint8_t states[kBlockedExits] = {kExitUnclassified, kExitUnclassified, kExitUnclassified, kExitUnclassified,
                                         kExitUnclassified, kExitUnclassified, kExitUnclassified, kExitUnclassified};
        CPackedRoadPos positions[kBlockedExits] = {};
    };
    // A crossing of the route: its record, its boards, and where it lies from the player's car.
    struct Entry {
        CrossingRecord record;
        Entity* slots[kBlockedSlots] = {};
        const CJunction* crossing = nullptr;
        float distance2 = 0.0f;
        float x = 0.0f;
        float z = 0.0f;
        bool hidden = true;
    };

    const char* GetName() override { return "BlckRds"; }
    // The proximity update with the player's car, when enabled and active.
    void Update(float dt, float t) override;
    void Init() override {}
    void Enter() override {}
    // The boards standing (the instances of the actor table).
    void Draw() override { MngActor::Draw(); }
    // Every standing board is released.
    void Leave() override;
    // The records, the entries and the pool go.
    void Exit() override;

    // Run by the mission mode once it set `enabled`: the route through the mechanics' checkpoints, its
    // crossings classified into entries, then (still enabled) the manager joins the mode's managers and
    // makes its pool from the bank's board actors "SS_VirG_act" and "SS_VirD_act".
    void Start(CGameMech* mech, SCBank* bank, GameMode* mode);
    // One leg planned for each pair of consecutive checkpoint gates, appended to the route.
    void PlanRoute(CGameMech* mech);
    // The crossings of the route classified, one entry for each that the route passes; the route and
    // the records emptied. False (disabled) when memory runs out.
    bool BuildEntries();
    // The two pools of objects made from the left and the right board template (none without one).
    void CreatePool(Entity* leftBoard, Entity* rightBoard);
    // Each entry shown or hidden by the car's distance.
    void UpdateProximity(const qvMathVec& car);
    // The route planned and its records forgotten (a restarted run plans nothing again).
    void ClearRoute();

    // A crossing's exit state given a new value: unclassified takes it; a blocked exit opens when the
    // route takes it; an open exit stays open.
    static uint8_t CombineExitState(uint8_t stored, uint8_t value);
    // The exits of a crossing, each road once for each of its ends there (at most 8): the road's last
    // part at its end node (direction 1), its first part at its start node (direction 0), t = 1.
    static int32_t CrossingExits(const CJunction* crossing, CRoadPos out[kBlockedExits]);
    // Whether an exit at a crossing lies where a route node's position is.
    static bool IsOnRoute(const CPackedRoadPos& exit, const CPackedRoadPos& node);

    bool enabled = false;
    bool active = false;
    CRoute route;
    std::vector<CrossingRecord> records;  // one per junction of the road network, while starting
    std::vector<Entry> entries;
    Entity* pool[kBlockedPoolSize] = {};
    uint8_t used[kBlockedPoolSize] = {};

private:
    void Classify(const CRouteNode& arrival, const CRouteNode& departure,
                  const std::unordered_map<const CJunction*, int32_t>& index);
    void PlaceBoards(Entry& entry, int32_t exit);
    void ReleaseBoards(Entry& entry);
    Entity* TakeBoard(int32_t side);
    void ReleaseBoard(Entity* board);
    void DestroyPool();
};

#pragma once
// The spots the player has discovered: one flag per spot in 2600 enciphered 64-bit cells. A spot's
// flag is bit (index mod 64) of cell (first cell + index / 64); a pair whose cell lies past the
// last one has no flag and is never read or written. The same part answers whether a road is open
// to the player and finds the nearest discovered spot for the map and the GPS.

#include <cstdint>

#include "frame/CNotifier.h"
#include "player/CCipherArea.h"
#include "qvMath/qvMathTypes.h"
#include "qvStore/qvStore.h"

constexpr int32_t kDiscoveredSpotCells = 2600;
constexpr int32_t kSpotPairNone = -1;
constexpr float kNearestSpotLimit = 1e10f;
constexpr float kGroupSearchReach = 100000.0f;  // the bounded search skips groups wholly beyond it on x or z

// A spot as the discovered spots see it: its flag's pair (firstCell -1: no flag), its weight for
// the achievements, the road it lies on (numbers from 1) and its point on the lane.
struct CDiscoverySpot {
    int32_t firstCell = kSpotPairNone;
    int32_t index = 0;
    uint16_t weight = 0;
    int32_t road = 0;
    qvMathVec lanePoint{0.0f, 0.0f, 0.0f, 1.0f};
};

// The road spot groups of the world, each with its spots and the box they lie in.
struct CDiscoveryGroup {
    const CDiscoverySpot* spots = nullptr;
    int32_t count = 0;
    qvMathVec boundsMin{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec boundsMax{0.0f, 0.0f, 0.0f, 1.0f};
};
struct CDiscoveryWorld {
    const CDiscoveryGroup* groups = nullptr;
    int32_t count = 0;
};

// What FindNearestDiscoveredSpot hands back.
struct CNearestSpot {
    const CDiscoveryGroup* group = nullptr;
    int32_t spot = -1;
    uint32_t words[3] = {};  // the bits of 0.0, a word whose low byte is 1, the bits of 0.0
};

class CPlayerData;

static_assert(sizeof(CCipherCell) == kCipherCellSize, "the cells are read as one bit set of 8-byte blocks");

class CDiscoveredSpots : public CNotifier {
public:
    CDiscoveredSpots() { Reset(); }
    bool HasValue() override { return true; }

    // False for a pair without a flag.
    bool IsFlagClear(int32_t index, int32_t firstCell) const;
    void SetFlag(int32_t index, int32_t firstCell);
    static bool HasFlag(const CDiscoverySpot& spot);
    bool IsSpotVisited(const CDiscoverySpot& spot) const;
    // The first discovery notifies and reports the garage-and-progress event to the achievements.
    void MarkSpotVisited(const CDiscoverySpot& spot);
    void ClearAll();
    void SetAll();
    void Reset();
    void RevealAll();
    bool AllDiscovered(const CDiscoveryWorld& world) const;
    float SumSpotValues(const CDiscoveryWorld& world, bool all) const;
    // Roads of the road network by number (from 1): kind 0 open, kinds 1 and 2 by the player's
    // unlocks, others closed.
    bool IsRoadUnlocked(int32_t roadNumber) const;
    bool FindNearestDiscoveredSpot(const CDiscoveryWorld& world, const qvMathVec& position, CNearestSpot& out) const;
    // The same over a given list of groups, skipping a group whose box lies wholly beyond
    // ±kGroupSearchReach on x or on z.
    bool FindNearestDiscoveredSpotIn(const CDiscoveryGroup* const* groups, int32_t count, const qvMathVec& position,
                                     CNearestSpot& out) const;

    void Write(qvStore& store) const;
    bool Read(qvStore& store);

    // The cells as one enciphered bit set of kDiscoveredSpotCells 8-byte blocks (the roads' part mask).
    const uint8_t* CellBytes() const { return cells[0].bytes; }

    CCipherCell cells[kDiscoveredSpotCells];
    // The reveal-all debug switch: every loaded save reads as if every spot were discovered.
    static bool revealAllAfterLoad;
    CPlayerData* owner = nullptr;  // its road unlocks and achievements

private:
    static int32_t CellOf(int32_t index, int32_t firstCell);
    // Keeps in `best` the nearest discovered spot of the group on an open road.
    void NearestInGroup(const CDiscoveryGroup& group, const qvMathVec& position, float& best, CNearestSpot& out) const;
    static bool Found(CNearestSpot& out);
};

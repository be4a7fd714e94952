// The nearest discovered spot for the map and the GPS, beside a plain squared-distance scan over the
// same positions. The spots: 5,120 in 80 road groups of 64 spread over the island, every one
// discovered, on open roads (the sample island has no spots of its own yet). The goal: a ratio of
// at most 2.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchPair.h"
#include "player/CPlayerData.h"
#include "qvSys/qvSysBytes.h"
#include "world/RoadNetwork.h"

namespace {

constexpr int32_t kGroups = 80;
constexpr int32_t kSpotsPerGroup = 64;
constexpr int32_t kRoads = 16;
constexpr int32_t kQueries = 16;
constexpr float kIslandSize = 12000.0f;

struct SpotWorld {
    SpotWorld() {
        uint32_t x = 12345;
        auto next = [&x] {
            // Fixed seed and unsigned wrap-around give the same number sequence on each run. The
            // shift keeps 24 bits, which a float holds exactly, so dividing by 2^24 stays below 1.
            x = x * 2147001325u + 715136305u;
            return static_cast<float>(x >> 8) / 16777216.0f;
        };
        // Sized in full before the groups take pointers into it; growing the vector later would
        // leave those pointers dangling.
        spots.resize(kGroups * kSpotsPerGroup);
        for (int32_t g = 0; g < kGroups; ++g) {
            for (int32_t s = 0; s < kSpotsPerGroup; ++s) {
                CDiscoverySpot& spot = spots[g * kSpotsPerGroup + s];
                spot.firstCell = g;
                spot.index = s;
                // Road numbers run from 1 to 16 and repeat: group 0 gets road 1, group 15 road 16,
                // group 16 road 1 again.
                spot.road = 1 + (g % kRoads);
                spot.lanePoint = qvMathVec(next() * kIslandSize, 0.0f, next() * kIslandSize, 1.0f);
            }
            groups.push_back(CDiscoveryGroup{&spots[g * kSpotsPerGroup], kSpotsPerGroup});
        }
        for (int32_t q = 0; q < kQueries; ++q) {
            queries.push_back(qvMathVec(next() * kIslandSize, 0.0f, next() * kIslandSize, 1.0f));
        }
        graph.Create(0, kRoads, 0, {10.0f});
        for (int32_t i = 0; i < kRoads; ++i) {
            // Gives the roads the values 1 to 16, the same range the spots' road numbers use.
            qvSysWriteLE32(graph.GetRoadByIndex(i)->Writable(), 4, static_cast<uint32_t>(i + 1));
        }
        // The global points into this object, so it must stay in place until the destructor clears
        // the pointer.
        CRoadGraph::SetGlobal(&graph);
        player = std::make_unique<CPlayerData>();
        for (const CDiscoverySpot& spot : spots) {
            player->discoveredSpots.SetFlag(spot.index, spot.firstCell);
        }
    }
    ~SpotWorld() { CRoadGraph::SetGlobal(nullptr); }
    std::vector<CDiscoverySpot> spots;
    std::vector<CDiscoveryGroup> groups;
    std::vector<qvMathVec> queries;
    CRoadGraph graph;
    std::unique_ptr<CPlayerData> player;
};

void BM_NearestDiscoveredSpot(benchmark::State& state) {
    SpotWorld world;
    // The view borrows the groups' array, so world must outlive it.
    const CDiscoveryWorld view{world.groups.data(), static_cast<int32_t>(world.groups.size())};
    int64_t sink = 0;
    auto nearest = [&] {
        for (const qvMathVec& q : world.queries) {
            CNearestSpot out;
            // A query that finds nothing adds -1.
            sink += world.player->discoveredSpots.FindNearestDiscoveredSpot(view, q, out) ? out.spot : -1;
        }
    };
    auto plainScan = [&] {
        for (const qvMathVec& q : world.queries) {
            // The limit is compared with squared distances. The strict test below rejects a spot
            // exactly at the limit and keeps the earlier of two equally near spots.
            float best = kNearestSpotLimit;
            int32_t bestSpot = -1;
            for (int32_t i = 0; i < static_cast<int32_t>(world.spots.size()); ++i) {
                const qvMathVec& p = world.spots[i].lanePoint;
                const float dx = p.x - q.x;
                const float dy = p.y - q.y;
                const float dz = p.z - q.z;
                const float d = dx * dx + dy * dy + dz * dz;
                if (d < best) {
                    best = d;
                    bestSpot = i;
                }
            }
            // Turns the flat position back into the number within its group: 130 is group 2, spot
            // 2. With nothing found, -1 % 64 stays -1, as in the other lambda.
            sink += bestSpot % kSpotsPerGroup;
        }
    };
    bench::MeasurePair(state, "nearest", nearest, "scan", plainScan);
    // Both lambdas feed sink, so using it here keeps the compiler from dropping their searches.
    benchmark::DoNotOptimize(sink);
}

}  // namespace

BENCHMARK(BM_NearestDiscoveredSpot)->UseManualTime();

// The road network's two level-bank blocks, joined by the part marker: a refused pair leaves the
// network empty; an accepted one is walked through every record, point, grid cell and cached length,
// and the blocks are never written.

#include <cstring>
#include <vector>

#include "FuzzHarness.h"
#include "roadwriter/RoadNetworkWriter.h"
#include "world/CRoadPos.h"
#include "world/RoadDataCache.h"
#include "world/RoadGeometry.h"
#include "world/RoadNetwork.h"
#include "IslandSeeds.h"

namespace {

// Loads a road network from two blocks and, if it is accepted, calls the read accessors on
// whatever the records lead to. FuzzRoadNet splits the input, builds a node pool, a cache and a
// graph in a scope of their own, and passes the graph to Walk. Many results are dropped here,
// because reaching the data is the test; the explicit checks cover links between roads, cached
// data and grid entries. The global graph and cache are saved first and put back once the local
// ones are gone.
void Walk(CRoadGraph& graph) {
    for (int32_t id = 1; id <= graph.GetRoadCount(); ++id) {
        CRoad* road = graph.GetRoadByIndex(id - 1);
        road->GetJunction(0);
        road->GetLaneCount(0);
        road->GetLaneCount(1);
        for (int32_t p = 0; p < road->GetPartCount(); ++p) {
            const CRoadPart* part = road->GetPart(p);
            graph.GetPartName(*part);
            qvMathVec min{0, 0, 0, 1}, max{0, 0, 0, 1};
            part->GrowBounds(&min, &max);
            for (int32_t s = 0; s < part->GetSegmentCount(); ++s) {
                // The fourth argument alternates 0, 1, 0 along the part, so a part of two or more
                // segments is tried with both values.
                const CRoadPos pos(road, p, s, s & 1, 0.5f);
                pos.GetLanePoint(0);
                pos.GetBankedLaneOffsetPoint(0.5f);
                qvMathMatrix frame;
                pos.GetMatrix(&frame, -1);
                // Here min is only scratch space for the result; the bounds grown above are not
                // read again.
                pos.GetTravelLanesCentreV(&min.x);
                pos.GetLaneIndexAtOffset(0.3f);
                if (const CRoadProfile* profile = part->GetProfile()) {
                    profile->TestLaneBand(-0.5f, 0.5f, 1);
                    profile->GetDividerV();
                }
            }
        }
        if (const CRoadData* data = road->GetData()) {
            FUZZ_CHECK(data->GetRoad() == road, "road %d's cached data belongs to another road", id);
            CRoadPos pos;
            CRoad::UToSegmentPos(data, 0.5f, &pos);
            // The conversion can leave the position without a road, and only a position on one can
            // be advanced.
            if (pos.road) {
                // Advancing works on a copy. The step of 5.0 may be longer than what is left of
                // the road, yet the position must stay on that road.
                CRoadPos moved = pos;
                moved.Advance(5.0f, true);
                FUZZ_CHECK(moved.road == road, "Advance left road %d", id);
            }
        }
    }
    for (int32_t j = 0; j < graph.GetJunctionCount(); ++j) {
        CJunction* junction = graph.GetJunctionByIndex(j);
        for (int32_t slot = 0; slot < junction->GetSlotCount(); ++slot) {
            junction->GetExit(slot);
        }
        if (const CJunctionOutline* outline = junction->GetOutline()) {
            // The three groups of points share one index range. With counts of 3, 2 and 1, the
            // indices run from 0 to 5.
            for (int32_t i = 0; i < outline->GetCountA() + outline->GetCountB() + outline->GetGateCount(); ++i) {
                outline->GetPoint(i);
            }
        }
    }
    const CRoadGrid& grid = graph.GetGrid();
    // Widened before multiplying, since the product of two 32-bit counts from the file may not fit
    // in 32 bits.
    const int64_t cells = static_cast<int64_t>(grid.GetCountX()) * grid.GetCountZ();
    // The caps of 4096 cells here and 64 entries per cell below bound the time one input can take.
    for (int64_t c = 0; c < cells && c < 4096; ++c) {
        // Cells are numbered with z running fastest: with 10 cells in z, cell 23 is ix 2, iz 3.
        const int32_t ix = static_cast<int32_t>(c / grid.GetCountZ()), iz = static_cast<int32_t>(c % grid.GetCountZ());
        for (int32_t i = 0; i < grid.GetCellEntryCount(ix, iz) && i < 64; ++i) {
            const CRoadGridEntry entry = grid.GetCellEntry(ix, iz, i);
            FUZZ_CHECK(!entry.road || (entry.part >= 0 && entry.part < entry.road->GetPartCount()),
                       "grid entry names part %d of a road of %d parts", entry.part, entry.road->GetPartCount());
        }
    }
}

}  // namespace

bool FuzzRoadNet(const uint8_t* data, size_t size) {
    const std::vector<FuzzBytes> parts = FuzzSplit(data, size, 2);
    // The graph is given these copies, so the untouched parts can show at the end whether it wrote
    // into them.
    const FuzzBytes block0 = parts[0], block1 = parts[1];
    CRoadGraph* savedGraph = CRoadGraph::GetGlobal();
    CRoadCache* savedCache = CRoadCache::GetGlobal();
    bool accepted = false;
    {
        // Declaration order matters: destruction runs in reverse, so the graph goes before the
        // cache, and the cache before the pool it is attached to.
        CRoadNodePool pool;
        pool.Init(16);
        CRoadCache cache;
        cache.Attach(&pool);
        CRoadGraph graph;
        accepted = graph.Load(block0.data(), static_cast<uint32_t>(block0.size()), block1.data(),
                              static_cast<uint32_t>(block1.size()));
        if (!accepted) {
            FUZZ_CHECK(graph.IsEmpty() && graph.GetRoad(1) == nullptr && graph.shapesLoaded == 0,
                       "a refused network left records behind");
        } else {
            Walk(graph);
        }
        // Released before the count is read, since the pool must have all its nodes back by then.
        // A refused network takes the same path.
        graph.Release();
        FUZZ_CHECK(pool.GetUsedCount() == 0, "occupant nodes outlived the network");
    }
    CRoadGraph::SetGlobal(savedGraph);
    CRoadCache::SetGlobal(savedCache);
    FUZZ_CHECK(block0 == parts[0] && block1 == parts[1], "the network wrote into its blocks");
    return accepted;
}

void SeedRoadNet(FuzzSeeds& out) {
    const struct {
        const char* name;
        RoadNetworkDesc desc;
    } networks[] = {
        {"test.rn", MakeTestNetwork()},
        {"chain.rn", MakeGridNetwork(12, 2)},
        {"empty.rn", RoadNetworkDesc{}},
    };
    for (const auto& n : networks) {
        RoadNetworkBlocks blocks;
        if (WriteRoadNetwork(n.desc, blocks)) {
            out.push_back({n.name, FuzzJoin({blocks.block0, blocks.block1})});
        }
    }
    RoadNetworkDesc island;
    RoadNetworkBlocks islandBlocks;
    // The island is written only if its sources gave a network; otherwise this seed is left out.
    if (IslandRoadNetwork(IslandSeedSourcesRead(), island, nullptr) && WriteRoadNetwork(island, islandBlocks)) {
        out.push_back({"island.rn", FuzzJoin({islandBlocks.block0, islandBlocks.block1})});
    }
}

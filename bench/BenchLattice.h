#pragma once
// A generated lattice of 1,984 roads (32 x 32 junctions `spacing` metres apart) loaded into a road
// graph with its node cache and the route pools installed as the global ones, as the game sets them up.

#include <cstdint>

#include "roadwriter/RoadNetworkWriter.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"
#include "world/Route.h"
#include "world/RouteSearch.h"

namespace bench {

struct LatticeNetwork {
    explicit LatticeNetwork(float spacing) {
        WriteRoadNetwork(MakeLatticeNetwork(32, spacing), blocks);
        nodes.Init(64);
        cache.Attach(&nodes);
        graph.Load(blocks.block0.data(), static_cast<uint32_t>(blocks.block0.size()), blocks.block1.data(),
                   static_cast<uint32_t>(blocks.block1.size()));
        pool.Init(kRouteSearchNodeCount, kRouteNodeCount);
        search.SetPool(&pool);
        CRoutePool::SetGlobal(&pool);
        CRouteSearch::SetGlobal(&search);
    }
    LatticeNetwork(const LatticeNetwork&) = delete;
    LatticeNetwork& operator=(const LatticeNetwork&) = delete;

    // The place at `u` along road `road`.
    CRoadPos At(int32_t road, float u) {
        CRoadPos pos(graph.GetRoad(road), 0, 0, 1, 0.0f);
        CRoad::UToSegmentPos(graph.GetRoad(road)->GetData(), u, &pos);
        return pos;
    }

    RoadNetworkBlocks blocks;
    CRoadNodePool nodes;
    CRoadCache cache;
    CRoadGraph graph;
    CRoutePool pool;
    CRouteSearch search;
};

}  // namespace bench

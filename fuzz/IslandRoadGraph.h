#pragma once
// The sample island's road graph, built from the island's sources and loaded once per program; null
// when the sources give none. Loading leaves the game's graph as it was.

#include <memory>

#include "IslandSeeds.h"
#include "roadwriter/RoadNetworkWriter.h"
#include "world/RoadNetwork.h"

inline CRoadGraph* IslandRoadGraph() {
    static RoadNetworkBlocks blocks;
    static std::unique_ptr<CRoadGraph> graph;
    static bool tried = false;
    if (!tried) {
        tried = true;
        CRoadGraph* saved = CRoadGraph::GetGlobal();
        RoadNetworkDesc island;
        auto loaded = std::make_unique<CRoadGraph>();
        if (IslandRoadNetwork(IslandSeedSourcesRead(), island, nullptr) && WriteRoadNetwork(island, blocks) &&
            loaded->Load(blocks.block0.data(), static_cast<uint32_t>(blocks.block0.size()), blocks.block1.data(),
                         static_cast<uint32_t>(blocks.block1.size()))) {
            graph = std::move(loaded);
        }
        CRoadGraph::SetGlobal(saved);
    }
    return graph.get();
}

#pragma once
// A road network written by the road writer (the test network unless one is given), loaded and installed
// as the global road graph and cache, the globals found before given back at Remove. Installing again
// replaces the graph and keeps the cache and the globals found first.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "roadwriter/RoadNetworkWriter.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"

struct TestRoadNetworkInstall {
    void Install() { Install(MakeTestNetwork()); }
    void Install(const RoadNetworkDesc& network) {
        if (!installed) {
            savedGraph = CRoadGraph::GetGlobal();
            savedCache = CRoadCache::GetGlobal();
            nodes.Init(64);
            cache = std::make_unique<CRoadCache>();
            cache->Attach(&nodes);
            CRoadCache::SetGlobal(cache.get());
            installed = true;
        }
        std::string error;
        ASSERT_TRUE(WriteRoadNetwork(network, blocks, &error)) << error;
        graph = std::make_unique<CRoadGraph>();
        ASSERT_TRUE(graph->Load(blocks.block0.data(), static_cast<uint32_t>(blocks.block0.size()), blocks.block1.data(),
                                static_cast<uint32_t>(blocks.block1.size())));
        CRoadGraph::SetGlobal(graph.get());
    }
    void Remove() {
        if (!installed) {
            return;
        }
        cache.reset();
        CRoadGraph::SetGlobal(savedGraph);
        CRoadCache::SetGlobal(savedCache);
        graph.reset();
        installed = false;
    }

    RoadNetworkBlocks blocks;
    std::unique_ptr<CRoadGraph> graph;
    std::unique_ptr<CRoadCache> cache;
    CRoadNodePool nodes;
    CRoadGraph* savedGraph = nullptr;
    CRoadCache* savedCache = nullptr;
    bool installed = false;
};

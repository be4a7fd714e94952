#pragma once
// The road writer's test network loaded and installed as the global road graph and cache, the globals
// found before given back at Remove.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "roadwriter/RoadNetworkWriter.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"

struct TestRoadNetworkInstall {
    void Install() {
        savedGraph = CRoadGraph::GetGlobal();
        savedCache = CRoadCache::GetGlobal();
        std::string error;
        ASSERT_TRUE(WriteRoadNetwork(MakeTestNetwork(), blocks, &error)) << error;
        graph = std::make_unique<CRoadGraph>();
        ASSERT_TRUE(graph->Load(blocks.block0.data(), static_cast<uint32_t>(blocks.block0.size()), blocks.block1.data(),
                                static_cast<uint32_t>(blocks.block1.size())));
        CRoadGraph::SetGlobal(graph.get());
        nodes.Init(64);
        cache = std::make_unique<CRoadCache>();
        cache->Attach(&nodes);
        CRoadCache::SetGlobal(cache.get());
    }
    void Remove() {
        cache.reset();
        CRoadGraph::SetGlobal(savedGraph);
        CRoadCache::SetGlobal(savedCache);
        graph.reset();
    }

    RoadNetworkBlocks blocks;
    std::unique_ptr<CRoadGraph> graph;
    std::unique_ptr<CRoadCache> cache;
    CRoadNodePool nodes;
    CRoadGraph* savedGraph = nullptr;
    CRoadCache* savedCache = nullptr;
};

/*
 * Gives each test its own road graph and cache, and for route tests a route pool and search, while
 * the process-wide globals are saved and later restored. A test describes a network, Bind turns it
 * into blocks in memory and loads the graph from them, and Road then looks roads up by id. A
 * derived fixture runs the base SetUp first and the base TearDown last.
 */
#pragma once
// A road network bound from the writer's blocks, with a road-data cache and node pool of its own.

#include <gtest/gtest.h>

#include "roadwriter/RoadNetworkWriter.h"
#include "world/CRoadPos.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"
#include "world/RoadPlayerAccess.h"
#include "world/Route.h"
#include "world/RouteSearch.h"

class RoadNetworkFixture : public ::testing::Test {
protected:
    // The globals are read before the new graph and cache are constructed, so TearDown can put
    // back what stood there before the test.
    void SetUp() override {
        savedGraph = CRoadGraph::GetGlobal();
        savedCache = CRoadCache::GetGlobal();
        savedCounter = CRoadCache::GetUseCounter();
        graph = std::make_unique<CRoadGraph>();
        cache = std::make_unique<CRoadCache>();
        pool.Init(64);
        cache->Attach(&pool);
        CRoadCache::SetUseCounter(0);
    }
    void TearDown() override {
        // Drops callbacks a test installed, which would otherwise stay in force for the next one.
        RoadSetPlayerAccess({});
        // The pool is declared after the cache and so is destroyed before it; ending the cache
        // here keeps it from outliving the pool it was attached to.
        cache.reset();
        graph.reset();
        CRoadGraph::SetGlobal(savedGraph);
        CRoadCache::SetGlobal(savedCache);
        CRoadCache::SetUseCounter(savedCounter);
    }
    // A description the writer rejects is reported with its error text, while a failed load only
    // returns false, so callers assert the result.
    bool Bind(const RoadNetworkDesc& desc) {
        std::string error;
        if (!WriteRoadNetwork(desc, blocks, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        return graph->Load(blocks.block0.data(), static_cast<uint32_t>(blocks.block0.size()), blocks.block1.data(),
                           static_cast<uint32_t>(blocks.block1.size()));
    }
    CRoad* Road(int32_t id) { return graph->GetRoad(id); }

    // Declared before the graph, which is loaded from pointers into these buffers, so they outlive
    // it.
    RoadNetworkBlocks blocks;
    std::unique_ptr<CRoadGraph> graph;
    std::unique_ptr<CRoadCache> cache;
    CRoadNodePool pool;
    CRoadGraph* savedGraph = nullptr;
    CRoadCache* savedCache = nullptr;
    uint32_t savedCounter = 0;
};

// The same network with a route pool and search of the test's own as the globals, the previous ones
// put back after the test.
class RouteSearchFixture : public RoadNetworkFixture {
protected:
    void SetUp() override {
        RoadNetworkFixture::SetUp();
        savedPool = CRoutePool::GetGlobal();
        savedSearch = CRouteSearch::GetGlobal();
        routePool.Init(kRouteSearchNodeCount, kRouteNodeCount);
        search.SetPool(&routePool);
        CRoutePool::SetGlobal(&routePool);
        CRouteSearch::SetGlobal(&search);
    }
    void TearDown() override {
        // Runs while the route pool, the graph and the test's globals are all still in place.
        search.Reset();
        CRoutePool::SetGlobal(savedPool);
        CRouteSearch::SetGlobal(savedSearch);
        RoadNetworkFixture::TearDown();
    }

    CRoutePool routePool;
    CRouteSearch search;
    CRoutePool* savedPool = nullptr;
    CRouteSearch* savedSearch = nullptr;
};

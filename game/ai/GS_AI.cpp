// The AI service's road network: loading it from the level bank and dropping it.

#include "ai/GS_AI.h"

#include "ai/AiPool.h"
#include "data/GSBankFile.h"
#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"

GS_AI::GS_AI() {
    listNodePool.Init(kAiListNodeCapacity);
    GetAiPool().roadCache.Attach(&listNodePool);
}

GS_AI::~GS_AI() {
    if (RoadNetworkGetOwner() == this) {
        RoadNetworkSetOwner(nullptr);
    }
}

bool GS_AI::Init(GApplication* app) {
    if (!GService::Init(app)) {
        return false;
    }
    CRoadGraph::SetGlobal(&roadGraph);
    CRoadCache& cache = GetAiPool().roadCache;
    CRoadCache::SetGlobal(&cache);
    cache.Attach(&listNodePool);
    routePool.Init(kRouteSearchNodeCount, kRouteNodeCount);
    routeSearch.SetPool(&routePool);
    distanceSearch.SetPool(&routePool);
    distanceSearch.SetDefaultDistance(defaultSearchDistance);
    CRoutePool::SetGlobal(&routePool);
    CRouteSearch::SetGlobal(&routeSearch);
    RoadNetworkSetOwner(this);
    if (GSBankFile* bank = RoadNetworkGetLevelBank()) {
        OnLevelBankOpened(*bank);
    }
    return true;
}

void GS_AI::Term() {
    UnloadRoadNetwork();
    EnableAI(kAiAllCategories, kAiTrafficNotHeld);
    GetAiPool().roadCache.Clear();
    routeSearch.Reset();
    distanceSearch.Reset();
    if (CRouteSearch::GetGlobal() == &routeSearch) {
        CRouteSearch::SetGlobal(nullptr);
    }
    if (CRoutePool::GetGlobal() == &routePool) {
        CRoutePool::SetGlobal(nullptr);
    }
    routePool.Release();
    if (RoadNetworkGetOwner() == this) {
        RoadNetworkSetOwner(nullptr);
    }
    GService::Term();
}

void GS_AI::OnLevelBankOpened(GSBankFile& levelBank) {
    if (!roadNetworkLoaded) {
        LoadRoadNetwork(levelBank);
    }
}

void GS_AI::OnLevelUnload() { UnloadRoadNetwork(); }

bool GS_AI::LoadRoadNetwork(GSBankFile& levelBank) {
    if (roadNetworkLoaded) {
        return true;
    }
    uint32_t size0 = 0, size1 = 0;
    const uint8_t* block0 = levelBank.FindFirst(kRoadBankKind, 0, &size0);
    const uint8_t* block1 = levelBank.FindFirst(kRoadBankKind, 1, &size1);
    if (!block0 || !block1) {
        QV_LOG_WARN(g_gameLibrary, "AI: the level bank has no road network");
        return false;
    }
    CRoadGraph::SetGlobal(&roadGraph);
    if (!roadGraph.Load(block0, size0, block1, size1)) {
        return false;
    }
    roadEntries[0] = block0;
    roadEntries[1] = block1;
    trafficTables.Create(roadGraph.GetRoadCount(), roadGraph.GetJunctionCount());
    roadNetworkLoaded = true;
    return true;
}

void GS_AI::UnloadRoadNetwork() {
    // Cached road data points at the roads: it goes first.
    trafficTables.Release();
    GetAiPool().roadCache.Clear();
    roadGraph.Release();
    roadNetworkLoaded = false;
    roadEntries[0] = roadEntries[1] = nullptr;
}

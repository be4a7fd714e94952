// The traffic navigator's stream over the island's road graph: the input is read as a navigator's
// stream, then as a span stream alone. Whatever the bytes say, every state read is one of the
// navigator's, the stack holds at most four, the wait reason and the stop phase are in range, and the
// path keeps only spans whose samples are their records, every record inside its span's ids.

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "FuzzHarness.h"
#include "IslandRoadGraph.h"
#include "ai/CAiTrafficNavigator.h"
#include "qvStore/qvStore.h"
#include "world/CRoadPos.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"

namespace {

// The island's graph with a road-data cache of its own as the game's, for one input.
class NavStreamScope {
public:
    explicit NavStreamScope(CRoadGraph* graph) : savedGraph(CRoadGraph::GetGlobal()), savedCache(CRoadCache::GetGlobal()) {
        static CRoadNodePool nodes;
        static CRoadCache cache;
        static const bool attached = [] {
            nodes.Init(64);
            cache.Attach(&nodes);
            return true;
        }();
        (void)attached;
        CRoadGraph::SetGlobal(graph);
        CRoadCache::SetGlobal(&cache);
    }
    ~NavStreamScope() {
        CRoadGraph::SetGlobal(savedGraph);
        CRoadCache::SetGlobal(savedCache);
    }

private:
    CRoadGraph* savedGraph;
    CRoadCache* savedCache;
};

void NavStreamCheckPath(const CAiTrafficPath& path) {
    FUZZ_CHECK(path.GetSpanCount() >= 0 && path.GetSpanCount() <= kAiSpanCapacity, "%d spans", path.GetSpanCount());
    FUZZ_CHECK(path.GetCount() >= 0 && path.GetCount() <= kAiRouteRingCapacity, "%d records", path.GetCount());
    for (int32_t i = 0; i < path.GetSpanCount(); ++i) {
        const CAiTrafficSpan& span = path.Span(i);
        const int64_t records = static_cast<int64_t>(span.lastId) - span.firstId + 1;
        FUZZ_CHECK(span.firstIndex >= 0 && span.firstIndex <= span.lastIndex && span.lastIndex < records,
                   "span %d: samples %d..%d of ids %d..%d", i, span.firstIndex, span.lastIndex, span.firstId,
                   span.lastId);
        FUZZ_CHECK(span.kind >= kAiSpanRoad && span.kind <= kAiSpanRoadless, "span %d of kind %d", i, span.kind);
    }
    for (int32_t i = 0; i < path.GetCount(); ++i) {
        const int32_t id = path.Record(i).id;
        bool inside = false;
        for (int32_t k = 0; k < path.GetSpanCount() && !inside; ++k) {
            inside = id >= path.Span(k).firstId && id <= path.Span(k).lastId;
        }
        FUZZ_CHECK(inside, "record %d (id %d) belongs to no span", i, id);
    }
}

void NavStreamOpen(qvStore& store, const uint8_t* data, size_t size, std::vector<uint8_t>& copy) {
    copy.assign(data, data + size);
    store.set_external_buffer(copy.empty() ? nullptr : copy.data(), static_cast<int>(copy.size()));
}

}  // namespace

bool FuzzAiTrafficNavStream(const uint8_t* data, size_t size) {
    CRoadGraph* graph = IslandRoadGraph();
    if (!graph || size > 0xFFFF) {
        return false;
    }
    NavStreamScope scope(graph);
    std::vector<uint8_t> copy;
    qvStore stream;
    NavStreamOpen(stream, data, size, copy);
    CAiTrafficNavigator nav;
    nav.Start(nullptr);
    nav.Read(&stream);
    const bool complete = !stream.has_error();
    FUZZ_CHECK(AiTrafficIsState(nav.state.current) && AiTrafficIsState(nav.state.pending), "states %d, %d",
               nav.state.current, nav.state.pending);
    FUZZ_CHECK(nav.state.stackCount >= 0 && nav.state.stackCount <= kAiStateStackSize, "a stack of %d",
               nav.state.stackCount);
    for (int32_t i = 0; i < nav.state.stackCount; ++i) {
        FUZZ_CHECK(AiTrafficIsState(nav.state.stack[i]), "stacked state %d", nav.state.stack[i]);
    }
    FUZZ_CHECK(nav.waitReason >= 0 && nav.waitReason < kAiWaitReasonCount, "wait reason %d", nav.waitReason);
    FUZZ_CHECK(nav.stop.phase >= kAiStopNone && nav.stop.phase <= kAiStopStopped, "stop phase %d", nav.stop.phase);
    NavStreamCheckPath(nav.path);
    nav.Stop();

    qvStore spans;
    NavStreamOpen(spans, data, size, copy);
    CAiTrafficPath path;
    path.Start();
    path.ReadSpans(spans);
    NavStreamCheckPath(path);
    path.Release();
    return complete;
}

void SeedAiTrafficNavStream(FuzzSeeds& out) {
    CRoadGraph* graph = IslandRoadGraph();
    if (!graph || !graph->GetRoad(1)) {
        return;
    }
    NavStreamScope scope(graph);
    CAiTrafficNavigator nav;
    nav.Start(nullptr);
    CRoadPos from, to, end;
    from.SetStart(graph->GetRoad(1), 1);
    to.SetEnd(graph->GetRoad(1), 1);
    nav.path.AddLaneSpan(from, to, 0.3f, 0.3f, &end, 13.9f);
    nav.legFrom = from;
    nav.legTo = to;
    nav.pathEnd = end;
    nav.state.current = kAiTrafficOnRoad;
    nav.state.stackCount = 1;
    nav.state.stack[0] = kAiTrafficOnRoad;
    nav.waitReason = 2;
    nav.stop.phase = kAiStopFar;
    qvStore store;
    store.begin_write(0);
    nav.Write(&store);
    nav.Stop();
    if (store.has_error()) {
        return;
    }
    const FuzzBytes good(store.data, store.data + store.size);
    out.push_back({"on-road", good});
    // Hostile forms: the store's two-byte id, then the state record (current + 1, next, count with the
    // changed flag in bit 7, the stack), the legs (8 bytes each), a lanes byte, the next legs, a lanes
    // byte, the junction id (2), an indices byte, the path end (8), the time to collision (4), the reason.
    auto hostile = [&out, &good](const char* name, size_t at, std::initializer_list<uint8_t> bytes) {
        FuzzBytes b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        out.push_back({name, b, false});
    };
    hostile("stack-127", 4, {0x7F});
    hostile("unknown-states", 2, {0x04, 0x07, 0x01, 0x63});
    const size_t reason = 2 + 4 + 16 + 1 + 16 + 1 + 2 + 1 + 8 + 4;
    hostile("reason-9", reason, {9});
    // The spans: after the flags, the turn code and two floats, the count byte, then the first span's
    // kind, road id (2), first id (4), last id (4), first index, last index.
    const size_t span = reason + 1 + 1 + 1 + 8 + 1;
    hostile("last-index-beyond", span + 1 + 2 + 8 + 1, {0xF0});
    out.push_back({"cut", FuzzBytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(span + 6)), false});
}

// The traffic plan's stream over the island's road graph: the input is read as the four road positions
// of two legs (a position directly, then the plan's Read). Whatever the bytes say, every position read
// is empty or names a road of the graph with one of its parts and one of that part's segments, and the
// plan keeps legs only of such positions.

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "FuzzHarness.h"
#include "IslandRoadGraph.h"
#include "ai/CAiPlanTraffic.h"
#include "qvStore/qvStore.h"
#include "world/CRoadPos.h"
#include "world/RoadNetwork.h"

namespace {

// Empty, or on a road of the graph, one of its parts and one of that part's segments.
bool PlanStreamOnGraph(CRoadGraph& graph, const CRoadPos& p) {
    if (!p.road) {
        return true;
    }
    const int32_t id = p.road->GetId();
    if (graph.GetRoad(id) != p.road || p.part < 0 || p.part >= p.road->GetPartCount()) {
        return false;
    }
    const CRoadPart* part = p.road->GetPart(p.part);
    return part && p.segment >= 0 && p.segment < part->GetSegmentCount() && p.t >= 0.0f && p.t <= 1.0f;
}

void PlanStreamOpen(qvStore& store, const uint8_t* data, size_t size, std::vector<uint8_t>& copy) {
    copy.assign(data, data + size);
    store.set_external_buffer(copy.empty() ? nullptr : copy.data(), static_cast<int>(copy.size()));
}

}  // namespace

bool FuzzAiPlanStream(const uint8_t* data, size_t size) {
    CRoadGraph* graph = IslandRoadGraph();
    if (!graph || size > 0xFFFF) {
        return false;
    }
    CRoadGraph* saved = CRoadGraph::GetGlobal();
    CRoadGraph::SetGlobal(graph);
    bool complete = true;
    {
        std::vector<uint8_t> copy;
        qvStore direct;
        PlanStreamOpen(direct, data, size, copy);
        for (int32_t i = 0; i < 4; ++i) {
            CRoadPos p;
            complete = p.Read(direct) && complete;
            FUZZ_CHECK(PlanStreamOnGraph(*graph, p), "position %d names road %d, part %d, segment %d outside the graph",
                       i, p.road ? p.road->GetId() : 0, p.part, p.segment);
        }
        qvStore stream;
        PlanStreamOpen(stream, data, size, copy);
        CAiPlanTraffic plan;
        plan.Start(nullptr);
        plan.Read(&stream);
        FUZZ_CHECK(plan.GetLegCount() >= 0 && plan.GetLegCount() <= 2, "the stream gave %d legs", plan.GetLegCount());
        for (int32_t leg = 0; leg < plan.GetLegCount(); ++leg) {
            CRoadPos from, to;
            plan.GetLeg(leg, from, to);
            FUZZ_CHECK(PlanStreamOnGraph(*graph, from) && PlanStreamOnGraph(*graph, to), "leg %d ends outside the graph",
                       leg);
        }
        plan.Stop();
    }
    CRoadGraph::SetGlobal(saved);
    return complete;
}

void SeedAiPlanStream(FuzzSeeds& out) {
    CRoadGraph* graph = IslandRoadGraph();
    if (!graph) {
        return;
    }
    CRoadGraph::SetGlobal(graph);
    auto write = [&out](const char* name, const CRoadPos (&ends)[4]) {
        qvStore store;
        store.begin_write(0);
        for (const CRoadPos& p : ends) {
            p.Write(store);
        }
        if (!store.has_error()) {
            out.push_back({name, FuzzBytes(store.data, store.data + store.size)});
        }
    };
    CRoadPos a, b, c, d;
    a.SetStart(graph->GetRoad(1), 1);
    b.SetEnd(graph->GetRoad(1), 1);
    c.SetStart(graph->GetRoad(3), 0);
    d.SetEnd(graph->GetRoad(3), 0);
    write("two-legs", {a, b, c, d});
    write("one-leg", {a, b, CRoadPos(), CRoadPos()});
    write("empty", {CRoadPos(), CRoadPos(), CRoadPos(), CRoadPos()});
    // Hostile forms: a road the graph does not know, a part and a segment beyond road 1's, a t past 1,
    // and a stream cut inside its second position.
    const FuzzBytes good = out.front().bytes;
    auto hostile = [&out, &good](const char* name, size_t at, std::initializer_list<uint8_t> bytes) {
        FuzzBytes b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        out.push_back({name, b, false});
    };
    // The store's two-byte id comes first, then each position: road id and direction bit (big-endian),
    // part, segment, t.
    hostile("unknown-road", 2, {0x03, 0x63});
    hostile("part-beyond", 4, {0x7F});
    hostile("segment-beyond", 5, {0xF0});
    hostile("t-beyond", 6, {0x40, 0x00, 0x00, 0x00});
    out.push_back({"cut", FuzzBytes(good.begin(), good.begin() + 13), false});
    CRoadGraph::SetGlobal(nullptr);
}

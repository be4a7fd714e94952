// The spot streaming's per-frame scan: every spot data record of the seven streamed sectors looked up in
// the spot table and measured from the streaming position, the nearest three kept and compared with the
// loaded ones. With 60 spots a sector and 2000 in the table, the steady frame (nothing to load) stays
// under 0.5% of a 16.6 ms frame; frame_share_pct is the share each scan takes.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "world/CSpot.h"
#include "world/Spot.h"
#include "worldbankwriter/SpotTableWriter.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;
constexpr int32_t kSpotsPerSector = 60;
constexpr int32_t kTableSpots = 2000;

std::string NameOf(int32_t i) { return "S" + std::to_string(i); }

void BM_SpotCandidateScan(benchmark::State& state) {
    std::vector<SpotSpec> table(kTableSpots);
    for (int32_t i = 0; i < kTableSpots; ++i) {
        table[i].name = NameOf(i);
        table[i].bankName = table[i].name;
        table[i].type = static_cast<uint8_t>(i % 9);
        table[i].x = static_cast<float>(i % 100) * 70.0f;
        table[i].z = static_cast<float>(i / 100) * 70.0f;
    }
    ByteBuffer tableBytes;
    BuildSpotTable(table, tableBytes);
    CSpotTable::Install(tableBytes.data(), static_cast<uint32_t>(tableBytes.size()));
    std::vector<ByteBuffer> sets(kSpotSetCount);
    for (int32_t s = 0; s < kSpotSetCount; ++s) {
        std::vector<SpotDataSpec> records(kSpotsPerSector);
        for (int32_t i = 0; i < kSpotsPerSector; ++i) {
            records[i].name = NameOf(s * kSpotsPerSector + i);
        }
        BuildSpotData(records, sets[s]);
        CSpotSet::Install(sets[s].data(), static_cast<uint32_t>(sets[s].size()), nullptr);
    }
    {
        WorldSpotBlock block;
        block.Init();
        block.enabled = 1;
        const qvMathVec at{10.0f, 0.0f, 10.0f, 1.0f};
        // The nearest three already loaded: each frame scans and finds nothing to change.
        block.Update(at);
        const int32_t loadsBefore = block.loadsRequested;
        int32_t slot = 0;
        for (const char* name : {"S0", "S1", "S100"}) {
            block.slots[slot]->key = CSpotDataTable::Find(CSpot::MakeId(name));
            block.slots[slot++]->state = kSpotEmpty;
        }
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state) {
            block.Update(at);
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double perIteration = state.iterations() > 0 ? elapsed / static_cast<double>(state.iterations()) : 0.0;
        state.counters["frame_share_pct"] = perIteration / kFrameSeconds * 100.0;
        state.counters["loads_in_loop"] = static_cast<double>(block.loadsRequested - loadsBefore);
        for (const std::unique_ptr<Spot>& s : block.slots) {
            s->key = nullptr;
        }
    }
    CSpotTable::Clear();
}
BENCHMARK(BM_SpotCandidateScan);

}  // namespace

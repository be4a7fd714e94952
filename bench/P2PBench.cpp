// One frame of the peer-to-peer game service hosting a session of 8 players on real loopback
// sockets: the link statistics, the keep-alives, the time-outs and the dispatch of 50 datagrams that
// the 7 other players sent during the frame (car positions and keep-alives). Goal: under 2% of a
// 16.6 ms frame, with no allocation.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "FrameBudget.h"
#include "net/NetUdp.h"
#include "p2p/CP2PGameService.h"
#include "p2p/P2PGameActions.h"
#include "qvStore/NetLog.h"

namespace {

constexpr uint16_t kBenchFirstPort = 19889;
constexpr uint32_t kBenchGameId = 99;
constexpr int kDatagramsPerFrame = 50;

struct Session {
    Session() {
        for (int i = 0; i < kP2PMaxPlayers; ++i) {
            contexts[i].userId = static_cast<uint32_t>(1000 + i);
            services[i] = std::make_unique<CP2PGameService>();
            services[i]->Configure(static_cast<uint16_t>(kBenchFirstPort + i), &contexts[i], nullptr);
            services[i]->Start();
        }
        CP2PGameService& host = *services[0];
        host.gameId = kBenchGameId;
        host.ChangeSessionMode(SessionModeCreateP2P);
        for (int i = 1; i < kP2PMaxPlayers; ++i) {
            CP2PGameService& joiner = *services[i];
            joiner.gameId = kBenchGameId;
            joiner.hostAddress = qvNetClient(kNetLoopback, host.GetPort());
            joiner.ChangeSessionMode(SessionModeJoinP2P);
            for (int step = 0; step < 20000 && joiner.gameState != P2PGame_Ready; ++step) {
                for (auto& s : services) {
                    s->Refresh(0.001f);
                }
            }
        }
        // Each other player's frame: its car's position, and now and then a keep-alive.
        for (int i = 1; i < kP2PMaxPlayers; ++i) {
            qvStoreSmall& m = positions[i];
            m.begin_write(kP2PEPlayerPos.id);
            m.push_byte(static_cast<uint8_t>(i));
            for (int k = 0; k < 16; ++k) {
                m.push_float(k % 5 == 0 ? 1.0f : 0.0f);
            }
            m.end();
        }
    }
    CP2POnlineContext contexts[kP2PMaxPlayers];
    std::unique_ptr<CP2PGameService> services[kP2PMaxPlayers];
    qvStoreSmall positions[kP2PMaxPlayers];
};

void BM_HostRefreshOfEightPlayers(benchmark::State& state) {
    SetLogHook(nullptr);
    NetUdpSelectBackend(kNetUdpBackendPosix);
    Session session;
    CP2PGameService& host = *session.services[0];
    if (host.GetActiveCount() != kP2PMaxPlayers) {
        state.SkipWithError("the session did not gather 8 players");
        return;
    }
    const qvNetClient hostAddress(kNetLoopback, host.GetPort());
    // The other players' sends are theirs: only the host's refresh is timed.
    const uint64_t allocationsBefore = BenchAllocationCount();
    const size_t heapBefore = mallinfo2().uordblks;
    double refreshSeconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int n = 0; n < kDatagramsPerFrame; ++n) {
            const int from = 1 + n % (kP2PMaxPlayers - 1);
            session.services[from]->SendOnce(hostAddress, session.positions[from]);
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        host.Refresh(1.0f / 60.0f);
        refreshSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const uint64_t allocations = BenchAllocationCount() - allocationsBefore;
    const double heapDelta = static_cast<double>(mallinfo2().uordblks) - static_cast<double>(heapBefore);
    state.counters["allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.counters["heap_bytes_delta"] = heapDelta;
    const double perFrame = state.iterations() > 0 ? refreshSeconds / static_cast<double>(state.iterations()) : 0.0;
    state.counters["frame_share_pct"] = perFrame / kBudgetFrameSeconds * 100.0;
    if (allocations != 0 || heapDelta != 0.0) {
        state.SkipWithError("the host's refresh allocated");
    }
    state.counters["players"] = host.GetActiveCount();
}
BENCHMARK(BM_HostRefreshOfEightPlayers)->Unit(benchmark::kMicrosecond);

}  // namespace

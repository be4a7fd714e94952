// The wire's hot paths: a car-motion-sized message through the store against a hand-written
// big-endian encoder of the same fields, and one transport update dispatching 200 datagrams through
// an action list with 256 calls in flight against the backend's own receive loop over them.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "BenchPair.h"
#include "net/NetUdp.h"
#include "qvNet/CActionList.h"
#include "qvNet/qvNetService.h"
#include "qvNet/qvNetTexts.h"
#include "qvStore/qvStore.h"
#include "qvStore/qvStoreCRC.h"

namespace {

// Two comparisons, each setting a library path against a bare floor. The first encodes and decodes
// one Motion through the store and through the hand-written pair, a thousand messages per timing.
// The second keeps an action list full of calls, sends the same answers to the game's port and to
// a plain socket, and times the service's update against a bare receive loop. Both sides of the
// first must handle the same fields in the same order, and the second needs the loopback backend
// selected before its sockets open.
constexpr uint16_t kMotionId = qvStoreCRC16Text("bench::e_motion(uint,byte,float[20],ushort,uint)");
constexpr int kMessagesPerTiming = 1000;

struct Motion {
    uint32_t time = 123456;
    uint8_t slot = 3;
    float values[20];  // position, orientation, velocities, inputs
    uint16_t flags = 0x0102;
    uint32_t sequence = 99;
};

// Fills the bytes from last to first, taking the low eight bits each time, so 0x0102 in two bytes
// becomes 01 02. Bits above the given width are dropped. The caller's pointer moves past what was
// written.
void PutBig(uint8_t*& p, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        p[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
    p += bytes;
}

// Shifts each byte in from the right, undoing PutBig: 01 02 gives 0x0102. More than four bytes
// would push the first ones out of the result. Bounds are the caller's concern.
uint32_t GetBig(const uint8_t*& p, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value = value << 8 | p[i];
    }
    p += bytes;
    return value;
}

// 2 + 4 + 1 + 80 + 2 + 4 = 93 bytes.
int HandEncode(const Motion& m, uint8_t* out) {
    uint8_t* p = out;
    PutBig(p, kMotionId, 2);
    PutBig(p, m.time, 4);
    PutBig(p, m.slot, 1);
    for (float f : m.values) {
        uint32_t bits;
        // Copying the bits into an integer lets PutBig order a float's bytes like those of any
        // other field, without converting its value.
        memcpy(&bits, &f, 4);
        PutBig(p, bits, 4);
    }
    PutBig(p, m.flags, 2);
    PutBig(p, m.sequence, 4);
    return static_cast<int>(p - out);
}

// One size check covers every read below, since the layout is fixed at 93 bytes; a new field must
// change that number too. A short message or a foreign id returns false with m untouched.
bool HandDecode(const uint8_t* in, int size, Motion& m) {
    if (size < 93) {
        return false;
    }
    const uint8_t* p = in;
    if (GetBig(p, 2) != kMotionId) {
        return false;
    }
    m.time = GetBig(p, 4);
    m.slot = static_cast<uint8_t>(GetBig(p, 1));
    for (float& f : m.values) {
        const uint32_t bits = GetBig(p, 4);
        memcpy(&f, &bits, 4);
    }
    m.flags = static_cast<uint16_t>(GetBig(p, 2));
    m.sequence = GetBig(p, 4);
    return true;
}

// The order and types of the pushes are the message's layout: StoreDecode has to pop them in
// exactly this sequence.
void StoreEncode(const Motion& m, qvStore& store) {
    store.begin_write(kMotionId);
    store.push_uint(m.time);
    store.push_byte(m.slot);
    for (float f : m.values) {
        store.push_float(f);
    }
    store.push_ushort(m.flags);
    store.push_uint(m.sequence);
}

// Errors are looked at once, after the last pop, so on failure m may already hold some fields and
// must not be used.
bool StoreDecode(qvStore& store, Motion& m) {
    if (store.begin_read_id(kMotionId) != 0) {
        return false;
    }
    m.time = store.pop_uint();
    m.slot = store.pop_byte();
    for (float& f : m.values) {
        f = store.pop_float();
    }
    m.flags = store.pop_ushort();
    m.sequence = store.pop_uint();
    return store.has_error() == 0;
}

void BM_StoreMotionVersusHandEncoder(benchmark::State& state) {
    Motion motion;
    for (int i = 0; i < 20; ++i) {
        motion.values[i] = static_cast<float>(i) * 1.25f;
    }
    qvStoreDatagram store;
    uint8_t hand[1400];
    Motion out;
    auto viaStore = [&] {
        for (int i = 0; i < kMessagesPerTiming; ++i) {
            // A new sequence number for each message keeps the input from being the same
            // throughout; the hand side does likewise.
            motion.sequence = static_cast<uint32_t>(i);
            StoreEncode(motion, store);
            benchmark::DoNotOptimize(StoreDecode(store, out));
        }
    };
    auto viaHand = [&] {
        for (int i = 0; i < kMessagesPerTiming; ++i) {
            motion.sequence = static_cast<uint32_t>(i);
            const int n = HandEncode(motion, hand);
            benchmark::DoNotOptimize(HandDecode(hand, n, out));
        }
    };
    bench::MeasurePair(state, "store", viaStore, "hand", viaHand);
    state.counters["bytes"] = static_cast<double>(store.size);
}
BENCHMARK(BM_StoreMotionVersusHandEncoder)->UseManualTime()->Unit(benchmark::kMicrosecond);

// 256 calls wait for their answers; 200 answers (for the calls at the back of the queue, so the walk
// is long) come in one update. The floor receives the same 200 datagrams with the backend alone.
void BM_TransportUpdateVersusReceiveLoop(benchmark::State& state) {
    NetUdpSelectBackend(kNetUdpBackendLoopback);
    constexpr uint16_t kGamePort = 9600;
    constexpr uint16_t kServerPort = 9601;
    constexpr int kCalls = 256;
    constexpr int kAnswers = 200;
    qvNetServiceUDP game(kGamePort);
    game.Open();
    const QVSOCKET server = ListenUDPPort(kServerPort);
    const QVSOCKET floorSocket = ListenUDPPort(9602);
    // The list works on this array through a plain pointer, so the array is declared first and
    // outlives it.
    auto items = std::make_unique<CActionItem[]>(kCalls);
    CActionList list;
    list.Setup(&game, items.get(), kCalls);
    const qvNetClient to(kNetLoopback, kServerPort);
    std::vector<std::vector<uint8_t>> answers;
    auto refill = [&] {
        // Runs until no slot is left: 256 calls on the first refill, and later only as many as
        // have become free.
        while (CActionItem* item = list.AllocAction()) {
            item->begin_write(0x1234);
            item->push_uint(1);
            item->SendAction(to);
        }
        answers.clear();
        for (int i = 0; i < kAnswers; ++i) {
            qvStoreSmall answer;
            answer.begin_write(kTextACallAction.id);
            // Request ids are read after the slots were refilled, since a reused slot may carry a
            // new one. The answers go from items[255] down to items[56].
            answer.push_uint(items[kCalls - 1 - i].requestid);
            answers.emplace_back(answer.data, answer.data + answer.size);
        }
    };
    refill();
    uint8_t buffer[1400];
    auto update = [&] { game.Update(0.0f); };
    auto receive = [&] {
        uint32_t ip = 0;
        uint16_t port = 0;
        // Both wait arguments are zero, so the loop ends as soon as the socket has nothing more to
        // read.
        while (WaitReadable(floorSocket, 0, 0) && ReceiveFrom(floorSocket, &ip, &port, buffer, sizeof buffer, nullptr) > 0) {
            benchmark::DoNotOptimize(buffer[0]);
        }
    };
    std::vector<double> first;
    std::vector<double> second;
    for (auto _ : state) {
        state.PauseTiming();
        refill();
        for (const std::vector<uint8_t>& a : answers) {
            // Each answer goes out twice, to the game's port and to the floor's, so the two sides
            // read equal datagrams from separate sockets and neither empties the other's queue.
            SendTo(server, kNetLoopback, kGamePort, a.data(), static_cast<int>(a.size()));
            SendTo(server, kNetLoopback, 9602, a.data(), static_cast<int>(a.size()));
        }
        // Drain what the calls sent to the server, outside the timing.
        uint32_t ip = 0;
        uint16_t port = 0;
        // Receiving happens in the condition, so the body is empty. Unread calls would otherwise
        // gather in the server's queue round after round.
        while (WaitReadable(server, 0, 0) && ReceiveFrom(server, &ip, &port, buffer, sizeof buffer, nullptr) > 0) {
        }
        state.ResumeTiming();
        const double a = bench::TimeOnce(update);
        const double b = bench::TimeOnce(receive);
        first.push_back(a);
        second.push_back(b);
        // The reported time is the sum of both sides; the separate figures come from the counters
        // below.
        state.SetIterationTime(a + b);
    }
    // Medians keep a few disturbed rounds from moving the ratio: 30 us against 15 us gives 2. A
    // zero floor gives 0 instead of a division by zero.
    const double ratio = bench::Median(second) > 0 ? bench::Median(first) / bench::Median(second) : 0.0;
    state.counters["ratio"] = ratio;
    state.counters["update_us"] = bench::Median(first) * 1e6;
    state.counters["receive_us"] = bench::Median(second) * 1e6;
    list.Release();
    CloseUDPSocket(server);
    CloseUDPSocket(floorSocket);
    // The backend choice is global, so benchmarks that run later in the process find the socket
    // backend again.
    NetUdpSelectBackend(kNetUdpBackendPosix);
}
BENCHMARK(BM_TransportUpdateVersusReceiveLoop)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

// Reliable calls: re-sends and time-outs, answers, the answer cache and acknowledgements, the pool,
// hostile datagrams, and long runs over lossy, lagging, reordering links.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "NetTestClock.h"
#include "net/NetUdp.h"
#include "qvNet/CActionList.h"
#include "qvNet/qvNetService.h"
#include "qvNet/qvNetTexts.h"
#include "qvStore/NetLog.h"
#include "qvStore/qvStoreBank.h"
#include "qvStore/qvStoreCRC.h"

namespace netaction {

// A message starts with such an id. Each side checks it before reading the sequence number, so a
// payload of another kind is not taken for a numbered call or answer.
constexpr uint16_t kCallId = qvStoreCRC16Text("test::r_sequence(uint)");
constexpr uint16_t kAnswerId = qvStoreCRC16Text("test::a_sequence(uint)");
constexpr uint16_t kServerPort = 9200;

// Global because the log hook set in SetUp is a lambda without captures, which can reach it only
// as a variable of static storage.
std::vector<std::string> g_actionLog;

// The answering side: runs each call by counting its sequence number and answers it back.
class ServerList : public CActionList {
public:
    // The one item is there for Setup; the tests never send a call from this side.
    explicit ServerList(qvNetService* transport, int cache = 2048) {
        Setup(transport, &item, 1);
        listener.SetupAnswerCache(cache);
    }
    bool OnIncomingAction(CActionItem* handler, const qvNetClient& from, qvStore& payload, uint32_t requestid,
                          uint32_t timeout) override {
        // Counted before the payload is looked at, so a count of 0 shows that a datagram was
        // stopped before it got here, not that it was refused below.
        ++calls;
        if (payload.begin_read_id(kCallId) != 0) {
            return false;
        }
        const uint32_t sequence = payload.pop_uint();
        if (payload.has_error()) {
            return false;
        }
        // Grows to the highest sequence seen, and numbers not yet run read 0. A first call
        // numbered 7 makes eight entries, with runs[7] at 1 after the increment.
        if (sequence >= runs.size()) {
            runs.resize(sequence + 1, 0);
        }
        ++runs[sequence];
        lastRequestId = requestid;
        // When this is off the call is still answered through CacheAnswer below. The caller then
        // sees the answered state with an empty answer store.
        if (answerWithObject) {
            handler->answer.begin_write(kAnswerId);
            handler->answer.push_uint(sequence);
        }
        // The handler's fields are left alone when the id is 0, not cleared. A buffer named for an
        // earlier call would therefore show up here if the handler still carried it.
        if (netBufferId != 0) {
            handler->netbufferid = netBufferId;
            handler->netbuffersize = netBufferSize;
        }
        // Comes last because the answer and the net buffer fields must be filled in by then. A
        // repeat of the same request is served from the cache and does not run this method again,
        // which is what keeps runs at 1.
        CacheAnswer(handler, from, requestid, timeout);
        return true;
    }
    void OnAck(const qvNetClient&, uint32_t) override { ++acks; }

    CActionItem item;
    std::vector<int> runs;
    int calls = 0;
    int acks = 0;
    uint32_t lastRequestId = 0;
    bool answerWithObject = true;
    uint32_t netBufferId = 0;  // named in the answers when not 0
    uint32_t netBufferSize = 0;
};

// The calling side: a pool of items; every completion is recorded with its state.
class ClientList : public CActionList {
public:
    // The pool is built in the initializer list, before Setup is given a plain pointer to it. The
    // unique_ptr keeps the ownership.
    ClientList(qvNetService* transport, int count) : pool(new CActionItem[static_cast<size_t>(count)]) {
        Setup(transport, pool.get(), count);
    }
    void OnActionComplete(CActionItem* done) override {
        ++completions;
        states.push_back(done->GetState());
        uint32_t sequence = 0xFFFFFFFFu;
        // The sequence is read back from the call's own payload, not from the answer, so calls
        // that timed out or were never sent are also booked under their number.
        if (done->begin_read_id(kCallId) == 0) {
            sequence = done->pop_uint();
        }
        if (sequence >= finished.size()) {
            finished.resize(sequence + 1, 0);
            answered.resize(sequence + 1, 0);
        }
        ++finished[sequence];
        // Counts an answer only when it carries the number of the call it completed. If call 7
        // were completed with the answer for call 8, finished[7] would be 1 and answered[7] would
        // stay 0.
        if (done->GetState() == kActionAnswered && done->answer.begin_read_id(kAnswerId) == 0 &&
            done->answer.pop_uint() == sequence) {
            ++answered[sequence];
        }
        // Taken now because the item goes back to the pool after its completion and may then serve
        // another call.
        answerSize = done->answer.size;
        netBuffers.emplace_back(done->netbufferid, done->netbuffersize);
    }
    // Returns -2 when the pool has no free item, otherwise what SendAction returns: 0 when the
    // call is on its way, -1 when the first send failed. In the -1 case OnActionComplete has
    // already run, so the failure is in states too.
    int Call(const qvNetClient& to, uint32_t sequence) {
        CActionItem* item = AllocAction();
        if (!item) {
            return -2;
        }
        item->begin_write(kCallId);
        item->push_uint(sequence);
        return item->SendAction(to);
    }

    std::unique_ptr<CActionItem[]> pool;
    int completions = 0;
    std::vector<uint32_t> states;
    std::vector<int> finished;
    std::vector<int> answered;
    int answerSize = -1;
    std::vector<std::pair<uint32_t, uint32_t>> netBuffers;  // (id, size) named by each completed call
};

class NetActionTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_actionLog.clear();
        SetLogHook([](const char* text) { g_actionLog.emplace_back(text); });
        NetUdpSelectBackend(kNetUdpBackendLoopback);
        // The interval and the retry count are globals that single tests change, so both SetUp and
        // TearDown put them back. With these values an unanswered call lives 1000 * (5 + 1) = 6000
        // ms.
        g_qvNetActionInterval = 1000;
        g_qvNetActionRetries = 5;
        qvStoreBank::Reset();
    }
    void TearDown() override {
        // The services, lists and sinks are locals of the test bodies, so they are destroyed
        // before this runs and before the backend is switched back.
        qvStoreBank::Reset();
        SetLogHook(nullptr);
        NetUdpSelectBackend(kNetUdpBackendPosix);
        g_qvNetActionInterval = 1000;
        g_qvNetActionRetries = 5;
    }
    // Updates both sides in steps of `step` ms for `total` ms.
    void Run(qvNetService& a, qvNetService& b, CActionList& list, uint32_t total, uint32_t step = 10) {
        // Both sides see the same time within a step, and the clock moves after the updates. A
        // total of 100 with a step of 10 gives ten rounds, and Refresh gets each step in seconds,
        // 0.01.
        for (uint32_t t = 0; t < total; t += step) {
            a.Update(clock.Seconds());
            b.Update(clock.Seconds());
            list.Refresh(step * 0.001f);
            clock.Advance(step);
        }
    }
    // Counts lines, not occurrences: a line that holds the fragment twice adds 1. The count covers
    // everything logged since the log was last cleared.
    static int Logged(const std::string& fragment) {
        int count = 0;
        for (const std::string& line : g_actionLog) {
            count += line.find(fragment) != std::string::npos ? 1 : 0;
        }
        return count;
    }
    NetTestClock clock;
};

// Counts every datagram that reaches a port, by kind.
struct Sink {
    explicit Sink(uint16_t port) : socket(ListenUDPPort(port)) {}
    ~Sink() { CloseUDPSocket(socket); }
    void Drain() {
        uint8_t bytes[1400];
        uint32_t ip = 0;
        uint16_t port = 0;
        int n = 0;
        // The zero wait makes this return as soon as nothing is left in the socket, so a test can
        // call it when it expects no datagram at all.
        while (WaitReadable(socket, 0, 0) && (n = ReceiveFrom(socket, &ip, &port, bytes, sizeof bytes, nullptr)) > 0) {
            received.emplace_back(bytes, bytes + n);
        }
    }
    QVSOCKET socket;
    // Adds up over several calls of Drain; a test that wants just the new datagrams clears it
    // first.
    std::vector<std::vector<uint8_t>> received;
};

}  // namespace netaction

using netaction::ClientList;
using netaction::g_actionLog;
using netaction::kAnswerId;
using netaction::kCallId;
using netaction::kServerPort;
using netaction::NetActionTest;
using netaction::ServerList;
using netaction::Sink;

TEST_F(NetActionTest, AnUnansweredCallIsSentSixTimesThenTimesOut) {
    struct Case {
        uint32_t interval;
        uint32_t retries;
        size_t sends;
        uint32_t failsAfterMs;
    };
    // A call is sent once plus once per retry, and fails one interval after its last send: 1000 *
    // (5 + 1) = 6000, 1000 * (0 + 1) = 1000 and 500 * (2 + 1) = 1500 ms.
    const Case cases[] = {{1000, 5, 6, 6000}, {1000, 0, 1, 1000}, {500, 2, 3, 1500}};
    for (const Case& c : cases) {
        NetUdpSelectBackend(kNetUdpBackendLoopback);
        Sink sink(kServerPort);
        qvNetServiceUDP client(0);
        ASSERT_TRUE(client.Open());
        ClientList list(&client, 4);
        g_qvNetActionInterval = c.interval;
        g_qvNetActionRetries = c.retries;
        ASSERT_EQ(list.Call(qvNetClient(kNetLoopback, kServerPort), 1), 0);
        uint32_t elapsed = 0;
        // The clock moves before the update, so on leaving the loop elapsed is the time since the
        // call was made. The extra 100 ms bound ends the loop when the call never completes, and
        // the checks below then fail instead of the test hanging.
        for (; elapsed <= c.failsAfterMs + 100 && list.completions == 0; elapsed += 10) {
            clock.Advance(10);
            client.Update(clock.Seconds());
            list.Refresh(0.01f);
        }
        sink.Drain();
        EXPECT_EQ(sink.received.size(), c.sends) << c.retries;
        for (const std::vector<uint8_t>& datagram : sink.received) {
            EXPECT_EQ(datagram, sink.received[0]);  // the same call, the same request id
        }
        EXPECT_EQ(list.states, std::vector<uint32_t>{kActionTimedOut});
        // The call must still be alive at exactly the limit. Time moves in steps of 10 ms, so for
        // the first case the accepted values are 6010 and 6020.
        EXPECT_GT(elapsed, c.failsAfterMs);
        EXPECT_LE(elapsed, c.failsAfterMs + 20);
        EXPECT_EQ(list.FreeCount(), 4);
        EXPECT_EQ(Logged("cb_debug_action: CActionItem(0x"), 1);
        // Logged counts over the whole log, so the next case would otherwise count this one's line
        // as well.
        g_actionLog.clear();
    }
}

TEST_F(NetActionTest, AnAnswerCompletesTheCallOnceAndIsAcknowledged) {
    qvNetServiceUDP server(kServerPort);
    qvNetServiceUDP client(0);
    ASSERT_TRUE(server.Open() && client.Open());
    ServerList answering(&server);
    ClientList list(&client, 4);
    ASSERT_EQ(list.Call(qvNetClient(kNetLoopback, kServerPort), 7), 0);
    // 100 ms is far below the 1000 ms interval, so no re-send takes place and the counts of one
    // below come from a single exchange of call, answer and acknowledgement.
    Run(client, server, list, 100);
    EXPECT_EQ(list.states, std::vector<uint32_t>{kActionAnswered});
    EXPECT_EQ(list.answered[7], 1);
    EXPECT_EQ(answering.runs[7], 1);
    EXPECT_EQ(answering.acks, 1);
    EXPECT_EQ(answering.listener.CachedAnswers(), 0);  // the acknowledgement freed the answer
    EXPECT_EQ(Logged("CRC_E_CALLACTION_ACK received for client=127.0.0.1:"), 1);
    EXPECT_EQ(list.FreeCount(), 4);

    // Without an object the answer store stays empty; the state still says answered.
    answering.answerWithObject = false;
    ASSERT_EQ(list.Call(qvNetClient(kNetLoopback, kServerPort), 8), 0);
    Run(client, server, list, 100);
    EXPECT_EQ(list.states.back(), kActionAnswered);
    EXPECT_EQ(list.answerSize, 0);

    // A net buffer named in one answer reaches its caller and is not named in the next call's answer.
    struct Case {
        uint32_t sequence;
        uint32_t bufferId;
        uint32_t bufferSize;
    };
    // The order of the two cases matters. Call 9 names buffer 77, and ServerList does not clear
    // the handler for call 10, so a leftover would show up there as (77, 5000) instead of (0, 0).
    for (const Case c : {Case{9, 77, 5000}, Case{10, 0, 0}}) {
        answering.netBufferId = c.bufferId;
        answering.netBufferSize = c.bufferSize;
        ASSERT_EQ(list.Call(qvNetClient(kNetLoopback, kServerPort), c.sequence), 0);
        Run(client, server, list, 100);
        EXPECT_EQ(list.states.back(), kActionAnswered) << c.sequence;
        EXPECT_EQ(list.netBuffers.back(), std::make_pair(c.bufferId, c.bufferSize)) << c.sequence;
    }
}

TEST_F(NetActionTest, RepeatsAreAnsweredFromTheCacheUntilAcknowledged) {
    qvNetServiceUDP server(kServerPort);
    ASSERT_TRUE(server.Open());
    ServerList answering(&server);
    answering.netBufferId = 77;  // the repeats name the answer's net buffer too
    answering.netBufferSize = 5000;
    // A plain socket stands in for the caller because a real client would acknowledge the first
    // answer by itself, and the test needs to decide when that happens.
    Sink caller(9201);
    // A hand-made call, sent three times with the same request id.
    qvStoreSmall payload;
    payload.begin_write(kCallId);
    payload.push_uint(3);
    qvStoreDatagram call;
    call.begin_write(kTextRCallAction.id);
    // After the id come the request id, 42, then the time in ms for which the answer is kept, and
    // last the call itself as a nested object.
    call.push_uint(42);
    call.push_uint(5000);
    call.push_object(payload);
    // The three sends are handled 1000 ms apart, well inside the 5000 ms for which the answer is
    // kept. The first runs the call and the other two are cache hits.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(SendTo(caller.socket, kNetLoopback, kServerPort, call.data, call.size), call.size);
        clock.Advance(1000);
        server.Update(clock.Seconds());
    }
    EXPECT_EQ(answering.calls, 1);  // run once
    EXPECT_EQ(Logged("Cache Hit(from=127.0.0.1:9201,crc=0x"), 2);
    caller.Drain();
    ASSERT_EQ(caller.received.size(), 3u);
    EXPECT_EQ(caller.received[1], caller.received[0]);  // the same answer each time
    EXPECT_EQ(caller.received[2], caller.received[0]);
    // Guards the indexing below. The first two bytes are the message id, high byte first; bytes 6
    // to 9 hold the buffer id 77 and bytes 10 to 13 its size, where 0x1388 is 5000.
    ASSERT_GE(caller.received[0].size(), 14u);
    EXPECT_EQ(caller.received[0][0] << 8 | caller.received[0][1], kTextACallActionWithNetBufferId.id);
    EXPECT_EQ(std::vector<uint8_t>(caller.received[0].begin() + 6, caller.received[0].begin() + 14),
              (std::vector<uint8_t>{0, 0, 0, 77, 0, 0, 0x13, 0x88}));

    // Sent from the same socket and with the same request id as the call, so it matches the kept
    // answer.
    qvStoreSmall ack;
    ack.begin_write(kTextECallActionAck.id);
    ack.push_uint(42);
    ASSERT_GT(SendTo(caller.socket, kNetLoopback, kServerPort, ack.data, ack.size), 0);
    server.Update(clock.Seconds());
    // These are the same bytes as the three sends above. Just the acknowledgement in between makes
    // the server run the call again rather than answer from the cache.
    ASSERT_GT(SendTo(caller.socket, kNetLoopback, kServerPort, call.data, call.size), 0);
    server.Update(clock.Seconds());
    EXPECT_EQ(answering.calls, 2);  // handled afresh after the acknowledgement

    // Without the acknowledgement an answer is kept 5000 ms.
    EXPECT_EQ(answering.listener.CachedAnswers(), 1);
    // The clock has not moved since the call was run again, so this is 1 ms past the time its
    // answer is kept.
    clock.Advance(5001);
    server.Update(clock.Seconds());
    EXPECT_EQ(answering.listener.CachedAnswers(), 0);

    // Request id 0 is run but never answered.
    call.begin_write(kTextRCallAction.id);
    call.push_uint(0);
    call.push_uint(0);
    call.push_object(payload);
    // The answer to the second run of call 42 is still waiting in this socket. Unless it is taken
    // out first, the check for silence below would find it.
    caller.Drain();
    caller.received.clear();
    ASSERT_GT(SendTo(caller.socket, kNetLoopback, kServerPort, call.data, call.size), 0);
    server.Update(clock.Seconds());
    EXPECT_EQ(answering.calls, 3);
    EXPECT_EQ(answering.lastRequestId, 0u);
    caller.Drain();
    EXPECT_TRUE(caller.received.empty());
}

TEST_F(NetActionTest, ALateDuplicateAnswerIsLeftToOthers) {
    qvNetServiceUDP client(0);
    ASSERT_TRUE(client.Open());
    Sink server(kServerPort);
    // With a pool of one, pool[0] is bound to be the item in flight, so the test can hand answers
    // straight to it.
    ClientList list(&client, 1);
    ASSERT_EQ(list.Call(qvNetClient(kNetLoopback, kServerPort), 1), 0);
    server.Drain();
    ASSERT_EQ(server.received.size(), 1u);
    qvStore call;
    call.set_external_buffer(server.received[0].data(), static_cast<int>(server.received[0].size()));
    ASSERT_EQ(call.begin_read_id(kTextRCallAction.id), 0);
    // The list chooses the request id, so the test has to read it from the datagram that was
    // really sent.
    const uint32_t requestid = call.pop_uint();

    qvStoreSmall answer;
    answer.begin_write(kTextACallAction.id);
    answer.push_uint(requestid);
    CActionItem& item = list.pool[0];
    answer.begin_read();
    EXPECT_EQ(item.OnRequest(answer, qvNetClient(kNetLoopback, kServerPort)), 0);
    EXPECT_EQ(list.states, std::vector<uint32_t>{kActionAnswered});
    // The first OnRequest moved the read position. Without the rewind the second could fail for
    // lack of data, which would say nothing about the call being over.
    answer.rewind();
    EXPECT_EQ(item.OnRequest(answer, qvNetClient(kNetLoopback, kServerPort)), -1);  // no longer in flight
    EXPECT_EQ(list.completions, 1);
}

TEST_F(NetActionTest, AFullPoolAllocatesNothingUntilACallCompletes) {
    qvNetServiceUDP client(0);
    ASSERT_TRUE(client.Open());
    ClientList list(&client, 3);
    // Without retries the calls fail after one interval of 1000 ms, so the 1001 ms below are
    // enough to end all three.
    g_qvNetActionRetries = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(list.Call(qvNetClient(kNetLoopback, kServerPort), i), 0);
    }
    EXPECT_EQ(list.AllocAction(), nullptr);
    EXPECT_FLOAT_EQ(list.UsagePercent(), 100.0f);
    clock.Advance(1001);
    client.Update(clock.Seconds());
    EXPECT_EQ(list.completions, 3);
    // Refresh is not called in this test, so the items of timed-out calls must become available
    // without it.
    EXPECT_NE(list.AllocAction(), nullptr);
}

// A first send that fails completes the call once: the list's refresh only puts it back in the pool.
TEST_F(NetActionTest, AFailedFirstSendCompletesOnce) {
    qvNetService refusing;  // a transport whose Send always fails
    ClientList list(&refusing, 2);
    // The result is -1 and not -2: an item was free, but its send failed. The completion is
    // already recorded when Call returns.
    EXPECT_EQ(list.Call(qvNetClient(kNetLoopback, kServerPort), 1), -1);
    EXPECT_EQ(list.completions, 1);
    EXPECT_EQ(list.states, std::vector<uint32_t>{kActionSendFailed});
    EXPECT_EQ(Logged("ServiceSend() returned QVSOCKET_ERROR"), 1);
    list.Refresh(0.01f);
    // The second refresh would show an item that is completed again once it is back in the pool.
    list.Refresh(0.01f);
    EXPECT_EQ(list.completions, 1);
    EXPECT_EQ(list.FreeCount(), 2);

    // No transport at all.
    ClientList orphan(nullptr, 1);
    // A missing transport has a state of its own, kActionNoTransport, which tells it apart from a
    // transport that refused the send.
    EXPECT_EQ(orphan.Call(qvNetClient(kNetLoopback, kServerPort), 2), -1);
    orphan.Refresh(0.01f);
    EXPECT_EQ(orphan.states, std::vector<uint32_t>{kActionNoTransport});
    EXPECT_EQ(orphan.FreeCount(), 1);
}

TEST_F(NetActionTest, HostileDatagramsAreDroppedSafely) {
    qvNetServiceUDP server(kServerPort);
    ASSERT_TRUE(server.Open());
    ServerList answering(&server);
    qvNetServiceUDP client(0);
    ASSERT_TRUE(client.Open());
    ClientList list(&client, 1);
    Sink silent(9202);  // the call in flight goes where nobody answers
    // With a call in flight, the stray answers below have something they could complete by
    // mistake.
    ASSERT_EQ(list.Call(qvNetClient(kNetLoopback, 9202), 1), 0);
    const uint16_t clientPort = client.GetLocalPort();
    const QVSOCKET raw = OpenUDPSocket();
    // Message ids travel high byte first, so hi comes before lo in each datagram below.
    auto hi = [](uint16_t id) { return static_cast<uint8_t>(id >> 8); };
    auto lo = [](uint16_t id) { return static_cast<uint8_t>(id); };
    struct Case {
        const char* what;
        uint16_t port;
        std::vector<uint8_t> bytes;
    };
    const uint16_t rcall = kTextRCallAction.id;
    const uint16_t acall = kTextACallAction.id;
    const uint16_t anb = kTextACallActionWithNetBufferId.id;
    const uint16_t ack = kTextECallActionAck.id;
    // Broken calls and acknowledgements go to the server, broken answers to the client. In the
    // third case the length bytes 0x05 0x00 announce an object of 1280 bytes while two follow; in
    // the fourth the object has one byte, too few for a message id.
    const Case cases[] = {
        {"r_callaction without its object", kServerPort, {hi(rcall), lo(rcall), 0, 0, 0, 9, 0, 0, 3, 0xE8}},
        {"r_callaction cut in its request id", kServerPort, {hi(rcall), lo(rcall), 0, 0}},
        {"object length past the datagram", kServerPort, {hi(rcall), lo(rcall), 0, 0, 0, 9, 0, 0, 3, 0xE8, 0x05, 0x00, 1, 2}},
        {"object of one byte", kServerPort, {hi(rcall), lo(rcall), 0, 0, 0, 9, 0, 0, 3, 0xE8, 0, 1, 7}},
        {"answer for an unknown request id", clientPort, {hi(acall), lo(acall), 0x7F, 0, 0, 0}},
        {"answer cut in its request id", clientPort, {hi(acall), lo(acall), 0}},
        {"net-buffer answer cut", clientPort, {hi(anb), lo(anb), 0, 0, 0, 1, 0, 0}},
        {"acknowledgement cut", kServerPort, {hi(ack), lo(ack), 0}},
        {"id alone", kServerPort, {hi(rcall), lo(rcall)}},
        {"one byte", kServerPort, {0x2F}},
    };
    // The clock stands still in this loop, so the call in flight cannot time out meanwhile, and a
    // completion could come from nothing but the datagram just sent.
    for (const Case& c : cases) {
        ASSERT_GT(SendTo(raw, kNetLoopback, c.port, c.bytes.data(), static_cast<int>(c.bytes.size())), 0) << c.what;
        server.Update(clock.Seconds());
        client.Update(clock.Seconds());
        EXPECT_EQ(answering.calls, 0) << c.what;
        EXPECT_EQ(list.completions, 0) << c.what;
    }
    CloseUDPSocket(raw);
    // The real calls still complete.
    Run(client, server, list, 7000);
    EXPECT_EQ(list.states, std::vector<uint32_t>{kActionTimedOut});
    // The pool has one item, so this call can go out only if the timed-out one was put back.
    ASSERT_EQ(list.Call(qvNetClient(kNetLoopback, kServerPort), 2), 0);
    Run(client, server, list, 100);
    EXPECT_EQ(list.states.back(), kActionAnswered);
    EXPECT_EQ(answering.calls, 1);
}

// 10,000 calls over links that lose 5% each way, double 1% and delay 0 to 200 ms: every call is
// answered, once, and run once by the answering side.
TEST_F(NetActionTest, LossLagAndReorderingLoseNothing) {
    struct Case {
        int lossPercent;
        int calls;
    };
    // An attempt needs both the call and its answer to get through. At 5% loss it fails with a
    // chance of 0.0975, and six in a row with about 0.0000009, so none of 10,000 calls should
    // fail. At 40% the chance is 0.64, six in a row about 0.069, so some 137 of 2,000 calls should
    // time out.
    for (const Case c : {Case{5, 10000}, Case{40, 2000}}) {
        NetLoopbackLink link;
        link.lossPercent = c.lossPercent;
        link.duplicatePercent = 1;
        link.minDelayMs = 0;
        link.maxDelayMs = 200;
        // The seed is fixed for each case, so a failing run can be repeated with the same losses
        // and delays.
        NetLoopbackReset(20261215u + static_cast<uint32_t>(c.lossPercent), link);
        qvNetServiceUDP server(kServerPort);
        qvNetServiceUDP client(0);
        ASSERT_TRUE(server.Open() && client.Open());
        ServerList answering(&server);
        ClientList list(&client, 256);
        const qvNetClient to(kNetLoopback, kServerPort);
        uint32_t issued = 0;
        int steps = 0;
        // Goes on after the last call is issued until none is in flight. The limit of 200,000
        // steps, 2,000 s of test time, keeps a call that never ends from hanging the test.
        while ((issued < static_cast<uint32_t>(c.calls) || list.ActiveCount() > 0) && steps < 200000) {
            // Fills the pool in each step. When all 256 items are taken Call returns -2, issued
            // stays as it is, and the same number is tried again in the next step.
            while (issued < static_cast<uint32_t>(c.calls) && list.Call(to, issued) == 0) {
                ++issued;
            }
            client.Update(clock.Seconds());
            server.Update(clock.Seconds());
            list.Refresh(0.01f);
            clock.Advance(10);
            ++steps;
        }
        ASSERT_EQ(issued, static_cast<uint32_t>(c.calls));
        EXPECT_EQ(list.completions, c.calls);
        EXPECT_EQ(list.FreeCount(), 256);
        int answered = 0;
        int failed = 0;
        for (uint32_t state : list.states) {
            answered += state == kActionAnswered ? 1 : 0;
            failed += state == kActionTimedOut ? 1 : 0;
        }
        // No third outcome is allowed: a call that ended in any other state makes the sum fall
        // short.
        EXPECT_EQ(answered + failed, c.calls);
        for (int i = 0; i < c.calls; ++i) {
            ASSERT_EQ(list.finished[static_cast<size_t>(i)], 1) << i;  // each completes exactly once
        }
        const NetLoopbackCounters counters = NetLoopbackGetCounters();
        // Makes sure the link really lost and doubled datagrams; on a perfect link the checks
        // around this would prove little.
        EXPECT_GT(counters.lost, 0u);
        EXPECT_GT(counters.duplicated, 0u);
        if (c.lossPercent == 5) {
            EXPECT_EQ(failed, 0);
            for (int i = 0; i < c.calls; ++i) {
                ASSERT_EQ(list.answered[static_cast<size_t>(i)], 1) << i;
                // Calls whose answer was lost are sent again, so this holds only because the
                // answering side meets repeats from its cache.
                ASSERT_EQ(answering.runs[static_cast<size_t>(i)], 1) << i;  // run once
            }
        } else {
            EXPECT_GT(failed, 0);
            EXPECT_EQ(Logged("GetState=0x00008004"), failed);  // each failure reported once
        }
        g_actionLog.clear();
    }
}

// The calls in flight by request id, against a map: ids that follow each other, ids that share their
// low bits, an id noted again by another item (the later one holds it), items noted under a new id
// without being forgotten, and forgets in every order. After every step each id finds what the map
// says, so an answer always reaches the call it is for.
TEST_F(NetActionTest, TheCallsInFlightAreFoundByRequestIdAsAMapWould) {
    constexpr int kItems = 64;
    auto items = std::make_unique<CActionItem[]>(kItems);
    CActionList list;
    // No transport is needed because nothing is sent; the test drives just the bookkeeping of
    // request ids.
    list.Setup(nullptr, items.get(), kItems);
    // model maps an id to the item that holds it now. notedAs maps an item to the id it was last
    // noted under, or to 0 once a later item has taken that id over.
    std::map<uint32_t, CActionItem*> model;
    std::map<CActionItem*, uint32_t> notedAs;
    std::vector<uint32_t> ids;
    for (uint32_t i = 1; i <= 48; ++i) {
        ids.push_back(i);                // consecutive
        ids.push_back(i << 16);          // equal low bits
        // Runs from 0xFFFFFFF1 past the top: i = 16 gives 0, and 17 to 48 give 1 to 32 again.
        // Those ids are in the list twice and so collide more often.
        ids.push_back(0xFFFFFFF0u + i);  // wrapping
    }
    uint32_t state = 12345u;
    // A fixed start value makes each run draw the same steps. The lowest 8 bits are dropped
    // because in a generator of this kind they repeat after short periods.
    auto draw = [&state](uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    // Removes an id only while this item still holds it. If item A was noted under 5 and item B
    // later took 5 over, forgetting A must leave B's entry in place.
    auto eraseIfHeld = [&model](uint32_t id, const CActionItem* item) {
        const auto it = model.find(id);
        if (it != model.end() && it->second == item) {
            model.erase(it);
        }
    };
    for (int step = 0; step < 5000; ++step) {
        CActionItem* item = &items[draw(kItems)];
        // Two steps in three note an item, one in three forgets one.
        if (draw(3) != 0) {
            const auto old = notedAs.find(item);
            if (old != notedAs.end()) {
                eraseIfHeld(old->second, item);
            }
            // The item's request id is overwritten before the list hears of it, so NoteInFlight
            // cannot learn the old id from the item and yet must stop finding it under that id.
            item->requestid = ids[draw(static_cast<uint32_t>(ids.size()))];
            list.NoteInFlight(item);
            for (auto& [holder, id] : notedAs) {
                if (id == item->requestid && holder != item) {
                    id = 0;  // gave way
                }
            }
            model[item->requestid] = item;
            notedAs[item] = item->requestid;
        } else {
            const auto noted = notedAs.find(item);
            // Also called for items that were never noted or are already forgotten, which must
            // change nothing.
            list.ForgetInFlight(item);
            if (noted != notedAs.end()) {
                eraseIfHeld(noted->second, item);
                notedAs.erase(noted);
            }
        }
        // Looks up all 144 entries after each step, not just the id that was touched, so an entry
        // lost or left behind by a collision is noticed at the step that caused it.
        for (uint32_t id : ids) {
            const auto it = model.find(id);
            ASSERT_EQ(list.FindInFlight(id), it == model.end() ? nullptr : it->second) << "step " << step << " id " << id;
        }
    }
}

// Net buffers: the bank, fetching in chunks, serving, and the chunks a fetch must refuse.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "NetTestClock.h"
#include "net/NetUdp.h"
#include "qvNet/qvNetBufferBank.h"
#include "qvNet/qvNetService.h"
#include "qvNet/qvNetServiceNetBuffer.h"
#include "qvNet/qvNetTexts.h"
#include "qvStore/NetLog.h"
#include "qvStore/qvStoreCRC.h"

namespace netbuffer {

// The log hook's lambda captures nothing, so the lines it receives must land in a variable at
// namespace scope. Each test starts with it empty, and a test may clear it again to count just the
// lines of one transfer.
std::vector<std::string> g_bufferLog;
constexpr uint16_t kHostPort = 9300;

// The fetching service under test. Its overrides only record what the base class reports, as 1 or
// 0 per finished transfer and as one offset per progress call, so a test can compare whole vectors
// and notice a callback that came twice.
class Fetcher : public qvNetServiceNetBuffer {
public:
    Fetcher() : qvNetServiceNetBuffer("fetcher") {}
    void OnTransferComplete(bool success, uint32_t id) override { results.push_back(success ? 1 : 0); }
    void OnTransferProgress(uint32_t offset, uint32_t) override { progress.push_back(offset); }
    std::vector<int> results;
    std::vector<uint32_t> progress;
};

// Two transports talk over the loopback backend. `serving` sits on `host` and answers chunk
// requests from the buffer bank; `fetcher` is attached to `guest` by each test that needs it and
// asks for a buffer by id. The bank is shared by the whole process, so it is emptied before and
// after every test.
class NetBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_bufferLog.clear();
        SetLogHook([](const char* text) { g_bufferLog.emplace_back(text); });
        // The backend is chosen before the transports open, so that their sockets are loopback
        // ones.
        NetUdpSelectBackend(kNetUdpBackendLoopback);
        qvNetBufferBank::main().Clear();
        ASSERT_TRUE(host.Open() && guest.Open());
        serving.serving = true;
        serving.UseService(&host);
    }
    void TearDown() override {
        // The bank was given a bare pointer to `offered`, which dies with the fixture. Emptying
        // the bank first keeps that pointer from reaching the next test.
        qvNetBufferBank::main().Clear();
        SetLogHook(nullptr);
        serving.ReleaseService();
        fetcher.ReleaseService();
        NetUdpSelectBackend(kNetUdpBackendPosix);
    }
    // The host offers `bytes` in a buffer of the bank; its id.
    uint32_t Offer(std::vector<uint8_t>& bytes) {
        // Replacing `offered` destroys the buffer of an earlier call, so a test that offers twice
        // must clear the bank in between.
        offered = std::make_unique<qvNetBuffer>(bytes.data(), static_cast<uint32_t>(bytes.size()));
        offered->size = static_cast<uint32_t>(bytes.size());
        qvNetBufferBank::main().AddBuffer(offered.get());
        // GetBuffer marks the buffer as taken and gives it the id a peer has to ask for. A result
        // of 0 means no buffer fitted, which callers check before fetching.
        qvNetBuffer* taken = qvNetBufferBank::main().GetBuffer(offered->size);
        return taken ? taken->id : 0;
    }
    // One frame is 10 ms of test time, so Run(40) covers 400 ms. The guest goes first: a request
    // it sends can be heard by the host in the same frame, and the answer is read by the guest in
    // the next one.
    void Run(int frames) {
        for (int i = 0; i < frames; ++i) {
            guest.Update(clock.Seconds());
            host.Update(clock.Seconds());
            clock.Advance(10);
        }
    }
    // Counts lines, not occurrences: a line holding the fragment twice adds one.
    int Logged(const std::string& fragment) const {
        int count = 0;
        for (const std::string& line : g_bufferLog) {
            count += line.find(fragment) != std::string::npos ? 1 : 0;
        }
        return count;
    }
    // The values run 3, 10, 17 and so on and repeat after 256 bytes. 1200 is no multiple of 256,
    // so a chunk written at the wrong place shows: byte 0 is 3, while byte 1200 is 8403 mod 256 =
    // 211.
    static std::vector<uint8_t> Pattern(size_t size) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        }
        return bytes;
    }

    NetTestClock clock;
    // The transports are declared before the services that use them, so they are destroyed after
    // them.
    qvNetServiceUDP host{kHostPort};
    // Port 0 leaves the choice of port to the backend; tests that send to the guest ask
    // GetLocalPort for it.
    qvNetServiceUDP guest{0};
    qvNetServiceNetBuffer serving{"netbufferplayerlist"};
    Fetcher fetcher;
    std::unique_ptr<qvNetBuffer> offered;
};

}  // namespace netbuffer

using netbuffer::g_bufferLog;
using netbuffer::kHostPort;
using netbuffer::NetBufferTest;

TEST_F(NetBufferTest, BuffersAreFetchedInChunksOf1200Bytes) {
    struct Case {
        size_t size;
        size_t chunks;
    };
    // The sizes sit around the chunk limit: 1200 fills one chunk exactly, 1201 needs a second one
    // for a single byte, and 5000 is four full chunks (4800 bytes) plus one of 200.
    for (const Case c : {Case{1200, 1}, Case{1201, 2}, Case{5000, 5}, Case{1, 1}}) {
        // Offer is about to destroy the previous round's buffer, so the bank must forget it first.
        qvNetBufferBank::main().Clear();
        std::vector<uint8_t> bytes = Pattern(c.size);
        const uint32_t id = Offer(bytes);
        ASSERT_NE(id, 0u);
        std::vector<uint8_t> got(c.size, 0);
        fetcher.results.clear();
        fetcher.progress.clear();
        // Needed in every round, because a finished fetcher has detached itself from the
        // transport.
        fetcher.UseService(&guest);
        fetcher.GetNetBuffer(qvNetClient(kNetLoopback, kHostPort), id, got.data(), static_cast<uint32_t>(c.size));
        g_bufferLog.clear();
        Run(40);
        EXPECT_EQ(fetcher.results, std::vector<int>{1}) << c.size;
        EXPECT_EQ(got, bytes) << c.size;
        // Each chunk but the last reports progress; the last one reports completion instead. A
        // fetch of one chunk therefore has no progress call at all.
        EXPECT_EQ(fetcher.progress.size(), c.chunks - 1) << c.size;
        EXPECT_EQ(static_cast<size_t>(Logged("sent ")), c.chunks) << c.size;
        EXPECT_EQ(fetcher.transfer, kNetBufferIdle);
        EXPECT_EQ(fetcher.service, nullptr);  // it leaves the transport when done
        EXPECT_TRUE(offered->available) << c.size;  // the acknowledgement put it back
    }
}

// The bank is empty, so no id can be found. The host's failure answer ends the fetch with a single
// `false`, well inside the 100 ms run here, without waiting for the retries to run out.
TEST_F(NetBufferTest, AnUnknownBufferFailsTheFetch) {
    std::vector<uint8_t> got(10);
    fetcher.UseService(&guest);
    fetcher.GetNetBuffer(qvNetClient(kNetLoopback, kHostPort), 77, got.data(), 10);
    Run(10);
    EXPECT_EQ(fetcher.results, std::vector<int>{0});
    EXPECT_EQ(Logged("bufferID=77 Offset=0 ERROR Buffer not found"), 1);
    EXPECT_EQ(Logged("FAILED:errcode=QVNETSERVICENETBUFFER_ERRCODE_FAILED"), 1);
}

TEST_F(NetBufferTest, ASilentPeerIsAskedTenTimesThenGivenUp) {
    serving.ReleaseService();  // nobody answers
    std::vector<uint8_t> got(10);
    fetcher.UseService(&guest);
    fetcher.GetNetBuffer(qvNetClient(kNetLoopback, kHostPort), 5, got.data(), 10);
    Run(600);  // 6 s
    EXPECT_EQ(fetcher.results, std::vector<int>{0});
    // The count of tries can still be read after the transfer has ended. All ten requests and the
    // final timeout fit in the 6 s simulated here.
    EXPECT_EQ(fetcher.tries, 10u);
    EXPECT_EQ(Logged("FAILED:TIMEDOUT => OnTransferComplete(false)"), 1);
}

// Walks one bank through adding, taking, finding, expiry and removal. The steps build on each
// other: the ids and the taken state left by the first part are used by the later ones.
TEST_F(NetBufferTest, TheBankGivesTheSmallestBufferThatFits) {
    qvNetBuffer big(4096);
    qvNetBuffer small(512);
    qvNetBuffer tiny(64);
    qvNetBufferBank& bank = qvNetBufferBank::main();
    bank.AddBuffer(&big);
    bank.AddBuffer(&small);
    bank.AddBuffer(&tiny);
    bank.AddBuffer(&tiny);  // once
    EXPECT_EQ(bank.Count(), 3);
    // Of 4096, 512 and 64, the 64 is too small for 100 and 512 is the tightest fit. The next
    // request gets 4096, and the third gets nothing although the 64 is still free.
    qvNetBuffer* taken = bank.GetBuffer(100);
    EXPECT_EQ(taken, &small);
    // Ids follow the order of taking, not of adding: `big` was added first but is taken second and
    // gets 2.
    EXPECT_EQ(small.id, 1u);
    EXPECT_EQ(bank.GetBuffer(100), &big);
    EXPECT_EQ(big.id, 2u);
    EXPECT_EQ(bank.GetBuffer(100), nullptr);
    {
        // The result is a guard that holds the bank's lock while it lives, hence the inner block.
        // A failed search, as for 99 below, leaves the bank unlocked.
        qvNetBufferLock found = bank.FindBuffer(2);
        ASSERT_TRUE(found);
        EXPECT_EQ(found.get(), &big);
        EXPECT_TRUE(bank.IsLocked());
    }
    EXPECT_FALSE(bank.IsLocked());  // the guard gave the lock back
    EXPECT_FALSE(bank.FindBuffer(99));
    EXPECT_FALSE(bank.IsLocked());
    EXPECT_FALSE(bank.ReleaseBuffer(99));  // an unknown id changes nothing
    EXPECT_FALSE(small.available);

    // The lifetime is in milliseconds and runs from this call. At 999 the buffer is still taken;
    // at 1001 Refresh makes it available again and logs it.
    small.SetLifetime(1000);
    clock.Advance(999);
    bank.Refresh();
    EXPECT_FALSE(small.available);
    clock.Advance(2);
    bank.Refresh();
    EXPECT_TRUE(small.available);
    EXPECT_EQ(Logged("qvNetBufferBank::main.Refresh() => qvNetBuffer ID=1 TimedOut , now available"), 1);
    EXPECT_FALSE(big.available);  // no lifetime: kept
    bank.RemoveBuffer(&small);
    EXPECT_EQ(bank.Count(), 2);
    // The buffers are locals and are gone before TearDown runs, so its Clear would come too late
    // for them.
    bank.Clear();  // the buffers are this test's own
}

// Answers forged at the fetching side: only the chunk that continues the transfer is written.
TEST_F(NetBufferTest, OnlyTheNextChunkIsTaken) {
    // This socket plays the host. The fetcher is pointed at its port, so the forged answers come
    // from the very address the transfer expects.
    const QVSOCKET raw = ListenUDPPort(9301);
    // The array is longer than the 1500 bytes asked for and filled with 0xEE, so a write outside
    // the accepted chunk can be seen.
    std::vector<uint8_t> got(2000, 0xEE);
    std::vector<uint8_t> guard(got);
    fetcher.UseService(&guest);
    fetcher.GetNetBuffer(qvNetClient(kNetLoopback, 9301), 3, got.data(), 1500);
    Run(1);
    const std::vector<uint8_t> chunk(1200, 0x11);
    const std::vector<uint8_t> big(1300, 0x22);
    struct Case {
        const char* what;
        uint32_t id;
        uint32_t offset;
        uint32_t total;
        const std::vector<uint8_t>* bytes;
        int damageCheck;
    };
    // Each row differs from a good first answer (buffer 3, offset 0, total 1500) in the respect it
    // names. Offset 1200 would suit the second chunk, but nothing has been received yet. The 1300
    // byte chunk would fit the total and breaks just the chunk limit.
    const Case cases[] = {
        {"offset past the total", 3, 1600, 1500, &chunk, 0},
        {"offset ahead of what came", 3, 1200, 1500, &chunk, 0},
        {"chunk over 1200 bytes", 3, 0, 1500, &big, 0},
        {"another total", 3, 0, 3000, &chunk, 0},
        {"another buffer", 4, 0, 1500, &chunk, 0},
        {"wrong check value", 3, 0, 1500, &chunk, 1},
    };
    for (const Case& c : cases) {
        qvStoreDatagram answer;
        // Order of the answer's fields: message id, buffer id, error code, offset, total size,
        // check value over the chunk, then the chunk itself.
        answer.begin_write(kTextAGetNetBuffer.id);
        answer.push_uint(c.id);
        answer.push_byte(kNetBufferErrOk);
        answer.push_uint(c.offset);
        answer.push_uint(c.total);
        answer.push_ushort(static_cast<uint16_t>(qvStoreCRC16(c.bytes->data(), static_cast<int>(c.bytes->size())) + c.damageCheck));
        answer.push_buffer(c.bytes->data(), static_cast<int>(c.bytes->size()));
        ASSERT_GT(SendTo(raw, kNetLoopback, guest.GetLocalPort(), answer.data, answer.size), 0) << c.what;
        Run(1);
        // A refused chunk neither moves the transfer nor ends it: there is no result yet, so the
        // right chunk can still be taken afterwards.
        EXPECT_EQ(fetcher.received, 0u) << c.what;
        EXPECT_EQ(got, guard) << c.what;
        EXPECT_TRUE(fetcher.results.empty()) << c.what;
    }
    // The right chunk is taken; its late duplicate is not.
    for (int copy = 0; copy < 2; ++copy) {
        qvStoreDatagram answer;
        answer.begin_write(kTextAGetNetBuffer.id);
        answer.push_uint(3);
        answer.push_byte(kNetBufferErrOk);
        answer.push_uint(0);
        answer.push_uint(1500);
        answer.push_ushort(qvStoreCRC16(chunk.data(), 1200));
        answer.push_buffer(chunk.data(), 1200);
        ASSERT_GT(SendTo(raw, kNetLoopback, guest.GetLocalPort(), answer.data, answer.size), 0);
        Run(1);
        EXPECT_EQ(fetcher.received, 1200u);
    }
    // One entry for two copies: the second still says offset 0 while 1200 bytes are in, so it no
    // longer continues the transfer. The value reported is where the chunk began, not how much has
    // arrived.
    EXPECT_EQ(fetcher.progress, std::vector<uint32_t>{0});
    EXPECT_EQ(got[1199], 0x11);
    EXPECT_EQ(got[1200], 0xEE);
    CloseUDPSocket(raw);
}

TEST_F(NetBufferTest, HostileChunkRequestsGetTheFailureAnswer) {
    std::vector<uint8_t> bytes = Pattern(100);
    const uint32_t id = Offer(bytes);
    const QVSOCKET raw = ListenUDPPort(9302);
    struct Case {
        uint32_t id;
        uint32_t offset;
        uint8_t errcode;
    };
    // Offset 100 is the first one past a buffer of 100 bytes, and 99 the last valid one, which
    // gets code 1. 0xFFFFFFFF would wrap to a small number if a length were added to it in 32
    // bits. `id + 1` is an id the bank has not given out.
    for (const Case c : {Case{id, 100, 0}, Case{id, 0xFFFFFFFFu, 0}, Case{id + 1, 0, 0}, Case{id, 99, 1}}) {
        qvStoreSmall request;
        request.begin_write(kTextRGetNetBuffer.id);
        request.push_uint(c.id);
        request.push_uint(c.offset);
        ASSERT_GT(SendTo(raw, kNetLoopback, kHostPort, request.data, request.size), 0);
        // The guest has no part here, so one update of the host is enough: it reads the request
        // and its reply is waiting at once.
        host.Update(clock.Seconds());
        uint8_t reply[1400];
        uint32_t ip = 0;
        uint16_t port = 0;
        const int n = ReceiveFrom(raw, &ip, &port, reply, sizeof reply, nullptr);
        // Two bytes of message id and four of buffer id come before the error code, so a usable
        // reply has at least seven.
        ASSERT_GT(n, 6);
        qvStore answer;
        answer.set_external_buffer(reply, n);
        ASSERT_EQ(answer.begin_read_id(kTextAGetNetBuffer.id), 0);
        EXPECT_EQ(answer.pop_uint(), c.id);
        EXPECT_EQ(answer.pop_byte(), c.errcode) << c.offset;
        // A refusal repeats the id and offset that were asked for, just as a good answer does.
        EXPECT_EQ(answer.pop_uint(), c.offset);
    }
    CloseUDPSocket(raw);
}

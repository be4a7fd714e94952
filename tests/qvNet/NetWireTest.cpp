// Message ids of the engine, the socket helpers, the log channel and the loopback router.

#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/NetTcp.h"
#include "net/NetUdp.h"
#include "qvNet/qvNetSocket.h"
#include "qvNet/qvNetTexts.h"
#include "NetTestClock.h"
#include "qvStore/NetLog.h"
#include "qvStore/qvStoreCRC.h"

namespace netwire {

// The hook lambda captures nothing, so it reaches its results through this vector at namespace
// scope. SetUp empties it, which keeps the lines of one test out of the next.
std::vector<std::string> g_hookLines;

// A TCP listener on a free loopback port that collects what one client sends.
class LogCollector {
public:
    // Asks for port 0, so the system picks a free one, and then reads the number back for the test
    // to connect to. The check is an EXPECT because gtest's ASSERT macros return from the function
    // and cannot be used in a constructor.
    LogCollector() {
        listener = NetTcpOpen();
        EXPECT_TRUE(NetTcpListen(listener, kNetLoopback, 0, 1));
        port = NetTcpLocalPort(listener);
    }
    // Closes both sockets whatever the test got to. A test that closes one itself has to set the
    // member back to kNetNoSocket, or the same handle would be closed twice.
    ~LogCollector() {
        NetTcpClose(client);
        NetTcpClose(listener);
    }
    // Works on the same thread as the connect: the finished connection waits in the listener's
    // backlog until it is taken here. The bounded wait turns a connection that never came into a
    // false result instead of a hang.
    bool Accept() {
        if (!NetWaitReadable(listener, 2000)) {
            return false;
        }
        NetStatus status = kNetOk;
        client = NetTcpAccept(listener, &status);
        return client != kNetNoSocket;
    }
    // Reads until `bytes` have come or nothing more comes for a while.
    std::string Read(size_t bytes) {
        // The result can be longer than asked for, since one receive takes up to 4096 bytes.
        // Callers compare the whole string, so surplus bytes that came along make the test fail.
        std::string got;
        char buffer[4096];
        while (got.size() < bytes && NetWaitReadable(client, 2000)) {
            NetStatus status = kNetOk;
            const size_t n = NetTcpReceive(client, buffer, sizeof buffer, &status);
            // A connection closed by the peer stays readable and yields 0 bytes, so without this
            // exit the loop would spin.
            if (n == 0) {
                break;
            }
            got.append(buffer, n);
        }
        return got;
    }

    NetSocket listener = kNetNoSocket;
    NetSocket client = kNetNoSocket;
    uint16_t port = 0;
};

class NetWireTest : public ::testing::Test {
protected:
    // The hook, the log socket and the UDP backend outlive a single test, so they are put into a
    // known state before each one, whatever ran earlier in the process.
    void SetUp() override {
        g_hookLines.clear();
        SetLogHook(nullptr);
        CloseLogSocket();
        NetUdpSelectBackend(kNetUdpBackendLoopback);
    }
    void TearDown() override {
        SetLogHook(nullptr);
        CloseLogSocket();
        // Other tests of the same program may expect real sockets, so the loopback router must not
        // stay selected.
        NetUdpSelectBackend(kNetUdpBackendPosix);
    }
};

}  // namespace netwire

using netwire::g_hookLines;
using netwire::LogCollector;
using netwire::NetWireTest;

// Every text of the engine with the id it must have on the wire.
TEST(NetTexts, EngineIdsAreGolden) {
    struct Golden {
        // A reference, so the table reads the engine's own text objects and not copies of them.
        const qvNetText& text;
        uint16_t id;
    };
    const Golden table[] = {
        {kTextRCallAction, 0x2FE9},
        {kTextRCallActionUnreliable, 0x62B2},
        {kTextACallAction, 0xE73D},
        {kTextACallActionWithNetBufferId, 0x09E7},
        {kTextECallActionAck, 0xA43C},
        {kTextECallActionQueued, 0xFF79},
        {kTextRGetNetBuffer, 0x36CB},
        {kTextAGetNetBuffer, 0x740B},
        {kTextEGetNetBufferAck, 0x5EBA},
        {kTextRSendBlob, 0x5A63},
        {kTextASendBlob, 0x9D74},
        {kTextRSendBlobFragment, 0xBEC1},
        {kTextASendBlobFragment, 0xF9B2},
        {kTextRSetDataset, 0xFDFF},
        {kTextRSetDatasetAck, 0xF31C},
        {kTextRGetDataset, 0x51D4},
        {kTextAGetDataset, 0xCCC3},
        {kTextREcho, 0xBC4A},
        {kTextAEcho, 0x78B6},
        {kTextHandlerClass, 0x9B60},
        {kTextActionClass, 0xEBA4},
        {kTextDatasetClass, 0xBA41},
        {kTextSessionClass, 0x49A1},
        {kTextClientLayout, 0x20D3},
        {kTextClockLayout, 0x76DE},
    };
    // Catches a text that was added to the engine's list without a row here. Only the numbers of
    // entries are compared, so swapping one text for another needs a matching change in the table.
    EXPECT_EQ(std::size(table), std::size(kNetEngineTexts));
    for (const Golden& g : table) {
        // The stored id is checked first; the next line folds the text again at run time and must
        // come to the same value.
        EXPECT_EQ(g.text.id, g.id) << g.text.text;
        EXPECT_EQ(qvStoreCRC16Str(g.text.text), g.id) << g.text.text;  // the run-time fold agrees
    }
    EXPECT_STREQ(kTextECallActionAck.name, "CRC_E_CALLACTION_ACK");
    EXPECT_STREQ(kTextRSendBlob.name, "");  // not registered
}

TEST(NetTexts, EveryCharacterCounts) {
    struct Case {
        const char* text;
        uint16_t id;
    };
    // The second and third texts share the id 0x0E9C although they differ, so an id alone does not
    // tell which text it came from. The empty text folds to 0.
    const Case cases[] = {
        {"abc", 0x74E6},
        {"News::e_notifynews()", 0x0E9C},
        {"Ranking::r_read_stats_global_around(byte,int,int,filters)", 0x0E9C},
        {"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qvStoreCRC16Str(c.text), c.id) << c.text;
        EXPECT_EQ(qvStoreCRC16Text(c.text), c.id) << c.text;
    }
    const std::string base = "qvNetServiceHandlerAction::e_callaction_ack(uint)";
    const uint16_t id = qvStoreCRC16Str(base.c_str());
    // A trailing blank, a tab or a version suffix must change the id, so nothing may trim or
    // normalise a text before the fold. With 16 bits this can be shown for chosen variants, not
    // for every possible one.
    for (const std::string& variant : {base + " ", base + "\t", base + "v5", base + "V1"}) {
        EXPECT_NE(qvStoreCRC16Str(variant.c_str()), id) << variant;
    }
    EXPECT_NE(kTextRSetDataset.id, kTextRSetDatasetAck.id);
}

TEST_F(NetWireTest, HostNamesResolveToHostOrder) {
    struct Case {
        const char* host;
        uint32_t ip;
    };
    const Case cases[] = {
        {"127.0.0.1", 0x7F000001u},
        {"10.1.2.3", 0x0A010203u},
        {"255.255.255.255", kNetUnresolved},  // the same value as a failure
        {"no-such-host.invalid", kNetUnresolved},
        {"", kNetUnresolved},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResolveHostName(c.host), c.ip) << c.host;
    }
    // A name goes through the system's resolver: the answer is the system's own IPv4 one in host order, or
    // the failure value where the system knows no such name (a bare root has no hosts file).
    uint32_t expected = kNetUnresolved;
    addrinfo hints{};
    // Restricting the answer to IPv4 is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo("localhost", nullptr, &hints, &found) == 0 && found != nullptr) {
        expected = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
        freeaddrinfo(found);
    }
    EXPECT_EQ(ResolveHostName("localhost"), expected);
    EXPECT_EQ(ResolveHostName(nullptr), kNetUnresolved);
}

TEST_F(NetWireTest, SendAllOfNothingIsDoneAtOnce) {
    LogCollector collector;
    const QVSOCKET socket = ConnectTCP("127.0.0.1", collector.port);
    ASSERT_NE(socket, QVSOCKET_ERROR);
    ASSERT_TRUE(collector.Accept());
    // Success is 0 and not a byte count, so an empty send with a null pointer looks the same as
    // the three bytes sent next.
    EXPECT_EQ(SendAll(socket, nullptr, 0), 0);
    EXPECT_EQ(SendAll(socket, "abc", 3), 0);
    EXPECT_EQ(collector.Read(3), "abc");
    EXPECT_EQ(PollWritable(socket), 2);
    // A negative length is refused with -1, and the connection is then closed here because the
    // test owns this socket.
    EXPECT_EQ(SendAll(socket, "abc", -1), -1);
    NetTcpClose(socket);
    EXPECT_EQ(PollWritable(QVSOCKET_ERROR), -1);
}

TEST_F(NetWireTest, AHookTakesTheLineAndTheSocketIsLeftAlone) {
    LogCollector collector;
    ASSERT_TRUE(OpenLogSocket("127.0.0.1", collector.port));
    ASSERT_TRUE(collector.Accept());
    SetLogHook([](const char* text) { g_hookLines.emplace_back(text); });
    // False means that nothing went out on the socket, although the hook did get the formatted
    // line.
    EXPECT_FALSE(NetLogPrintf("to the hook %d", 1));
    EXPECT_EQ(g_hookLines, std::vector<std::string>{"to the hook 1"});
    SetLogHook(nullptr);
    EXPECT_TRUE(NetLogPrintf("line %d", 2));
    EXPECT_TRUE(NetLogPrintf("%s", "three"));
    // Only the socket's own lines, each ending with a zero byte.
    EXPECT_EQ(collector.Read(13), std::string("line 2\0three\0", 13));
}

TEST_F(NetWireTest, LongLinesAreCutTo1023Characters) {
    LogCollector collector;
    ASSERT_TRUE(OpenLogSocket("127.0.0.1", collector.port));
    ASSERT_TRUE(collector.Accept());
    const std::string longText(3000, 'q');
    EXPECT_TRUE(NetLogPrintf("%s", longText.c_str()));
    // The 3000 characters shrink to 1023, and the closing zero byte brings the message to 1024.
    EXPECT_EQ(collector.Read(1024), std::string(1023, 'q') + std::string(1, '\0'));
}

TEST_F(NetWireTest, WithNeitherHookNorSocketNothingGoesOut) {
    // SetUp has already closed the log socket and removed the hook, so the test starts from the
    // state it needs.
    EXPECT_FALSE(NetLogSocketOpen());
    EXPECT_FALSE(NetLogPrintf("nowhere %d", 1));
    EXPECT_TRUE(g_hookLines.empty());
}

TEST_F(NetWireTest, ACollectorThatStopsReadingNeverHoldsTheFrame) {
    LogCollector collector;
    ASSERT_TRUE(OpenLogSocket("127.0.0.1", collector.port));
    ASSERT_TRUE(collector.Accept());
    const std::string line(1000, 'x');
    int dropped = 0;
    // Far more than the socket buffers hold: once they are full, lines drop instead of waiting.
    for (int i = 0; i < 20000 && dropped == 0; ++i) {
        dropped += NetLogPrintf("%s", line.c_str()) ? 0 : 1;
    }
    EXPECT_GT(dropped, 0);
    EXPECT_TRUE(NetLogSocketOpen());  // a full socket is not a failed one
}

TEST_F(NetWireTest, AClosedPortFailsTheConnect) {
    LogCollector collector;
    // Taken from a listener that was just open, so the number was free a moment ago and is
    // unlikely to be in use once the listener closes.
    const uint16_t port = collector.port;
    NetTcpClose(collector.listener);  // nobody listens there any more
    // Keeps the collector's destructor from closing the same handle again.
    collector.listener = kNetNoSocket;
    EXPECT_FALSE(OpenLogSocket("127.0.0.1", port));
    EXPECT_FALSE(NetLogSocketOpen());
    EXPECT_FALSE(OpenLogSocket("no-such-host.invalid", port));
    EXPECT_EQ(ConnectTCP("127.0.0.1", port), QVSOCKET_ERROR);
}

TEST_F(NetWireTest, UdpSocketsOnTheLoopbackRouter) {
    NetTestClock clock;
    const QVSOCKET server = ListenUDPPort(9000);
    ASSERT_NE(server, QVSOCKET_ERROR);
    EXPECT_EQ(ListenUDPPort(9000), QVSOCKET_ERROR);  // taken
    const QVSOCKET client = OpenUDPSocket();
    ASSERT_NE(client, QVSOCKET_ERROR);
    EXPECT_EQ(GetSocketPort(client), 0);  // bound at its first send
    // Both time arguments are 0, so this polls and returns at once.
    EXPECT_FALSE(WaitReadable(server, 0, 0));
    EXPECT_EQ(SendTo(client, kNetLoopback, 9000, "ping", 4), 4);
    EXPECT_NE(GetSocketPort(client), 0);
    ASSERT_TRUE(WaitReadable(server, 0, 0));
    char buffer[1400];
    uint32_t ip = 0;
    uint16_t port = 0;
    // Starts as true so that the check for false proves that ReceiveFrom wrote it.
    bool truncated = true;
    EXPECT_EQ(ReceiveFrom(server, &ip, &port, buffer, sizeof buffer, &truncated), 4);
    EXPECT_FALSE(truncated);
    EXPECT_EQ(ip, kNetLoopback);
    // The receiver sees the port that the client was given at its first send, so it could answer
    // to it.
    EXPECT_EQ(port, GetSocketPort(client));
    EXPECT_EQ(memcmp(buffer, "ping", 4), 0);

    // One byte over the buffer: dropped whole, never handed on cut.
    std::vector<char> big(1401, 'b');
    // The sender still gets the full count, as the size limit lies in the receiver's buffer of
    // 1400 bytes.
    EXPECT_EQ(SendTo(client, kNetLoopback, 9000, big.data(), 1401), 1401);
    EXPECT_EQ(ReceiveFrom(server, &ip, &port, buffer, sizeof buffer, &truncated), -1);
    EXPECT_TRUE(truncated);
    // The oversized datagram was consumed by the failed receive and does not block the queue.
    EXPECT_FALSE(WaitReadable(server, 0, 0));
    EXPECT_EQ(EnableBroadcast(client), 1);
    CloseUDPSocket(client);
    CloseUDPSocket(server);
}

TEST_F(NetWireTest, LinksLoseDuplicateDelayAndReorder) {
    NetTestClock clock;
    NetLoopbackLink link;
    link.lossPercent = 10;
    link.duplicatePercent = 10;
    link.minDelayMs = 0;
    link.maxDelayMs = 200;
    // Sets the lossy link for every route and seeds the random choices, so that a run can be
    // repeated. The call below then replaces one direction.
    NetLoopbackReset(1234, link);
    const QVSOCKET a = ListenUDPPort(7001);
    const QVSOCKET b = ListenUDPPort(7002);
    NetLoopbackLink clean;
    // The sender's port comes first: only traffic from 7002 to 7001 becomes clean, while 7001 to
    // 7002 keeps the loss and the delay.
    NetLoopbackSetLink(7002, 7001, clean);
    // The clock stands still while everything is sent, so any change of order comes from the
    // delays alone.
    for (uint32_t i = 0; i < 1000; ++i) {
        uint8_t bytes[4] = {static_cast<uint8_t>(i >> 24), static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8),
                            static_cast<uint8_t>(i)};
        ASSERT_EQ(SendTo(a, kNetLoopback, 7002, bytes, 4), 4);
        ASSERT_EQ(SendTo(b, kNetLoopback, 7001, bytes, 4), 4);
    }
    std::vector<uint32_t> got;
    // Reads at 0 to 200 ms inclusive, so a datagram with the longest delay is still collected in
    // the last pass.
    for (int step = 0; step <= 200; ++step) {
        while (WaitReadable(b, 0, 0)) {
            uint8_t bytes[1400];
            uint32_t ip = 0;
            uint16_t port = 0;
            ASSERT_EQ(ReceiveFrom(b, &ip, &port, bytes, sizeof bytes, nullptr), 4);
            // The top byte is widened first because shifting a promoted int by 24 could overflow
            // its sign bit. The other shifts stay within an int.
            got.push_back(static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3]);
        }
        clock.Advance(1);
    }
    const NetLoopbackCounters counters = NetLoopbackGetCounters();
    // Counts both directions, whereas loss and duplication come from the lossy one alone. With 100
    // lost and 90 duplicated, b would therefore receive 990 datagrams.
    EXPECT_EQ(counters.sent, 2000u);
    EXPECT_GT(counters.lost, 50u);
    // Ten percent of 1000 is about 100, and the wide bounds leave room for another random
    // sequence.
    EXPECT_LT(counters.lost, 150u);
    EXPECT_GT(counters.duplicated, 50u);
    EXPECT_EQ(got.size(), 1000u - counters.lost + counters.duplicated);
    int reordered = 0;
    for (size_t i = 1; i < got.size(); ++i) {
        // Counts steps backwards between neighbours. A duplicate that arrives right after its twin
        // is equal and does not count.
        reordered += got[i] < got[i - 1] ? 1 : 0;
    }
    EXPECT_GT(reordered, 100);
    // The clean way back delivers everything at once, in order.
    for (uint32_t i = 0; i < 1000; ++i) {
        uint8_t bytes[1400];
        uint32_t ip = 0;
        uint16_t port = 0;
        ASSERT_EQ(ReceiveFrom(a, &ip, &port, bytes, sizeof bytes, nullptr), 4);
        // Compares the low byte, so the expected value wraps from 255 to 0 every 256 datagrams.
        ASSERT_EQ(bytes[3], static_cast<uint8_t>(i));
    }
    CloseUDPSocket(a);
    CloseUDPSocket(b);
}

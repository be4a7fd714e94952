// Sizing and Init, the connection (one console at a time, back to listening), framing both ways,
// handlers, hostile lengths and pool exhaustion.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "ConsoleFixture.h"

namespace {

// Our block: arena header, tags, callbacks, blocks (payload + packet header, 8-aligned), usage
// map, two queues of packet pointers; every piece 8-aligned.
size_t Formula(size_t payload, size_t count, size_t handlers) {
    auto a8 = [](size_t n) { return (n + 7) / 8 * 8; };
    return a8(sizeof(qvMemArena)) + a8(4 * handlers) + a8(8 * handlers) + count * a8(payload + 32) + a8(count) +
           2 * a8(8 * count);
}

std::vector<qvConsolePacket*> g_seen;
std::vector<std::string> g_payloads;

void Keep(qvConsolePacket* packet) {
    g_seen.push_back(packet);
    g_payloads.emplace_back(reinterpret_cast<const char*>(packet->Payload()), packet->PayloadSize());
}

void Consume(qvConsolePacket* packet) {
    Keep(packet);
    qvConsoleRelease(packet);
}

}  // namespace

TEST_F(ConsoleTest, NeededMemoryFollowsTheRecordLayout) {
    EXPECT_EQ(sizeof(qvConsolePacket), 32u);
    EXPECT_EQ(g_qvConsole.NeededMemory(), 287456u);  // the defaults
    struct Case { int32_t payload, count, handlers; };
    for (const Case& c : {Case{512, 512, 16}, Case{1, 1, 0}, Case{100, 3, 5}, Case{513, 7, 1}}) {
        g_qvConsole.GetSettings().packetPayload = c.payload;
        g_qvConsole.GetSettings().packetCount = c.count;
        g_qvConsole.GetSettings().handlerCapacity = c.handlers;
        EXPECT_EQ(g_qvConsole.NeededMemory(), Formula(c.payload, c.count, c.handlers)) << c.payload << " " << c.count;
    }
    for (const Case& bad : {Case{0, 512, 16}, Case{512, 0, 16}, Case{512, 512, -1}, Case{0x7FFFFFFF, 0x7FFFFFFF, 0}}) {
        g_qvConsole.GetSettings().packetPayload = bad.payload;
        g_qvConsole.GetSettings().packetCount = bad.count;
        g_qvConsole.GetSettings().handlerCapacity = bad.handlers;
        EXPECT_EQ(g_qvConsole.NeededMemory(), 0u);
    }
}

TEST_F(ConsoleTest, InitNeedsTheWholeBlock) {
    qvConsoleSettings& s = g_qvConsole.GetSettings();
    s.port = port;
    s.listenWaitMs = 0;
    const size_t needed = g_qvConsole.NeededMemory();
    block.assign(needed / 8 + 1, 0);
    s.arenaBase = nullptr;
    s.arenaSize = needed;
    EXPECT_EQ(g_qvConsole.Initialise(), 1);
    s.arenaBase = reinterpret_cast<uint8_t*>(block.data());
    s.arenaSize = needed - 1;
    EXPECT_EQ(g_qvConsole.Initialise(), 1);
    EXPECT_TRUE(capture.channel.Contains("needed"));
    EXPECT_FALSE(g_qvConsole.initialised);
    EXPECT_EQ(g_qvConsole.Send(qvConsoleTag("ping"), "x", 1), QV_CONSOLE_NOT_CONNECTED);

    s.arenaSize = needed;
    EXPECT_EQ(g_qvConsole.Initialise(), 0);
    EXPECT_EQ(g_qvConsole.Initialise(), 0);  // already initialised
    EXPECT_EQ(g_qvConsole.connection.state, QV_CONSOLE_LISTENING);
    EXPECT_FALSE(g_qvConsole.IsConnected());
    // The carving ends exactly at the end of the block.
    EXPECT_EQ(g_qvConsole.arena->used + 32, needed);
}

TEST_F(ConsoleTest, FramesGoBothWaysAndReachTheHandlersOfTheirTag) {
    ASSERT_TRUE(Start());
    g_seen.clear();
    g_payloads.clear();
    ASSERT_TRUE(g_qvConsole.RegisterHandler(qvConsoleTag("ping"), Consume));
    ASSERT_TRUE(g_qvConsole.RegisterHandler(qvConsoleTag("pong"), Consume));
    ASSERT_TRUE(g_qvConsole.RegisterHandler(qvConsoleTag("ping"), Keep));
    TestConsole console;
    ASSERT_TRUE(Attach(console));

    ASSERT_TRUE(console.Put(Frame("ping", "hello")));
    ASSERT_TRUE(PumpUntil([] { return !g_seen.empty(); }));
    ASSERT_EQ(g_payloads, (std::vector<std::string>{"hello", "hello"}));  // both "ping" handlers, in order
    qvConsolePacket* packet = g_seen[1];
    EXPECT_EQ(packet->Length(), 13u);
    EXPECT_EQ(packet->Tag(), qvConsoleTag("ping"));
    EXPECT_EQ(packet->refCount, 2);  // the library's and the one Keep holds
    g_qvConsole.Update();
    EXPECT_EQ(packet->refCount, 1);
    EXPECT_EQ(UsedBlocks(), 1);
    qvConsoleRelease(packet);
    EXPECT_EQ(UsedBlocks(), 0);

    // The game's message: length 13, the tag, the bytes.
    ASSERT_EQ(g_qvConsole.Send(qvConsoleTag("pong"), "world", 5), QV_CONSOLE_SENT);
    const std::vector<uint8_t> expected = {13, 0, 0, 0, 'p', 'o', 'n', 'g', 'w', 'o', 'r', 'l', 'd'};
    EXPECT_EQ(console.Read(13), expected);
    EXPECT_EQ(g_qvConsole.Send(qvConsoleTag("pong"), nullptr, 5), QV_CONSOLE_NO_DATA);

    // An empty payload and a payload of two blocks, the length prefix split over two segments.
    g_payloads.clear();
    std::vector<uint8_t> empty = Frame("pong", "");
    std::string big(992, 'b');
    big[991] = 'e';
    std::vector<uint8_t> two = Frame("ping", big);
    ASSERT_TRUE(console.Put(empty));
    ASSERT_TRUE(console.Put({two.begin(), two.begin() + 2}));
    ASSERT_TRUE(PumpUntil([this] { return capture.channel.Contains("Receiving the size_len in multiple parts..."); }));
    EXPECT_EQ(g_payloads.size(), 1u);
    ASSERT_TRUE(console.Put({two.begin() + 2, two.end()}));
    ASSERT_TRUE(PumpUntil([] { return g_payloads.size() == 3; }));
    EXPECT_EQ(g_payloads[0], "");
    EXPECT_EQ(g_payloads[1], big);
    EXPECT_EQ(UsedBlocks(), 2);
    qvConsoleRelease(g_seen.back());
    g_qvConsole.Update();
    EXPECT_EQ(UsedBlocks(), 0);
}

TEST_F(ConsoleTest, HandlerTableIsBounded) {
    ASSERT_TRUE(Start(512, 4, 2));
    EXPECT_TRUE(g_qvConsole.RegisterHandler(qvConsoleTag("aaaa"), Consume));
    EXPECT_TRUE(g_qvConsole.RegisterHandler(qvConsoleTag("bbbb"), Consume));
    EXPECT_FALSE(g_qvConsole.RegisterHandler(qvConsoleTag("cccc"), Consume));
    EXPECT_TRUE(capture.channel.Contains("handler capacity=2"));
    EXPECT_EQ(g_qvConsole.handlerCount, 2);
}

TEST_F(ConsoleTest, OneConsoleAtATimeAndListeningAgainAfterItLeaves) {
    ASSERT_TRUE(Start());
    TestConsole first;
    ASSERT_TRUE(Attach(first));
    EXPECT_EQ(g_qvConsole.connection.listener, kNetNoSocket);
    TestConsole second;
    EXPECT_FALSE(second.Connect(port));  // nobody listens while a console is connected
    g_qvConsole.Update();
    EXPECT_TRUE(g_qvConsole.IsConnected());

    first.Close();
    ASSERT_TRUE(PumpUntil([] { return !g_qvConsole.IsConnected(); }));
    EXPECT_EQ(g_qvConsole.Send(qvConsoleTag("pong"), "x", 1), QV_CONSOLE_NOT_CONNECTED);
    TestConsole third;
    ASSERT_TRUE(Attach(third));
    ASSERT_EQ(g_qvConsole.Send(qvConsoleTag("pong"), "x", 1), QV_CONSOLE_SENT);
    EXPECT_EQ(third.Read(9).size(), 9u);
}

TEST_F(ConsoleTest, HostileLengthDropsTheConsoleWithoutOverrun) {
    const uint32_t poolBytes = 4 * 544 - 32;  // the largest message four blocks hold
    for (uint32_t length : {0u, 7u, poolBytes + 1, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        ASSERT_TRUE(Start(512, 4, 2));
        TestConsole console;
        ASSERT_TRUE(Attach(console));
        capture.channel.Clear();
        std::vector<uint8_t> bytes = LE32(length);
        bytes.insert(bytes.end(), 64, 'x');
        ASSERT_TRUE(console.Put(bytes));
        ASSERT_TRUE(PumpUntil([] { return !g_qvConsole.IsConnected(); }));
        EXPECT_TRUE(capture.channel.Contains("refused"));
        EXPECT_TRUE(console.SeesClose());
        EXPECT_EQ(UsedBlocks(), 0);
        // Listening again: a new console is taken.
        TestConsole next;
        EXPECT_TRUE(Attach(next));
        g_qvConsole.Term();
    }
}

TEST_F(ConsoleTest, SendsTakeTheBlocksTheyNeedUntilThePoolRunsOut) {
    ASSERT_TRUE(Start(512, 4, 2));
    TestConsole console;
    ASSERT_TRUE(Attach(console));
    const std::string bytes(1000, 'z');
    struct Case { uint32_t payload; int blocks; };
    for (const Case& c : {Case{488, 1}, Case{504, 1}, Case{505, 2}, Case{512, 2}, Case{992, 2}}) {
        ASSERT_EQ(g_qvConsole.Send(qvConsoleTag("data"), bytes.data(), c.payload), QV_CONSOLE_SENT);
        EXPECT_EQ(UsedBlocks(), c.blocks) << c.payload;
        EXPECT_EQ(console.Read(c.payload + 8).size(), c.payload + 8);
        EXPECT_EQ(UsedBlocks(), 0);
    }
    // Nothing flushed: four one-block messages fill the pool, the fifth finds no block.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g_qvConsole.Send(qvConsoleTag("data"), bytes.data(), 100), QV_CONSOLE_SENT);
    }
    EXPECT_EQ(g_qvConsole.Send(qvConsoleTag("data"), bytes.data(), 100), QV_CONSOLE_NO_BLOCKS);
    EXPECT_EQ(g_qvConsole.Send(qvConsoleTag("data"), bytes.data(), 4 * 512), QV_CONSOLE_NO_BLOCKS);
    EXPECT_EQ(g_qvConsole.Send(qvConsoleTag("data"), bytes.data(), 0xFFFFFFF8u), QV_CONSOLE_NO_BLOCKS);
    EXPECT_EQ(console.Read(4 * 108).size(), 4u * 108);
    EXPECT_EQ(UsedBlocks(), 0);

    // A message from the console that cannot get its blocks drops the connection.
    ASSERT_EQ(g_qvConsole.Send(qvConsoleTag("data"), bytes.data(), 600), QV_CONSOLE_SENT);  // unflushed: 2 blocks
    ASSERT_EQ(g_qvConsole.Send(qvConsoleTag("data"), bytes.data(), 100), QV_CONSOLE_SENT);  // and 1
    ASSERT_TRUE(console.Put(Frame("ping", std::string(900, 'p'))));
    ASSERT_TRUE(PumpUntil([] { return !g_qvConsole.IsConnected(); }));
    EXPECT_EQ(UsedBlocks(), 0);
}

// A message larger than the socket buffers goes out over several Updates; no byte is sent twice.
TEST_F(ConsoleTest, ALargeMessageResumesWhereItStopped) {
    ASSERT_TRUE(Start(262144, 64, 1));  // 16 MB: more than loopback buffers hold
    TestConsole console;
    ASSERT_TRUE(Attach(console));
    std::string payload(15 * 1024 * 1024, '\0');
    for (size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<char>(i * 7 + i / 251);
    }
    ASSERT_EQ(g_qvConsole.Send(qvConsoleTag("big!"), payload.data(), static_cast<uint32_t>(payload.size())),
              QV_CONSOLE_SENT);
    for (int i = 0; i < 5; ++i) {
        g_qvConsole.Update();  // the console reads nothing yet: the send stops part way
    }
    if (!g_qvConsole.connection.sending) {
        GTEST_SKIP() << "the loopback buffers took the whole message at once";
    }
    EXPECT_GT(g_qvConsole.connection.sent, 0u);
    const std::vector<uint8_t> bytes = console.Read(payload.size() + 8);
    ASSERT_EQ(bytes.size(), payload.size() + 8);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8), 
              (std::vector<uint8_t>{8, 0, 0xF0, 0, 'b', 'i', 'g', '!'}));
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), bytes.begin() + 8,
                           [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
    EXPECT_EQ(UsedBlocks(), 0);
}

// The listen wait after Init: the start goes on at once, a console that knocks within the window is
// taken without an Update and gets what was sent since Init; a window that ends without a console lets
// go of what it held; Term ends a long window at once.
class ListenWindowTest : public ConsoleTest {
protected:
    void StartWaiting(int32_t waitMs) {
        qvConsoleSettings& s = g_qvConsole.GetSettings();
        s.port = port;
        s.listenWaitMs = waitMs;
        block.assign(g_qvConsole.NeededMemory() / 8 + 1, 0);
        s.arenaBase = reinterpret_cast<uint8_t*>(block.data());
        s.arenaSize = g_qvConsole.NeededMemory();
        const uint32_t started = qvSysTickCount();
        ASSERT_EQ(g_qvConsole.Initialise(), 0);
        initTookMs = qvSysTickCount() - started;
    }
    // Waits without updating the library: only the window's own thread can take the console.
    static bool WaitUntil(bool (*done)()) {
        for (int tries = 0; tries < kPumpTries; ++tries) {
            if (done()) {
                return true;
            }
            qvSysSleep(kPumpStepMs);
        }
        return false;
    }

    static constexpr int32_t kLongWaitMs = 20000;
    // Long enough for the next line to send within it on a loaded machine, well within a WaitUntil.
    static constexpr int32_t kShortWaitMs = 300;
    uint32_t initTookMs = 0;
};

TEST_F(ListenWindowTest, AConsoleKnockingWithinTheWaitIsTakenAndGetsWhatWasSentSinceInit) {
    StartWaiting(kLongWaitMs);
    EXPECT_LT(initTookMs, static_cast<uint32_t>(kLongWaitMs)) << "the start does not sit out the wait";
    EXPECT_FALSE(g_qvConsole.IsConnected());
    EXPECT_EQ(g_qvConsole.Send(qvConsoleTag("boot"), "early", 5), QV_CONSOLE_SENT) << "held for the console";

    TestConsole console;
    ASSERT_TRUE(console.Connect(port));
    ASSERT_TRUE(WaitUntil([] { return g_qvConsole.IsConnected(); })) << "taken by the window, with no Update";
    EXPECT_EQ(g_qvConsole.Send(qvConsoleTag("late"), "after", 5), QV_CONSOLE_SENT);
    std::vector<uint8_t> expected = Frame("boot", "early");
    const std::vector<uint8_t> late = Frame("late", "after");
    expected.insert(expected.end(), late.begin(), late.end());
    EXPECT_EQ(console.Read(expected.size()), expected);
}

TEST_F(ListenWindowTest, AWaitThatEndsWithoutAConsoleLetsGoOfWhatItHeld) {
    StartWaiting(kShortWaitMs);
    EXPECT_EQ(g_qvConsole.Send(qvConsoleTag("boot"), "early", 5), QV_CONSOLE_SENT);
    ASSERT_TRUE(WaitUntil([] { return g_qvConsole.Send(qvConsoleTag("ping"), "x", 1) == QV_CONSOLE_NOT_CONNECTED; }));
    EXPECT_EQ(UsedBlocks(), 0) << "the held message went back to the pool";
    EXPECT_EQ(g_qvConsole.connection.state, QV_CONSOLE_LISTENING);

    // A console that comes later is taken by an Update and gets only what is sent from then on.
    TestConsole console;
    ASSERT_TRUE(Attach(console));
    EXPECT_EQ(g_qvConsole.Send(qvConsoleTag("late"), "after", 5), QV_CONSOLE_SENT);
    const std::vector<uint8_t> expected = Frame("late", "after");
    EXPECT_EQ(console.Read(expected.size()), expected);
}

TEST_F(ListenWindowTest, TermEndsTheWaitAndANewInitWaitsAgain) {
    for (int run = 0; run < 2; ++run) {
        StartWaiting(kLongWaitMs);
        EXPECT_EQ(g_qvConsole.Send(qvConsoleTag("boot"), "early", 5), QV_CONSOLE_SENT) << run;
        const uint32_t started = qvSysTickCount();
        g_qvConsole.Term();
        EXPECT_LT(qvSysTickCount() - started, static_cast<uint32_t>(kLongWaitMs)) << run;
        EXPECT_EQ(g_qvConsole.Send(qvConsoleTag("ping"), "x", 1), QV_CONSOLE_NOT_CONNECTED) << run;
    }
}

namespace {

// An IPv4 address of this machine other than loopback; 0 when it has none.
uint32_t NonLoopbackAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return 0;
    }
    uint32_t found = 0;
    for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET && (entry->ifa_flags & IFF_UP)) {
            const uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
            if ((address >> 24) != 127) {
                found = address;
            }
        }
    }
    freeifaddrs(list);
    return found;
}

}  // namespace

// Nobody can reach the console from another machine: only loopback connects, unless the host opens it.
TEST_F(ConsoleTest, ListensOnTheLoopbackAddressUnlessTheHostOpensItWider) {
    const uint32_t outside = NonLoopbackAddress();
    if (outside == 0) {
        GTEST_SKIP() << "this machine has no address but loopback";
    }
    ASSERT_TRUE(Start());
    TestConsole remote;
    EXPECT_FALSE(remote.Connect(port, outside));
    TestConsole local;
    EXPECT_TRUE(Attach(local));
    local.Close();
    g_qvConsole.Term();

    ASSERT_TRUE(Start(512, 512, 16, kNetAnyAddress));
    TestConsole opened;
    EXPECT_TRUE(PumpUntil([] { return g_qvConsole.connection.state == QV_CONSOLE_LISTENING; }));
    EXPECT_TRUE(opened.Connect(port, outside));
    EXPECT_TRUE(PumpUntil([] { return g_qvConsole.IsConnected(); }));
}

// A port another program holds: Init still succeeds, one warning names the address and the reason,
// the retries stay quiet, and the console comes once the port is free.
TEST_F(ConsoleTest, APortInUseIsOneWarningAndTheGameGoesOnWithoutAConsole) {
    const NetSocket holder = NetTcpOpen();
    ASSERT_NE(holder, kNetNoSocket);
    ASSERT_TRUE(NetTcpListen(holder, kNetLoopback, port, 1));
    ASSERT_TRUE(Start());
    for (int i = 0; i < 5; ++i) {
        g_qvConsole.Update();
    }
    EXPECT_NE(g_qvConsole.connection.listenError, 0);
    EXPECT_EQ(g_qvConsole.connection.state, QV_CONSOLE_IDLE);
    EXPECT_EQ(capture.channel.CountAtLevel(QV_LOG_WARNING), 1);
    EXPECT_TRUE(capture.channel.Contains("cannot listen on 127.0.0.1:" + std::to_string(port)));
    EXPECT_TRUE(capture.channel.Contains("in use")) << "the system's reason";

    NetTcpClose(holder);
    EXPECT_TRUE(PumpUntil([] { return g_qvConsole.connection.state == QV_CONSOLE_LISTENING; }));
    EXPECT_EQ(g_qvConsole.connection.listenError, 0);
    EXPECT_EQ(capture.channel.CountAtLevel(QV_LOG_WARNING), 1);
}

// The port held by another program: the library tries again once a period, not every Update.
TEST_F(ConsoleTest, ATakenPortIsTriedAgainOncePerRetryPeriod) {
    const NetSocket holder = NetTcpOpen();
    ASSERT_NE(holder, kNetNoSocket);
    ASSERT_TRUE(NetTcpListen(holder, kNetLoopback, port, 1));

    // A long period: many frames, no second try, not even once the port is free.
    retryMs = 60'000;
    ASSERT_TRUE(Start());
    for (int i = 0; i < 50; ++i) {
        g_qvConsole.Update();
    }
    EXPECT_EQ(capture.channel.CountAtLevel(QV_LOG_DEBUG), 0) << "no retry inside the period";
    EXPECT_EQ(capture.channel.CountAtLevel(QV_LOG_WARNING), 1);
    NetTcpClose(holder);
    for (int i = 0; i < 50; ++i) {
        g_qvConsole.Update();
    }
    EXPECT_EQ(g_qvConsole.connection.state, QV_CONSOLE_IDLE);
    EXPECT_EQ(g_qvConsole.connection.listener, kNetNoSocket);
    g_qvConsole.Term();

    // A short period: the tries over a stretch of frames follow the clock, not the frame count.
    const NetSocket again = NetTcpOpen();
    ASSERT_NE(again, kNetNoSocket);
    ASSERT_TRUE(NetTcpListen(again, kNetLoopback, port, 1));
    capture.channel.Clear();
    retryMs = 25;
    ASSERT_TRUE(Start());
    const int64_t begin = qvSysReadCounter();
    constexpr int kFrames = 150;
    for (int i = 0; i < kFrames; ++i) {
        g_qvConsole.Update();
        qvSysSleep(1);
    }
    const int64_t elapsedMs = (qvSysReadCounter() - begin) / 1'000'000;
    const int retries = capture.channel.CountAtLevel(QV_LOG_DEBUG);
    EXPECT_GE(retries, 1) << "tried again after the period";
    EXPECT_LE(retries, elapsedMs / retryMs + 1) << "over " << elapsedMs << " ms";
    EXPECT_LT(retries, kFrames / 2);
    NetTcpClose(again);
    EXPECT_TRUE(PumpUntil([] { return g_qvConsole.connection.state == QV_CONSOLE_LISTENING; }));
}

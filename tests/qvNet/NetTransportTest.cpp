// Addresses, the UDP transport and its handler walk, on the loopback router.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "NetTestClock.h"
#include "net/NetUdp.h"
#include "qvNet/qvNetClient.h"
#include "qvNet/qvNetService.h"
#include "qvNet/qvNetServiceHandler.h"
#include "qvNet/qvNetTexts.h"
#include "qvStore/NetLog.h"
#include "qvStore/qvStore.h"

namespace nettransport {

// Records what it is offered and answers as told.
class RecordingHandler : public qvNetServiceHandler {
public:
    // An answer of -1 lets the message go on to the next handler, and 0 consumes it. In the
    // initialiser the outer name is the member and the inner one the parameter.
    explicit RecordingHandler(const char* name, int answer = -1) : qvNetServiceHandler(name), answer(answer) {}
    // The message is recorded before answering, so a handler that passes it on has still seen it.
    int OnRequest(qvStore& store, const qvNetClient& from) override {
        ids.push_back(store.id);
        senders.push_back(from.port);
        return answer;
    }
    int Refresh() override {
        ++refreshes;
        return 0;
    }
    int answer;
    int refreshes = 0;
    std::vector<uint16_t> ids;
    std::vector<uint16_t> senders;
};

class NetTransportTest : public ::testing::Test {
protected:
    // The protocol version is a global that every new address copies, so it is set before and
    // restored after each test, or one test's value would leak into the next.
    void SetUp() override {
        NetUdpSelectBackend(kNetUdpBackendLoopback);
        g_qvNetProtocolVersion = 1;
    }
    void TearDown() override {
        NetUdpSelectBackend(kNetUdpBackendPosix);
        g_qvNetProtocolVersion = 1;
    }
    // Each message is 6 bytes, 2 for the id and 4 for the number; the byte counts and rates below
    // rest on this. A failed assertion leaves only this helper, and the calling test goes on.
    static void SendMessage(qvNetServiceUDP& from, uint16_t port, uint16_t id) {
        qvStoreDatagram store;
        store.begin_write(id);
        store.push_uint(0xABCD);
        ASSERT_GT(from.Send(qvNetClient(kNetLoopback, port), store), 0);
    }
    NetTestClock clock;
};

}  // namespace nettransport

using nettransport::NetTransportTest;
using nettransport::RecordingHandler;

// The address 0xFFFFFFFF matches any other on either side, but the ports must still agree. Each
// pair is compared both ways, because the wildcard may stand on the left or the right.
TEST_F(NetTransportTest, AddressesEqualOnPortAndIpOrWildcard) {
    struct Case {
        uint32_t ipA;
        uint16_t portA;
        uint32_t ipB;
        uint16_t portB;
        bool equal;
    };
    const Case cases[] = {
        {0x7F000001u, 80, 0x7F000001u, 80, true},
        {0x7F000001u, 80, 0xFFFFFFFFu, 80, true},
        {0xFFFFFFFFu, 80, 0x0A000001u, 80, true},
        {0xFFFFFFFFu, 80, 0x0A000001u, 81, false},
        {0x7F000001u, 80, 0x7F000002u, 80, false},
        {0, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        qvNetClient a(c.ipA, c.portA);
        qvNetClient b(c.ipB, c.portB);
        b.protocol = 77;  // not compared
        b.extra[0] = 9;
        EXPECT_EQ(a.Equals(b), c.equal) << a.ToString() << " " << b.ToString();
        EXPECT_EQ(b.Equals(a), c.equal);
    }
    qvNetClient named("127.0.0.1", 8889);
    EXPECT_STREQ(named.ToString(), "127.0.0.1:8889");
    EXPECT_STREQ(named.IpToString(), "127.0.0.1");
    // The longest text an address can give, 21 characters.
    EXPECT_STREQ(qvNetClient(0xFFFFFFFFu, 65535).ToString(), "255.255.255.255:65535");
}

// The short form is 2 bytes each for id, port and protocol and 4 for the ip. The long form adds a
// 2-byte length and the 44 extra bytes: 10 + 2 + 44 = 56.
TEST_F(NetTransportTest, AddressObjectsAre10Or56Bytes) {
    g_qvNetProtocolVersion = 0x5F67;
    qvNetClient address(0x0A000102u, 8889);
    EXPECT_EQ(address.protocol, 0x5F67);  // copied when built
    address.extralength = 0;
    qvStore store;
    ASSERT_TRUE(address.Serialize(store));
    EXPECT_EQ(std::vector<uint8_t>(store.data, store.data + store.size),
              (std::vector<uint8_t>{0x20, 0xD3, 0x0A, 0x00, 0x01, 0x02, 0x22, 0xB9, 0x5F, 0x67}));

    // Read into an address whose extra data was set: without extra bytes in the image it stays.
    qvNetClient reader;
    memset(reader.extra, 0x33, sizeof reader.extra);
    reader.extralength = 7;
    // The store is read straight after being written, with no begin_read in between. The short
    // image says nothing about extra data, so the reader's 7 and its 0x33 bytes remain.
    ASSERT_TRUE(reader.Unserialize(store));
    EXPECT_EQ(reader.ip, 0x0A000102u);
    EXPECT_EQ(reader.port, 8889);
    EXPECT_EQ(reader.protocol, 0x5F67);
    EXPECT_EQ(reader.extralength, 7);
    EXPECT_EQ(reader.extra[43], 0x33);

    address.extralength = kNetClientExtraBytes;
    address.extra[0] = 0xE0;
    address.extra[43] = 0xE4;
    ASSERT_TRUE(address.Serialize(store));
    // Serialize begins the store anew; appending to the earlier image would have given 66.
    EXPECT_EQ(store.size, 56);
    ASSERT_TRUE(reader.Unserialize(store));
    EXPECT_EQ(reader.extralength, 44);
    EXPECT_EQ(reader.extra[0], 0xE0);
    EXPECT_EQ(reader.extra[43], 0xE4);
    EXPECT_FALSE(reader.UnserializeNoResult(store));
}

// Fields may only be stored once the whole image has proved readable. The row cut in the port
// holds a complete ip, and even that must not reach the address. In the third row 00 2C announces
// 44 bytes and one follows.
TEST_F(NetTransportTest, HostileAddressImagesChangeNothing) {
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
    };
    const Case cases[] = {
        {"another id", {0x20, 0xD4, 0x0A, 0x00, 0x01, 0x02, 0x22, 0xB9, 0x00, 0x01}},
        {"cut in the port", {0x20, 0xD3, 0x0A, 0x00, 0x01, 0x02, 0x22}},
        {"extra length past the end", {0x20, 0xD3, 0x0A, 0x00, 0x01, 0x02, 0x22, 0xB9, 0x00, 0x01, 0x00, 0x2C, 1}},
        {"only the id", {0x20, 0xD3}},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = c.image;
        qvStore store;
        // An empty vector need not have an address, so that row passes null and a length of 0
        // explicitly.
        store.set_external_buffer(image.empty() ? nullptr : image.data(), static_cast<int>(image.size()));
        qvNetClient reader(0x01020304u, 5);
        EXPECT_FALSE(reader.Unserialize(store)) << c.what;
        EXPECT_EQ(reader.ip, 0x01020304u) << c.what;
        EXPECT_EQ(reader.port, 5) << c.what;
    }
}

// Handlers are asked in the order they were attached, until one answers 0. The first message
// therefore stops at "takes"; once that handler is released, the second gets as far as "never".
TEST_F(NetTransportTest, AConsumedMessageIsNotOfferedOn) {
    qvNetServiceUDP server(9100);
    // Port 0 leaves the choice of port to the transport; GetLocalPort gives the real one once a
    // message has been sent.
    qvNetServiceUDP client(0);
    ASSERT_TRUE(server.Open());
    ASSERT_TRUE(client.Open());
    RecordingHandler passes("passes", -1);
    RecordingHandler takes("takes", 0);
    RecordingHandler never("never", 0);
    passes.UseService(&server);
    takes.UseService(&server);
    never.UseService(&server);
    passes.UseService(&server);  // attached twice: once in the list
    EXPECT_EQ(server.HandlerCount(), 3);

    SendMessage(client, 9100, 0x1234);
    server.Update(clock.Seconds());
    EXPECT_EQ(passes.ids, std::vector<uint16_t>{0x1234});
    EXPECT_EQ(takes.ids, std::vector<uint16_t>{0x1234});
    EXPECT_TRUE(never.ids.empty());
    EXPECT_EQ(passes.senders, std::vector<uint16_t>{client.GetLocalPort()});
    EXPECT_EQ(server.GetBytesReceived(), 6);

    takes.ReleaseService();
    EXPECT_EQ(server.HandlerCount(), 2);
    SendMessage(client, 9100, 0x4321);
    server.Update(clock.Seconds());
    EXPECT_EQ(never.ids, std::vector<uint16_t>{0x4321});
    EXPECT_EQ(takes.ids.size(), 1u);
}

// The filter acts before OnRequest: Bob's message leaves no trace in the handler, not even a
// recorded id.
TEST_F(NetTransportTest, AFilteredHandlerOnlyHearsItsPeer) {
    qvNetServiceUDP server(9101);
    qvNetServiceUDP alice(0);
    qvNetServiceUDP bob(0);
    ASSERT_TRUE(server.Open() && alice.Open() && bob.Open());
    SendMessage(alice, 9101, 1);  // binds alice's port
    // Takes message 1 off the socket while no handler is attached, so the filtered handler will
    // not find it later.
    server.Update(clock.Seconds());
    // With the wildcard ip the filter comes down to Alice's port.
    const qvNetClient aliceAddress(0xFFFFFFFFu, alice.GetLocalPort());
    RecordingHandler filtered("filtered", 0);
    filtered.SetFilter(&aliceAddress);
    filtered.UseService(&server);
    SendMessage(bob, 9101, 2);
    SendMessage(alice, 9101, 3);
    server.Update(clock.Seconds());
    EXPECT_EQ(filtered.ids, std::vector<uint16_t>{3});
    filtered.ReleaseService();
    EXPECT_FALSE(filtered.HasFilter());  // released: the filter is forgotten
}

// The rate is worked out only when more than a second has gone by since the last measurement, over
// the time really elapsed, and the byte count then starts again at 0.
TEST_F(NetTransportTest, UpdatesRefreshAndMeasureWithoutTraffic) {
    qvNetServiceUDP server(9102);
    qvNetServiceUDP client(0);
    ASSERT_TRUE(server.Open() && client.Open());
    RecordingHandler handler("refreshed");
    handler.UseService(&server);
    server.Update(clock.Seconds());
    EXPECT_EQ(handler.refreshes, 1);
    for (int i = 0; i < 10; ++i) {
        SendMessage(client, 9102, 7);  // 6 bytes each
    }
    clock.Advance(500);
    // Half a second in, the 60 bytes are counted but no rate exists yet. The next update closes
    // the interval at 1.5 s, giving 60 / 1.5 = 40 bytes per second.
    server.Update(clock.Seconds());
    EXPECT_EQ(server.GetBytesReceived(), 60);
    EXPECT_EQ(server.GetReceiveRate(), 0.0f);  // not a full second yet
    clock.Advance(1000);
    server.Update(clock.Seconds());
    EXPECT_EQ(server.GetBytesReceived(), 0);
    EXPECT_NEAR(server.GetReceiveRate(), 40.0f, 0.01f);  // 60 bytes over 1.5 s
    clock.Advance(1001);
    server.Update(clock.Seconds());
    // An interval without traffic brings the rate down to 0; the old figure does not linger.
    EXPECT_EQ(server.GetReceiveRate(), 0.0f);
    // One refresh for each of the four updates, with or without messages.
    EXPECT_EQ(handler.refreshes, 4);
    EXPECT_GT(client.GetSendRate(), -1.0f);
}

TEST_F(NetTransportTest, DatagramsOverOneStoreAreDroppedWhole) {
    qvNetServiceUDP server(9103);
    ASSERT_TRUE(server.Open());
    const QVSOCKET raw = OpenUDPSocket();
    // One byte more than a store holds. Every byte is 0x10, so the message that does fit is seen
    // with the id 0x1010.
    std::vector<uint8_t> big(1401, 0x10);
    // Sent through a bare socket, because the transport's own Send refuses this length, as the end
    // of the test shows.
    ASSERT_EQ(SendTo(raw, kNetLoopback, 9103, big.data(), 1401), 1401);
    ASSERT_EQ(SendTo(raw, kNetLoopback, 9103, big.data(), 1400), 1400);  // one full store still fits
    RecordingHandler handler("seen");
    handler.UseService(&server);
    server.Update(clock.Seconds());
    EXPECT_EQ(handler.ids, std::vector<uint16_t>{0x1010});
    EXPECT_EQ(server.GetDroppedDatagrams(), 1);
    // The dropped datagram is left out of the byte count too.
    EXPECT_EQ(server.GetBytesReceived(), 1400);
    CloseUDPSocket(raw);

    // A store longer than a datagram is never sent.
    qvStore owned;
    owned.begin_write(1);
    // 2 bytes of id, 2 of length and 1397 of data make 1401, one too many for a datagram.
    owned.push_buffer(big.data(), 1397);
    EXPECT_EQ(owned.size, 1401);
    EXPECT_EQ(server.Send(qvNetClient(kNetLoopback, 9103), owned), -1);
}

// A child has no transport of its own and finds one through its parent. It is not in the
// transport's list, so it is not offered messages directly.
TEST_F(NetTransportTest, HandlersReachTheirTransportThroughParents) {
    qvNetServiceUDP server(9104);
    ASSERT_TRUE(server.Open());
    RecordingHandler top("top");
    RecordingHandler child("child");
    RecordingHandler orphan("orphan");
    top.UseService(&server);
    child.SetParentHandler(&top);
    EXPECT_EQ(child.GetService(), &server);
    EXPECT_EQ(server.HandlerCount(), 1);  // a child is not in the list
    qvStoreSmall store;
    store.begin_write(5);
    EXPECT_EQ(orphan.ServiceSend(qvNetClient(kNetLoopback, 9104), store), -1);
    // The result is the number of bytes sent: this message consists of its id alone.
    EXPECT_EQ(child.ServiceSend(qvNetClient(kNetLoopback, 9104), store), 2);
    EXPECT_EQ(top.classid, kTextHandlerClass.id);
    EXPECT_EQ(server.NextRequestId(), 1u);
    EXPECT_EQ(server.NextRequestId(), 2u);
}

// The handlers stand in the order leaver, after, last. During its own call the leaver takes itself
// and its successor out of the list, so the walk must not rely on a next handler noted before the
// call.
TEST_F(NetTransportTest, AHandlerThatLeavesDuringTheWalkDoesNotBreakIt) {
    qvNetServiceUDP server(9105);
    qvNetServiceUDP client(0);
    ASSERT_TRUE(server.Open() && client.Open());
    RecordingHandler after("after");
    struct Leaver : RecordingHandler {
        Leaver(RecordingHandler* other) : RecordingHandler("leaver"), other(other) {}
        int OnRequest(qvStore& store, const qvNetClient& from) override {
            other->ReleaseService();  // the next in the walk leaves
            ReleaseService();
            // Answers -1, the default, so the message travels on even though this handler has
            // already left.
            return RecordingHandler::OnRequest(store, from);
        }
        RecordingHandler* other;
    } leaver(&after);
    RecordingHandler last("last");
    leaver.UseService(&server);
    after.UseService(&server);
    last.UseService(&server);
    SendMessage(client, 9105, 9);
    server.Update(clock.Seconds());
    EXPECT_EQ(leaver.ids.size(), 1u);
    // A handler released during the walk is not called any more, while "last" still receives the
    // same message.
    EXPECT_TRUE(after.ids.empty());
    EXPECT_EQ(last.ids, std::vector<uint16_t>{9});
    EXPECT_EQ(server.HandlerCount(), 1);
}

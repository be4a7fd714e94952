// The dataset handler's answering side and the network clock.

#include <gtest/gtest.h>

#include <vector>

#include "NetTestClock.h"
#include "net/NetUdp.h"
#include "qvNet/qvNetService.h"
#include "qvNet/qvNetServiceHandlerDataset.h"
#include "qvNet/qvNetTexts.h"

namespace netdataset {

constexpr uint16_t kClockPort = 9400;
constexpr uint16_t kPeerPort = 9401;

// One transport carries the clock handler under test, and `peer` is a bare socket that sends it
// hand-made messages and collects what comes back. Time moves only when a test advances `time`, so
// clock values can be worked out exactly.
class NetDatasetTest : public ::testing::Test {
protected:
    void SetUp() override {
        NetUdpSelectBackend(kNetUdpBackendLoopback);
        ASSERT_TRUE(transport.Open());
        peer = ListenUDPPort(kPeerPort);
        clockHandler.UseService(&transport);
    }
    void TearDown() override {
        clockHandler.ReleaseService();
        CloseUDPSocket(peer);
        NetUdpSelectBackend(kNetUdpBackendPosix);
    }
    // Sends the message from the peer and lets the transport dispatch it.
    void Deliver(const qvStore& message) {
        // A failed ASSERT leaves just this helper; the calling test goes on to its next line.
        ASSERT_GT(SendTo(peer, kNetLoopback, kClockPort, message.data, message.size), 0);
        transport.Update(time.Seconds());
    }
    // The replies the peer got.
    std::vector<std::vector<uint8_t>> Replies() {
        std::vector<std::vector<uint8_t>> got;
        uint8_t bytes[1400];
        uint32_t ip = 0;
        uint16_t port = 0;
        int n = 0;
        // Readiness is asked first, so ReceiveFrom is called only when something is waiting. The
        // loop drains the socket, which means the next call sees nothing but newer replies.
        while (WaitReadable(peer, 0, 0) && (n = ReceiveFrom(peer, &ip, &port, bytes, sizeof bytes, nullptr)) > 0) {
            got.emplace_back(bytes, bytes + n);
        }
        return got;
    }
    // Builds a push: message id, request id, the dataset as an object (layout id and one float),
    // then the optional byte that asks for an acknowledgement. A negative `trailing` leaves that
    // byte out. begin_write starts the message afresh, so one store can be reused for several
    // pushes.
    static void Push(qvStore& message, uint32_t requestid, float value, int trailing, uint16_t layout = kTextClockLayout.id) {
        qvStoreSmall image;
        image.begin_write(layout);
        image.push_float(value);
        message.begin_write(kTextRSetDataset.id);
        message.push_uint(requestid);
        message.push_object(image);
        if (trailing >= 0) {
            message.push_byte(static_cast<uint8_t>(trailing));
        }
    }

    NetTestClock time;
    // Declared before the handler, so it outlives it.
    qvNetServiceUDP transport{kClockPort};
    qvNetClock clockHandler{"Clock"};
    QVSOCKET peer = QVSOCKET_ERROR;
};

}  // namespace netdataset

using netdataset::kClockPort;
using netdataset::kPeerPort;
using netdataset::NetDatasetTest;

TEST_F(NetDatasetTest, PushesAreAcknowledgedOnlyWhenAsked) {
    struct Case {
        int trailing;  // -1: no trailing byte
        bool acknowledged;
    };
    // Raised before each push, so the cases use 71 to 74 and the two acknowledgements must carry
    // 73 and 74. An answer with a stale id would be noticed.
    uint32_t requestid = 70;
    // No byte and a byte of 0 both mean no acknowledgement; any other value, shown by 1 and 2,
    // asks for one.
    for (const Case c : {Case{-1, false}, Case{0, false}, Case{1, true}, Case{2, true}}) {
        qvStoreDatagram message;
        Push(message, ++requestid, 50.0f, c.trailing);
        Deliver(message);
        // The value is taken in every case; the trailing byte decides just about the reply.
        EXPECT_NEAR(clockHandler.GetTime(), 50.0f, 0.01f) << c.trailing;
        const auto replies = Replies();
        ASSERT_EQ(replies.size(), c.acknowledged ? 1u : 0u) << c.trailing;
        if (c.acknowledged) {
            qvStore ack;
            // `replies` is const, so the store gets a writable copy of the bytes.
            std::vector<uint8_t> bytes = replies[0];
            ack.set_external_buffer(bytes.data(), static_cast<int>(bytes.size()));
            ASSERT_EQ(ack.begin_read_id(kTextRSetDatasetAck.id), 0);
            EXPECT_EQ(ack.pop_uint(), requestid);  // the push's own request id
            // The acknowledgement holds nothing after the request id.
            EXPECT_FALSE(ack.can_read());
        }
    }
}

TEST_F(NetDatasetTest, TheClockRunsOnFromAPushedValue) {
    const float before = clockHandler.GetTime();
    EXPECT_NEAR(before, time.Seconds(), 0.01f);  // nothing taken yet: the system time itself
    qvStoreDatagram message;
    Push(message, 1, 100.0f, -1);
    Deliver(message);
    EXPECT_NEAR(clockHandler.GetTime(), 100.0f, 0.002f);
    // 2500 ms on top of the pushed 100 s gives 102.5 s: the handler keeps an offset to the system
    // time rather than the bare value.
    time.Advance(2500);
    EXPECT_NEAR(clockHandler.GetTime(), 102.5f, 0.002f);

    // Another layout leaves the clock and gets no acknowledgement.
    Push(message, 2, 7.0f, 1, kTextHandlerClass.id);
    // This push has its trailing byte set to 1, so the missing acknowledgement below comes from
    // the foreign layout and not from a push that asked for none.
    Deliver(message);
    EXPECT_NEAR(clockHandler.GetTime(), 102.5f, 0.002f);
    EXPECT_TRUE(Replies().empty());

    // A peer reads the clock.
    qvStoreSmall get;
    get.begin_write(kTextRGetDataset.id);
    get.push_uint(9);
    Deliver(get);
    const auto replies = Replies();
    ASSERT_EQ(replies.size(), 1u);
    std::vector<uint8_t> bytes = replies[0];
    qvStore answer;
    answer.set_external_buffer(bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_EQ(answer.begin_read_id(kTextAGetDataset.id), 0);
    EXPECT_EQ(answer.pop_uint(), 9u);
    qvStoreSmall image;
    ASSERT_NE(answer.pop_object(image), nullptr);
    EXPECT_EQ(image.id, kTextClockLayout.id);
    // The answer holds the time at the moment of asking, 102.5, not the 100 that was pushed.
    EXPECT_NEAR(image.pop_float(), 102.5f, 0.002f);
}

// The handler has sent no request of its own, so neither an answer nor an acknowledgement has
// anything to match. OnRequest is called directly to see its return value, where -1 leaves the
// message to others.
TEST_F(NetDatasetTest, AnswersWithNothingPendingArePassedOn) {
    qvStoreSmall image;
    image.begin_write(kTextClockLayout.id);
    image.push_float(3.0f);
    qvStoreSmall answer;
    answer.begin_write(kTextAGetDataset.id);
    answer.push_uint(1);
    answer.push_object(image);
    // The store was just written; begin_read turns it round to be read from its start, as a
    // received message would be.
    answer.begin_read();
    EXPECT_EQ(clockHandler.OnRequest(answer, qvNetClient(kNetLoopback, kPeerPort)), -1);
    qvStoreSmall ack;
    ack.begin_write(kTextRSetDatasetAck.id);
    ack.push_uint(1);
    ack.begin_read();
    EXPECT_EQ(clockHandler.OnRequest(ack, qvNetClient(kNetLoopback, kPeerPort)), -1);
    // Had the 3.0 been taken, the offset would have moved.
    EXPECT_EQ(clockHandler.offset, 0.0f);
}

TEST_F(NetDatasetTest, HostileDatasetsChangeNothing) {
    qvStoreDatagram message;
    // A dataset object of 1392 bytes fills the whole datagram.
    std::vector<uint8_t> big(1388, 0x44);
    qvStoreDatagram huge;
    huge.begin_write(kTextClockLayout.id);
    huge.push_buffer(big.data(), static_cast<int>(big.size()));
    // Two bytes of layout id, two of buffer length and 1388 of content.
    ASSERT_EQ(huge.size, 1392);
    message.begin_write(kTextRSetDataset.id);
    message.push_uint(5);
    message.push_object(huge);  // 2 + 4 + 2 + 1392: one byte too many for a datagram store
    EXPECT_EQ(message.has_error(), -1);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const uint16_t set = kTextRSetDataset.id;
    const uint16_t get = kTextRGetDataset.id;
    // After the message id come four bytes of request id and two of object length. 0x0570
    // announces 1392 bytes where two follow; a length of 1 cannot hold a layout id; a length of 4
    // leaves two bytes for a four-byte float, and the closing 1 asks for an acknowledgement that
    // must not come. The last row has one byte of the request id.
    const Case cases[] = {
        {"push without its object", {static_cast<uint8_t>(set >> 8), static_cast<uint8_t>(set), 0, 0, 0, 1}},
        {"object past the datagram", {static_cast<uint8_t>(set >> 8), static_cast<uint8_t>(set), 0, 0, 0, 1, 0x05, 0x70, 0x76, 0xDE}},
        {"object of one byte", {static_cast<uint8_t>(set >> 8), static_cast<uint8_t>(set), 0, 0, 0, 1, 0, 1, 0x76}},
        {"clock value cut", {static_cast<uint8_t>(set >> 8), static_cast<uint8_t>(set), 0, 0, 0, 1, 0, 4, 0x76, 0xDE, 0x42, 0x00, 1}},
        {"get cut in its request id", {static_cast<uint8_t>(get >> 8), static_cast<uint8_t>(get), 0}},
    };
    for (const Case& c : cases) {
        ASSERT_GT(SendTo(peer, kNetLoopback, kClockPort, c.bytes.data(), static_cast<int>(c.bytes.size())), 0);
        transport.Update(time.Seconds());
        // `offset` and `mark` are the clock's state; both still at 0 means that no part of a
        // broken message was applied.
        EXPECT_EQ(clockHandler.offset, 0.0f) << c.what;
        EXPECT_EQ(clockHandler.mark, 0.0f) << c.what;
        EXPECT_TRUE(Replies().empty()) << c.what;
    }

    // A stored dataset too big for the answer goes out without its object.
    clockHandler.dataset.begin_write(1);
    clockHandler.dataset.push_buffer(big.data(), static_cast<int>(big.size()));
    // A plain dataset handler is used so that the stored bytes are what gets answered, with no
    // clock behind them.
    qvNetServiceHandlerDataset plain("plain");
    plain.dataset.CopyFrom(clockHandler.dataset);
    // The clock leaves first, so the single reply counted below can come only from `plain`.
    clockHandler.ReleaseService();
    plain.UseService(&transport);
    qvStoreSmall request;
    request.begin_write(get);
    request.push_uint(3);
    Deliver(request);
    const auto replies = Replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].size(), 6u);  // id and request id
    // `plain` is a local and must leave the transport before it goes out of scope.
    plain.ReleaseService();
}

// Blobs: fragments of 1280 bytes each acknowledged, re-sends and time-outs on both sides, and the
// announcements and fragments a receiver must refuse.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NetTestClock.h"
#include "net/NetUdp.h"
#include "qvNet/qvNetService.h"
#include "qvNet/qvNetServiceHandlerBlob.h"
#include "qvNet/qvNetTexts.h"
#include "qvStore/NetLog.h"

namespace netblob {

constexpr uint16_t kSenderPort = 9400;
constexpr uint16_t kReceiverPort = 9401;
// The port after this one is used as well, for the second peer in OnlyTheAnnouncingPeerIsHeard.
constexpr uint16_t kRawPort = 9402;

// Records the events it hears, with the state each one saw; takes every sound blob into `block`.
class Recorder : public qvNetServiceHandlerBlob {
public:
    Recorder() : qvNetServiceHandlerBlob("blobName") {}
    bool OnIncomingBlob(const qvNetClient&, uint16_t, const char*, int32_t size_, int32_t, int32_t, uint32_t) override {
        events.push_back("incoming");
        // The 0xEE filling marks bytes no fragment has written yet, and the tests compare against
        // it. The transfer writes through data, so block must keep its storage until the blob has
        // ended.
        block.assign(static_cast<size_t>(size_), 0xEE);
        data = block.data();
        return true;
    }
    void OnBlobComplete() override { events.push_back("accepted"); }
    void OnBlobStarted() override { events.push_back("started"); }
    // The state is noted here because the handler is idle again soon after an end, and a test that
    // looked later could not tell success from a time-out.
    void OnBlobTransferEnd() override { events.push_back("end " + std::to_string(state)); }
    std::vector<std::string> events;
    std::vector<uint8_t> block;
};

// A handler behind the blob handler: it sees only what the blob handler did not consume.
class Behind : public qvNetServiceHandler {
public:
    Behind() : qvNetServiceHandler("behind") {}
    int OnRequest(qvStore&, const qvNetClient&) override {
        ++offered;
        return 0;
    }
    int offered = 0;
};

int g_failures = 0;
void CountFailure(qvNetServiceHandlerBlob*, const qvNetClient&) { ++g_failures; }

class NetBlobTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_failures = 0;
        SetLogHook([](const char*) {});
        NetUdpSelectBackend(kNetUdpBackendLoopback);
        // The services are members and so exist before SetUp runs; they are opened here, after the
        // loopback backend has been chosen.
        ASSERT_TRUE(sender.Open() && receiver.Open());
        raw = ListenUDPPort(kRawPort);
        ASSERT_NE(raw, QVSOCKET_ERROR);
        out.UseService(&sender);
        in.UseService(&receiver);
        // Comes after the blob handler on the same service, so it is offered what that one leaves.
        // Changing the order would break the counts of offered messages.
        behind.UseService(&receiver);
        Run(1);  // the transports have their time, as in any running game
    }
    void TearDown() override {
        CloseUDPSocket(raw);
        out.ReleaseService();
        in.ReleaseService();
        behind.ReleaseService();
        SetLogHook(nullptr);
        NetUdpSelectBackend(kNetUdpBackendPosix);
    }
    // Time moves after the updates, so what a long step brings about is seen only in the next
    // frame.
    void Run(int frames, uint32_t step = 10) {
        for (int i = 0; i < frames; ++i) {
            sender.Update(clock.Seconds());
            receiver.Update(clock.Seconds());
            clock.Advance(step);
        }
    }
    // A failed ASSERT leaves just this helper. The test goes on, with the failure recorded.
    void SendRaw(qvStore& message, uint16_t port = kReceiverPort) {
        ASSERT_GT(SendTo(raw, kNetLoopback, port, message.data, message.size), 0);
    }
    // The datagrams waiting at the raw socket, as message ids.
    std::vector<uint16_t> Drain(std::vector<std::vector<uint8_t>>* bodies = nullptr) {
        std::vector<uint16_t> ids;
        uint8_t bytes[1400];
        uint32_t ip = 0;
        uint16_t port = 0;
        int n = 0;
        while ((n = ReceiveFrom(raw, &ip, &port, bytes, sizeof bytes, nullptr)) > 0) {
            // A datagram too short for an id is listed as 0, so it still counts when a test
            // expects silence.
            ids.push_back(n >= 2 ? static_cast<uint16_t>(bytes[0] << 8 | bytes[1]) : 0);
            if (bodies) {
                bodies->emplace_back(bytes, bytes + n);
            }
        }
        return ids;
    }
    // Size, fragment size and count are written as given, without checking that they fit together,
    // so the tests can announce blobs that do not add up.
    static void Announce(qvStore& m, int32_t size, int32_t fragmentsize, int32_t count) {
        m.begin_write(kTextRSendBlob.id);
        m.push_ushort(7);
        m.push_string("car");
        m.push_int(size);
        m.push_int(fragmentsize);
        m.push_int(count);
        m.push_uint(0x1234);
    }
    static void Fragment(qvStore& m, uint32_t id, int32_t index, const std::vector<uint8_t>& bytes) {
        m.begin_write(kTextRSendBlobFragment.id);
        m.push_uint(id);
        m.push_int(index);
        m.push_buffer(bytes.data(), static_cast<int>(bytes.size()));
    }
    // A raw peer announces a blob to the receiver; the id it was given.
    uint32_t RawAnnounce(int32_t size, int32_t fragmentsize, int32_t count) {
        qvStoreDatagram m;
        Announce(m, size, fragmentsize, count);
        SendRaw(m);
        Run(1);
        std::vector<std::vector<uint8_t>> bodies;
        const std::vector<uint16_t> ids = Drain(&bodies);
        // Anything other than exactly one a_sendblob answer yields kBlobNoId, so callers can tell
        // a refused announcement from an accepted one.
        if (ids.size() != 1 || ids[0] != kTextASendBlob.id) {
            return kBlobNoId;
        }
        qvStore answer;
        answer.set_external_buffer(bodies[0].data(), static_cast<int>(bodies[0].size()));
        answer.begin_read_id(kTextASendBlob.id);
        return answer.pop_uint();
    }

    NetTestClock clock;
    qvNetServiceUDP sender{kSenderPort};
    qvNetServiceUDP receiver{kReceiverPort};
    Recorder out;
    Recorder in;
    Behind behind;
    QVSOCKET raw = QVSOCKET_ERROR;
};

TEST_F(NetBlobTest, BlobsTravelInFragmentsOf1280Bytes) {
    struct Case {
        int size;
        int fragments;
    };
    // The count is the size divided by 1280, rounded up: 2561 is 1280 + 1280 + 1, three fragments,
    // while 1280 is exactly one, with no empty fragment after it.
    for (const Case c : {Case{2560, 2}, Case{2561, 3}, Case{1, 1}, Case{1280, 1}}) {
        out.events.clear();
        in.events.clear();
        std::vector<uint8_t> bytes(static_cast<size_t>(c.size));
        for (size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<uint8_t>(i * 13 + 1);
        }
        ASSERT_EQ(out.CallBlob(qvNetClient(kNetLoopback, kReceiverPort), 7, "car", bytes.data(), c.size, 0x1234), 0);
        EXPECT_TRUE(out.IsSending());
        // Leaves two frames for each fragment and its acknowledgement and four more for the
        // announcement and the end: 8 frames for 2560 bytes, 10 for 2561.
        Run(2 * c.fragments + 4);
        EXPECT_EQ(out.fragmentcount, c.fragments) << c.size;
        EXPECT_EQ(in.fragmentcount, c.fragments) << c.size;
        EXPECT_EQ(in.block, bytes) << c.size;
        EXPECT_EQ(out.events, (std::vector<std::string>{"accepted", "end 1"})) << c.size;
        // The receiver reports its end with the last fragment but goes on listening, so that it
        // can acknowledge that fragment again if the acknowledgement was lost.
        EXPECT_EQ(in.events, (std::vector<std::string>{"incoming", "started", "end 8"})) << c.size;
        EXPECT_EQ(out.state, kBlobIdle);
        EXPECT_TRUE(in.IsReceiving());  // until the quiet 5 s have passed
        // This frame still runs at the old time and then moves the clock by 5100 ms; the next one
        // sees the silence and lets the receiver go idle.
        Run(1, 5100);
        Run(1);
        EXPECT_EQ(in.state, kBlobIdle);
        ASSERT_FALSE(in.events.empty()) << c.size;
        EXPECT_EQ(in.events.back(), "end 8") << c.size;  // the quiet end tells nothing more
        EXPECT_EQ(behind.offered, 0) << c.size;
    }
    EXPECT_EQ(g_failures, 0);
    EXPECT_EQ(behind.offered, 0);
}

TEST_F(NetBlobTest, ARepeatedFragmentIsAcknowledgedWithoutASecondWrite) {
    const uint32_t id = RawAnnounce(2561, 1280, 3);
    ASSERT_NE(id, kBlobNoId);
    // The two fillings tell the writes apart: the repeat must be acknowledged, yet the block must
    // keep the 0x11 of the first.
    for (uint8_t fill : {uint8_t{0x11}, uint8_t{0x22}}) {
        qvStoreDatagram m;
        Fragment(m, id, 0, std::vector<uint8_t>(1280, fill));
        SendRaw(m);
        Run(1);
        EXPECT_EQ(Drain(), std::vector<uint16_t>{kTextASendBlobFragment.id}) << int(fill);
    }
    EXPECT_EQ(in.block[0], 0x11);
    EXPECT_EQ(in.block[1279], 0x11);
    // Byte 1280 is the first of fragment 1, which has not arrived, so it still holds the filling.
    EXPECT_EQ(in.block[1280], 0xEE);
    EXPECT_EQ(in.fragment, 0);
    // The last fragment sent again after a lost acknowledgement: answered again, the blob ends once.
    for (const int32_t index : {1, 2, 2}) {
        qvStoreDatagram m;
        Fragment(m, id, index, std::vector<uint8_t>(index == 2 ? 1 : 1280, 0x33));
        SendRaw(m);
        Run(1);
        EXPECT_EQ(Drain(), std::vector<uint16_t>{kTextASendBlobFragment.id}) << index;
    }
    EXPECT_EQ(in.events, (std::vector<std::string>{"incoming", "started", "end 8"}));
}

TEST_F(NetBlobTest, AnUnansweredAnnouncementIsSentTwentyTimesMoreThenFails) {
    std::vector<uint8_t> bytes(100, 1);
    // The raw socket takes the announcements and never answers. They pile up there until Drain
    // counts the first send and its 20 re-sends, 21 in all.
    ASSERT_EQ(out.CallBlob(qvNetClient(kNetLoopback, kRawPort), 7, "car", bytes.data(), 100, 0, CountFailure), 0);
    Run(1000);  // 10 s
    const std::vector<uint16_t> sent = Drain();
    EXPECT_EQ(sent, std::vector<uint16_t>(21, kTextRSendBlob.id));
    EXPECT_EQ(out.events, std::vector<std::string>{"end 32772"});  // 0x8004, seen as timed out
    EXPECT_EQ(g_failures, 1);
    EXPECT_EQ(out.state, kBlobIdle);
}

TEST_F(NetBlobTest, ASilentSenderFailsTheReceiverAfterFiveSeconds) {
    const uint32_t id = RawAnnounce(2561, 1280, 3);
    ASSERT_NE(id, kBlobNoId);
    qvStoreDatagram m;
    Fragment(m, id, 0, std::vector<uint8_t>(1280, 3));
    SendRaw(m);
    Run(1);
    // The last update here comes 4.8 s after the fragment and the last of the next 30 frames 5.1 s
    // after it, so the two checks enclose the 5 s limit.
    Run(480);  // 4.8 s of silence
    EXPECT_EQ(in.state, kBlobReceiving);
    Run(30);
    EXPECT_EQ(in.events, (std::vector<std::string>{"incoming", "started", "end 32772"}));
    EXPECT_EQ(in.state, kBlobIdle);
}

TEST_F(NetBlobTest, UnsoundAnnouncementsAreRefusedUnanswered) {
    struct Case {
        const char* what;
        int32_t size;
        int32_t fragmentsize;
        int32_t count;
    };
    // Most cases break one rule and keep the rest sound. A size of 2562 is exactly two fragments
    // of 1281, so just the fragment size can be the reason for refusal; 2561 bytes need three
    // fragments, and 100 bytes need one.
    const Case cases[] = {
        {"size -1", -1, 1280, 1},          {"size 0", 0, 1280, 0},
        {"fragment size 0", 100, 0, 1},    {"fragment size -1", 100, -1, 1},
        {"fragment size 1281", 2562, 1281, 2}, {"count short", 2561, 1280, 2},
        {"count -1", 100, 1280, -1},       {"count past the size", 100, 1280, 2},
    };
    for (const Case& c : cases) {
        qvStoreDatagram m;
        Announce(m, c.size, c.fragmentsize, c.count);
        SendRaw(m);
        Run(1);
        EXPECT_TRUE(Drain().empty()) << c.what;
        EXPECT_EQ(in.state, kBlobIdle) << c.what;
        EXPECT_TRUE(in.events.empty()) << c.what;
    }
    // A refused announcement is not swallowed: each one is passed on to the handler behind.
    EXPECT_EQ(behind.offered, static_cast<int>(std::size(cases)));  // none consumed
    // Ends after the first field, so name, size and counts are missing.
    qvStoreDatagram truncated;
    truncated.begin_write(kTextRSendBlob.id);
    truncated.push_ushort(7);
    SendRaw(truncated);
    Run(1);
    EXPECT_TRUE(Drain().empty());
    EXPECT_TRUE(in.events.empty());
}

TEST_F(NetBlobTest, FragmentsOutsideTheAnnouncedBlobAreNotWritten) {
    const uint32_t id = RawAnnounce(2561, 1280, 3);
    ASSERT_NE(id, kBlobNoId);
    struct Case {
        const char* what;
        int32_t index;
        size_t length;
    };
    // For 2561 bytes the valid lengths are 1280, 1280 and 1. Fragment 2 with 1280 bytes would
    // reach 3840, past the end of the block. The last case has a fitting length but comes before
    // fragment 0, and fragments are taken in order.
    const Case cases[] = {
        {"index -1", -1, 1280},
        {"index at the count", 3, 1280},
        {"last fragment past the size", 2, 1280},
        {"fragment over its size", 1, 1281},
        {"fragment short of its size", 0, 10},
        {"index ahead of the next", 1, 1280},
    };
    for (const Case& c : cases) {
        qvStoreDatagram m;
        Fragment(m, id, c.index, std::vector<uint8_t>(c.length, 0x55));
        SendRaw(m);
        Run(1);
        EXPECT_TRUE(Drain().empty()) << c.what;
        EXPECT_EQ(in.block, std::vector<uint8_t>(2561, 0xEE)) << c.what;
        // Stays at -1, the value before any fragment is taken, so a refused fragment does not move
        // the transfer on.
        EXPECT_EQ(in.fragment, -1) << c.what;
    }
    EXPECT_EQ(in.events, (std::vector<std::string>{"incoming", "started"}));
}

TEST_F(NetBlobTest, OnlyTheAnnouncingPeerIsHeard) {
    const uint32_t id = RawAnnounce(100, 1280, 1);
    ASSERT_NE(id, kBlobNoId);
    const QVSOCKET other = ListenUDPPort(kRawPort + 1);
    ASSERT_NE(other, QVSOCKET_ERROR);
    qvStoreDatagram m;
    // Id, index and length are all right for the announced blob; what differs is the port it is
    // sent from.
    Fragment(m, id, 0, std::vector<uint8_t>(100, 0x66));
    ASSERT_GT(SendTo(other, kNetLoopback, kReceiverPort, m.data, m.size), 0);
    Run(1);
    EXPECT_EQ(in.block, std::vector<uint8_t>(100, 0xEE));
    EXPECT_EQ(behind.offered, 1);  // not consumed
    uint8_t reply[64];
    uint32_t ip = 0;
    uint16_t port = 0;
    EXPECT_LE(ReceiveFrom(other, &ip, &port, reply, sizeof reply, nullptr), 0);
    CloseUDPSocket(other);
}

TEST_F(NetBlobTest, AFailedCallLeavesItsStateAndTheHandlerFree) {
    // Without a service the call has nothing to send through and must fail at once.
    in.ReleaseService();
    std::vector<uint8_t> bytes(10, 1);
    EXPECT_EQ(in.CallBlob(qvNetClient(kNetLoopback, kSenderPort), 7, "car", bytes.data(), 10, 0, CountFailure),
              kBlobCallFailed);
    // Unlike a transfer that timed out, a call that fails at the start keeps its error state
    // instead of returning to idle. That state must not count as busy, or the announcement below
    // would be refused.
    EXPECT_EQ(in.state, kBlobNoTransport);
    EXPECT_FALSE(in.IsSending());
    EXPECT_EQ(g_failures, 1);
    behind.ReleaseService();  // back in front of it
    in.UseService(&receiver);
    behind.UseService(&receiver);
    EXPECT_NE(RawAnnounce(100, 1280, 1), kBlobNoId);  // the next blob is still taken
    EXPECT_TRUE(in.IsReceiving());
}

}  // namespace netblob

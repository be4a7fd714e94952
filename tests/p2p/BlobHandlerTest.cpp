/*
 * Drives the blob handler from both sides: requests are handed to it as if a peer had sent them,
 * and its own sends go out over a loopback transport. The service ties the parts together, as it
 * holds the handler, the listener and the current transfer. What the handler tells its listener is
 * recorded as text lines, and the tests compare these with the expected events in order. A handler
 * has to be registered with the service before a send, and a listener before an announcement can
 * be taken.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "p2p/CP2PBlobHandler.h"
#include "p2p/CP2PBlobListener.h"
#include "p2p/CP2PGameService.h"
#include "net/NetUdp.h"
#include "qvNet/qvNetService.h"
#include "qvNet/qvNetTexts.h"

namespace {

// Writes every event it hears as one line.
class RecordingListener : public CP2PBlobListener {
public:
    // The bytes are read as a C string, so data passed here must end with a zero, as the fixture's
    // payload does.
    void OnBlobData(const uint8_t* data, int32_t id, int32_t flag) override {
        lines.push_back("data " + std::string(data ? reinterpret_cast<const char*>(data) : "null") + " " +
                        std::to_string(id) + " " + std::to_string(flag));
    }
    bool OnIncomingBlob(int32_t sender, int32_t id, int32_t totalSize, int32_t blobType, int32_t value) override {
        lines.push_back("incoming " + std::to_string(sender) + " " + std::to_string(id) + " " +
                        std::to_string(totalSize) + " " + std::to_string(blobType) + " " + std::to_string(value));
        // The answer given to the announcement: false makes the handler refuse the blob.
        return take;
    }
    void OnBlobStarted(int32_t id) override { lines.push_back("started " + std::to_string(id)); }
    void OnBlobFinished(int32_t id) override { lines.push_back("finished " + std::to_string(id)); }
    void OnBlobTimedOut(int32_t id) override { lines.push_back("timed out " + std::to_string(id)); }

    bool take = true;
    std::vector<std::string> lines;
};

class BlobHandler : public ::testing::Test {
protected:
    void SetUp() override {
        // The backend is chosen before the transport opens, so that its socket is a loopback one.
        NetUdpSelectBackend(kNetUdpBackendLoopback);
        ASSERT_TRUE(transport.Open());
        service.SetBlobHandler(&handler);
        handler.UseService(&transport);
    }
    void TearDown() override {
        // Members are destroyed in reverse order, the transport before the handler, so the handler
        // lets go of the transport here first.
        handler.ReleaseService();
        GetP2PGameService().Reset();
        NetUdpSelectBackend(kNetUdpBackendPosix);
    }
    // A peer announces 4096 bytes of type 2 in 8 fragments of 512, check value 99.
    int Announce() {
        qvStoreDatagram m;
        m.begin_write(kTextRSendBlob.id);
        m.push_ushort(2);
        m.push_string("blobs");
        m.push_int(4096);
        m.push_int(512);
        m.push_int(8);
        m.push_uint(99);
        return handler.OnRequest(m, peer);
    }
    // Uses the id the handler holds at this moment, so an accepted Announce has to come first.
    int Fragment(int32_t index, const std::vector<uint8_t>& bytes) {
        qvStoreDatagram m;
        m.begin_write(kTextRSendBlobFragment.id);
        m.push_uint(handler.blobid);
        m.push_int(index);
        m.push_buffer(bytes.data(), static_cast<int>(bytes.size()));
        return handler.OnRequest(m, peer);
    }
    // The address is cast to signed because the listener receives the sender as an int32_t and
    // prints it that way.
    std::string Peer() const { return std::to_string(static_cast<int32_t>(kNetLoopback)); }

    // Declared before the handler, which takes its address, and so also destroyed after it.
    CP2PGameService service;
    CP2PBlobHandler handler{&service};
    RecordingListener listener;
    qvNetServiceUDP transport{9500};
    const qvNetClient peer{kNetLoopback, 9501};
    const uint8_t payload[6] = {'b', 'l', 'o', 'b', 's', 0};
};

TEST_F(BlobHandler, AReceivedBlobReachesTheListenerInOrder) {
    service.SetBlobListener(&listener);
    ASSERT_EQ(Announce(), 0);
    // Read only after the announcement, which is when the handler has its id. The listener was
    // asked before that, hence the -1 in the \"incoming\" line.
    const std::string id = std::to_string(static_cast<int32_t>(handler.blobid));
    // Each fragment is filled with its own letter, 'a' to 'h', so a misplaced one would show. Byte
    // 4095 is the last of fragment 7 and must be 'h'.
    for (int32_t index = 0; index < 8; ++index) {
        ASSERT_EQ(Fragment(index, std::vector<uint8_t>(512, static_cast<uint8_t>('a' + index))), 0);
    }
    const std::vector<std::string> expected = {"incoming " + Peer() + " -1 4096 2 99", "started " + id,
                                               "finished " + id};
    EXPECT_EQ(listener.lines, expected);
    ASSERT_NE(handler.data, nullptr);
    EXPECT_EQ(handler.data[0], 'a');
    EXPECT_EQ(handler.data[4095], 'h');
}

// The listener is asked once and says no; the request then returns non-zero, the state stays 0 and
// no \"started\" line follows.
TEST_F(BlobHandler, ARefusedAnnouncementStartsNothing) {
    listener.take = false;
    service.SetBlobListener(&listener);
    EXPECT_NE(Announce(), 0);
    EXPECT_EQ(handler.state, 0u);
    EXPECT_EQ(listener.lines, std::vector<std::string>{"incoming " + Peer() + " -1 4096 2 99"});
}

TEST_F(BlobHandler, WithoutAListenerNothingIsTakenOrTold) {
    EXPECT_FALSE(handler.OnIncomingBlob(peer, 2, "blobs", 4096, 512, 8, 99));
    EXPECT_NE(Announce(), 0);
    handler.state = kBlobStatusTimedOut | kBlobStatusReceiving;
    handler.OnBlobComplete();
    handler.OnBlobStarted();
    handler.OnBlobTransferEnd();
    // Attached only after the calls, to show that events without a listener are dropped and not
    // kept for later.
    service.SetBlobListener(&listener);
    EXPECT_TRUE(listener.lines.empty());
}

// The bits are read by rank: timed out wins over receiving and sending. With only the sending bit,
// the id decides: a real id gives \"finished\", while kBlobNoId hands over the data itself. A
// state of 0 tells nothing.
TEST_F(BlobHandler, TheEndOfATransferIsReadFromTheStatusWord) {
    struct Case {
        uint32_t state;
        uint32_t id;
        const char* line;
    };
    const Case cases[] = {
        {kBlobStatusTimedOut | kBlobStatusReceiving | kBlobStatusSending, 5, "timed out 5"},
        {kBlobStatusReceiving | kBlobStatusSending, 5, "finished 5"},
        {kBlobStatusSending, 5, "finished 5"},
        {kBlobStatusSending, kBlobNoId, "data blobs -1 0"},
    };
    service.SetBlobListener(&listener);
    for (const Case& c : cases) {
        listener.lines.clear();
        // State, id and data are set anew for each case, so none depends on what the previous end
        // left behind.
        handler.state = c.state;
        handler.blobid = c.id;
        handler.data = const_cast<uint8_t*>(payload);
        handler.OnBlobTransferEnd();
        EXPECT_EQ(listener.lines, std::vector<std::string>{c.line}) << c.state;
    }
    listener.lines.clear();
    handler.state = 0;
    handler.OnBlobTransferEnd();
    EXPECT_TRUE(listener.lines.empty());
}

TEST_F(BlobHandler, ASentBlobEndsFinishedAndATimedOutOneSaysSo) {
    service.SetBlobListener(&listener);
    // The transport takes its time from the caller. It stands at 1.0 before the send, and the loop
    // below carries it to 11.0 in steps of 0.1.
    transport.Update(1.0f);
    ASSERT_EQ(CP2PBlobHandler::SendBlob(service, peer, 1, "blobs", payload, 6, 0), 0);
    EXPECT_EQ(handler.state, kBlobStatusSending);
    EXPECT_EQ(CP2PBlobHandler::SendBlob(service, peer, 1, "blobs", payload, 6, 0), kBlobCallFailed);  // one at a time
    // Nobody answers: the announcement is given up after its re-sends.
    for (int frame = 1; frame <= 100; ++frame) {
        transport.Update(1.0f + 0.1f * static_cast<float>(frame));
    }
    // The id is -1 because no peer ever answered to give the blob one.
    EXPECT_EQ(listener.lines, std::vector<std::string>{"timed out -1"});
    // State and id are back to their idle values, so the timed-out blob no longer holds the
    // handler.
    EXPECT_EQ(handler.state, 0u);
    EXPECT_EQ(handler.blobid, kBlobNoId);
}

TEST_F(BlobHandler, SendingNeedsAHandlerAndData) {
    EXPECT_EQ(CP2PBlobHandler::SendBlob(service, peer, 1, "blobs", nullptr, 6, 0), kBlobCallFailed);
    EXPECT_EQ(CP2PBlobHandler::SendBlob(service, peer, 1, "blobs", payload, 0, 0), kBlobCallFailed);
    // Removed last, since without a handler the two calls above would fail for that reason and
    // prove nothing about their data.
    service.SetBlobHandler(nullptr);
    EXPECT_EQ(CP2PBlobHandler::SendBlob(service, peer, 1, "blobs", payload, 6, 0), kBlobCallFailed);
}

// Progress is a percentage of fragments, 3 of 8 giving 37.5, and -1 means there is no transfer. An
// all-zero transfer must give 100 rather than divide by its zero fragment count.
TEST_F(BlobHandler, ProgressFollowsTheTransfersFragments) {
    EXPECT_FLOAT_EQ(handler.GetProgress(), -1.0f);
    struct Case {
        CP2PBlobTransfer transfer;
        float progress;
    };
    const Case cases[] = {
        {{0, 512, 8, 4096, 0}, 0.0f},
        {{3, 512, 8, 4096, 0}, 37.5f},
        {{8, 512, 8, 4096, 0}, 100.0f},
        {{2, 512, 8, 0, 0}, 100.0f},  // a transfer that carries nothing is done
        {{0, 0, 0, 0, 0}, 100.0f},
    };
    for (const Case& c : cases) {
        service.BeginTransfer(c.transfer);
        EXPECT_FLOAT_EQ(handler.GetProgress(), c.progress) << c.transfer.fragmentIndex;
    }
    service.ClearTransfer();
    EXPECT_FLOAT_EQ(handler.GetProgress(), -1.0f);
}

TEST_F(BlobHandler, TheCallersValueGoesIntoTheCurrentTransferOnly) {
    // The call must not create a transfer either, which the null check after it shows.
    handler.SetTransferValue(7);  // no transfer: nothing to write
    EXPECT_EQ(service.GetTransfer(), nullptr);
    service.BeginTransfer(CP2PBlobTransfer{});
    handler.SetTransferValue(7);
    ASSERT_NE(service.GetTransfer(), nullptr);
    EXPECT_EQ(service.GetTransfer()->value, 7);
}

TEST(BlobHandlerDefault, TheGamesHandlerUsesTheGamesService) {
    CP2PBlobHandler handler;
    RecordingListener listener;
    GetP2PGameService().SetBlobListener(&listener);
    handler.blobid = 4;
    handler.OnBlobStarted();
    // The game's service outlives this test, so it must drop its pointer to the local listener
    // before that goes out of scope.
    GetP2PGameService().Reset();
    EXPECT_EQ(listener.lines, std::vector<std::string>{"started 4"});
}

}  // namespace

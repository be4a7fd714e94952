#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "p2p/CP2PBlobHandler.h"
#include "p2p/CP2PBlobListener.h"
#include "p2p/CP2PGameService.h"

namespace {

// Writes every event it hears as one line.
class RecordingListener : public CP2PBlobListener {
public:
    void OnBlobData(const uint8_t* data, int32_t id, int32_t flag) override {
        lines.push_back("data " + std::string(data ? reinterpret_cast<const char*>(data) : "null") + " " +
                        std::to_string(id) + " " + std::to_string(flag));
    }
    bool OnIncomingBlob(int32_t sender, int32_t id, int32_t totalSize, int32_t blobType, int32_t value) override {
        lines.push_back("incoming " + std::to_string(sender) + " " + std::to_string(id) + " " +
                        std::to_string(totalSize) + " " + std::to_string(blobType) + " " + std::to_string(value));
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
    void SetUp() override { service.SetBlobHandler(&handler); }
    void TearDown() override { GetP2PGameService().Reset(); }

    CP2PGameService service;
    CP2PBlobHandler handler{&service};
    RecordingListener listener;
    const uint8_t payload[6] = {'b', 'l', 'o', 'b', 's', 0};
    const qvNetBlobAnnouncement announcement{3, 17, 4096, 2, 512, 8, 99};
};

TEST_F(BlobHandler, AReceivedBlobReachesTheListenerInOrder) {
    service.SetBlobListener(&listener);
    ASSERT_TRUE(handler.ReceiveAnnouncement(announcement));
    handler.CompleteReception(payload, 6);
    handler.EndTransfer(false);
    const std::vector<std::string> expected = {"incoming 3 17 4096 2 99", "started 17", "data blobs 17 1",
                                               "finished 17"};
    EXPECT_EQ(listener.lines, expected);
}

TEST_F(BlobHandler, ARefusedAnnouncementStartsNothing) {
    listener.take = false;
    service.SetBlobListener(&listener);
    EXPECT_FALSE(handler.ReceiveAnnouncement(announcement));
    EXPECT_EQ(handler.status, 0u);
    EXPECT_EQ(listener.lines, std::vector<std::string>{"incoming 3 17 4096 2 99"});
}

TEST_F(BlobHandler, WithoutAListenerNothingIsTakenOrTold) {
    EXPECT_FALSE(handler.OnIncomingBlob(3, 17, 4096, 2, 512, 8, 99));
    EXPECT_FALSE(handler.ReceiveAnnouncement(announcement));
    handler.status = kBlobStatusTimedOut | kBlobStatusReceiving;
    handler.OnBlobComplete();
    handler.OnBlobStarted();
    handler.OnBlobTransferEnd();
    service.SetBlobListener(&listener);
    EXPECT_TRUE(listener.lines.empty());
}

TEST_F(BlobHandler, TheEndOfATransferIsReadFromTheStatusWord) {
    struct Case {
        uint32_t status;
        int32_t id;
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
        handler.status = c.status;
        handler.blobId = c.id;
        handler.buffer = payload;
        handler.OnBlobTransferEnd();
        EXPECT_EQ(listener.lines, std::vector<std::string>{c.line}) << c.status;
    }
    listener.lines.clear();
    handler.status = 0;
    handler.OnBlobTransferEnd();
    EXPECT_TRUE(listener.lines.empty());
}

TEST_F(BlobHandler, ASentBlobEndsFinishedAndATimedOutOneSaysSo) {
    service.SetBlobListener(&listener);
    const int32_t id = CP2PBlobHandler::SendBlob(service, 2, payload, 6, 1, 0);
    ASSERT_NE(id, kBlobCallFailed);
    EXPECT_EQ(handler.status, kBlobStatusSending);
    EXPECT_EQ(CP2PBlobHandler::SendBlob(service, 2, payload, 6, 1, 0), kBlobCallFailed);  // one at a time
    handler.EndTransfer(true);
    EXPECT_EQ(listener.lines, std::vector<std::string>{"timed out " + std::to_string(id)});
    EXPECT_EQ(handler.status, 0u);
    EXPECT_EQ(handler.blobId, kBlobNoId);
}

TEST_F(BlobHandler, SendingNeedsAHandlerAndData) {
    EXPECT_EQ(CP2PBlobHandler::SendBlob(service, 2, nullptr, 6, 1, 0), kBlobCallFailed);
    EXPECT_EQ(CP2PBlobHandler::SendBlob(service, 2, payload, 0, 1, 0), kBlobCallFailed);
    service.SetBlobHandler(nullptr);
    EXPECT_EQ(CP2PBlobHandler::SendBlob(service, 2, payload, 6, 1, 0), kBlobCallFailed);
}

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
    handler.blobId = 4;
    handler.OnBlobStarted();
    GetP2PGameService().Reset();
    EXPECT_EQ(listener.lines, std::vector<std::string>{"started 4"});
}

}  // namespace

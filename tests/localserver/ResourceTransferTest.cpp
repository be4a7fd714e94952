// Resource file transfers against the local server's file service over real loopback UDP: downloads
// and uploads by chunks, a busy server's "come back later", a missing file, a restarted download, and
// a scripted server whose answers are wrong (another offset, no data, a file larger than the
// destination); the percentage of totals above 42 MB.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "localserver/FileResponder.h"
#include "localserver/LocalServer.h"
#include "net/NetUdp.h"
#include "qvNet/qvNetResourceORB.h"
#include "qvNet/qvNetResourceTexts.h"
#include "qvNet/qvNetService.h"
#include "qvSys/qvSysTime.h"

namespace resourcetransfer {

// Runs the game's resource transfer against servers in the same process, over loopback UDP. The
// fixture writes a 3000-byte file, starts a server with one responder and points the transfer at
// it, while a listener supplies the destination and records what it is told. Nothing moves by
// itself: each frame updates the game's transport, refreshes the transfer or the shared transfer
// list, and polls the server. Refreshing through the list also resets a finished transfer and
// takes it off, so tests that inspect the finished state leave the list alone until they have read
// it.
uint16_t FreePort() {
    const NetSocket probe = NetUdpListenOn(kNetLoopback, 0);
    const uint16_t port = NetUdpLocalPort(probe);
    NetUdpClose(probe);
    return port;
}

class Heard : public qvNetResourceListener {
public:
    void OnqvNetResourceOperationComplete(qvNetResourceInterface*) override { ++completes; }
    // Called when the transfer has no destination yet. The transfer writes straight into `buffer`,
    // so that must stay as it is until the transfer ends. With `give` false nothing is set, and
    // the false result makes the download fail.
    bool OnqvNetResourceAllocationNeeded(qvNetResourceInterface* transfer, uint32_t size) override {
        asked = size;
        if (give) {
            buffer.assign(size, 0);
            transfer->SetDatas(buffer.data(), size);
        }
        return give;
    }
    void OnqvNetResourcePercentChanged(qvNetResourceInterface*, uint32_t percent) override { percents.push_back(percent); }
    void OnqvNetResourceError(qvNetResourceInterface*) override { ++errors; }
    bool give = true;
    std::vector<uint8_t> buffer;
    uint32_t asked = 0;
    int completes = 0;
    int errors = 0;
    std::vector<uint32_t> percents;
};

// Opens any file as 100 bytes, then answers the fetch as told.
class ScriptedFiles : public LocalResponder {
public:
    enum Mode { kOtherOffset, kNoData, kHuge };
    explicit ScriptedFiles(Mode mode) : mode(mode), port(FreePort()) {}
    const char* GetName() const override { return "scripted"; }
    uint16_t GetPort() const override { return port; }
    bool OnCall(LocalCall& call) override {
        qvStore& answer = call.item.answer;
        if (call.payload.id == kResourceROpenFile.id) {
            answer.begin_write(kResourceAOpenFile.id);
            answer.push_byte(0);
            answer.push_uint(7);
            // kHuge claims a size far above the 100 bytes the test provides; the other modes
            // announce just the 100 bytes they could send.
            answer.push_uint(mode == kHuge ? 3000000000u : 100u);
            answer.push_uint(3);
            answer.push_uint(200);
            return true;
        }
        if (call.payload.id == kResourceRGetFile.id) {
            answer.begin_write(kResourceAGetFile.id);
            answer.push_byte(0);
            answer.push_uint(7);
            // The request's own fields are not read. The first fetch of a file starts at 0, so an
            // answer for offset 1 never fits it.
            answer.push_uint(mode == kOtherOffset ? 1u : 0u);
            answer.push_ushort(0);
            // kNoData still reports code 0 but leaves the buffer out, so the client has to notice
            // the missing data itself.
            if (mode != kNoData) {
                const uint8_t bytes[100] = {};
                answer.push_buffer(bytes, sizeof bytes);
            }
            return true;
        }
        return false;
    }
    Mode mode;
    uint16_t port;
};

class ResourceTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        NetUdpSelectBackend(kNetUdpBackendPosix);
        folder = testing::TempDir() + "resourcetransfer";
        std::string make = "mkdir -p '" + folder + "'";
        ASSERT_EQ(system(make.c_str()), 0);
        content.resize(3000);
        for (size_t i = 0; i < content.size(); ++i) {
            // The pattern repeats every 256 bytes, but 1200 is no multiple of that: the chunks at
            // 0, 1200 and 2400 begin with 0, 208 and 160. A chunk written to the wrong place
            // therefore shows in the comparison.
            content[i] = static_cast<uint8_t>(i * 7);
        }
        FILE* file = fopen((folder + "/data.bin").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fwrite(content.data(), 1, content.size(), file);
        fclose(file);
        ASSERT_TRUE(game.Open());
    }
    // Replaces any earlier server. The responder belongs to the caller, and its port is known
    // before the start, so the transfer can be pointed at it here.
    void Serve(LocalResponder* responder) {
        server = std::make_unique<LocalServer>(kNetLoopback, nullptr);
        ASSERT_TRUE(server->Register(responder));
        ASSERT_TRUE(server->Start());
        transfer.UseService(&game);
        transfer.SetServer(qvNetClient(kNetLoopback, responder->GetPort()));
        transfer.listener = &heard;
    }
    // Frames until the list is empty (at most 10 s).
    void Run() {
        const uint32_t deadline = qvSysTickCount() + 10000;
        // An empty list means that every transfer has ended, well or badly, so tests check the
        // error code afterwards. If time runs out the loop just stops, and those checks fail.
        while (qvNetResourceORBList::Get().Count() > 0 && static_cast<int32_t>(qvSysTickCount() - deadline) < 0) {
            game.Update(qvSysGetTime());
            qvNetResourceORBList::Get().RefreshAll();
            server->Poll();
            qvSysSleep(1);
        }
    }
    std::string folder;
    std::vector<uint8_t> content;
    qvNetServiceUDP game{0};
    std::unique_ptr<LocalServer> server;
    qvNetResourceORB transfer;
    Heard heard;
};

TEST_F(ResourceTransferTest, ADownloadFetchesTheFileByChunks) {
    for (bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "a busy server" : "at once");
        FileResponder files(folder.c_str(), FreePort());
        files.comeBackLater = busy;
        Serve(&files);
        // Assigning a fresh value clears the counts but keeps the object's address, so the
        // listener pointer in the transfer stays good. The old buffer is freed by it, which is why
        // the transfer's destination is cleared next.
        heard = Heard{};
        transfer.SetDatas(nullptr, 0);
        transfer.SetName("data.bin");
        ASSERT_TRUE(transfer.StartDownload());
        Run();
        EXPECT_EQ(transfer.GetState(), kResourceIdle) << "the list resets it once finished";
        EXPECT_EQ(transfer.GetLastError(), kResourceNoFailure);
        EXPECT_EQ(heard.completes, 1);
        EXPECT_EQ(heard.errors, 0);
        EXPECT_EQ(heard.asked, 3000u) << "the listener gives the destination";
        EXPECT_EQ(heard.buffer, content);
        // 1200 * 100 / 3000 = 40 and 2400 * 100 / 3000 = 80. The last chunk adds no 100; the end
        // is told by the completion call instead.
        EXPECT_EQ(heard.percents, (std::vector<uint32_t>{40, 80})) << "1200 and 2400 of 3000";
        EXPECT_EQ(files.Opened(), busy ? 2 : 1) << "told to come back later, it opens the file again";
        // Ends the server while `files`, a local of this pass, still exists. The next pass makes
        // both anew on another port.
        server.reset();
    }
}

TEST_F(ResourceTransferTest, AnUploadGoesOutAsChunksOf1200) {
    FileResponder files(folder.c_str(), FreePort());
    Serve(&files);
    // 2500 bytes make two full chunks and a rest: 1200 + 1200 + 100.
    std::vector<uint8_t> upload(content.begin(), content.begin() + 2500);
    transfer.SetDatas(upload.data(), static_cast<uint32_t>(upload.size()));
    transfer.SetName("up.bin");
    ASSERT_TRUE(transfer.StartUpload());
    Run();
    EXPECT_EQ(transfer.GetLastError(), kResourceNoFailure);
    EXPECT_EQ(heard.completes, 1);
    EXPECT_EQ(files.putChunks, (std::vector<int>{1200, 1200, 100}));
    EXPECT_EQ(files.uploads["up.bin"], upload);
}

TEST_F(ResourceTransferTest, WrongAnswersEndTheDownloadWithFailure1) {
    const struct Case {
        const char* what;
        ScriptedFiles::Mode mode;
        bool give;
    } cases[] = {
        {"an answer at another offset", ScriptedFiles::kOtherOffset, true},
        {"a code-0 answer without data", ScriptedFiles::kNoData, true},
        {"no destination given", ScriptedFiles::kOtherOffset, false},
        {"a file larger than the destination", ScriptedFiles::kHuge, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedFiles scripted(c.mode);
        Serve(&scripted);
        heard = Heard{};
        heard.give = c.give && c.mode != ScriptedFiles::kHuge;
        std::vector<uint8_t> small(100);
        // Only the huge case gets a destination beforehand, 100 bytes for a file of 3000000000.
        // The others start with none, so the listener is asked and `give` decides.
        transfer.SetDatas(c.mode == ScriptedFiles::kHuge ? small.data() : nullptr,
                          c.mode == ScriptedFiles::kHuge ? 100 : 0);
        transfer.SetName("any.bin");
        ASSERT_TRUE(transfer.StartDownload());
        const uint32_t deadline = qvSysTickCount() + 10000;
        // Refreshes the transfer directly instead of calling Run, since the list would reset it to
        // idle and the finished state could not be checked.
        while (transfer.GetState() != kResourceFinished && static_cast<int32_t>(qvSysTickCount() - deadline) < 0) {
            game.Update(qvSysGetTime());
            transfer.Refresh();
            server->Poll();
            qvSysSleep(1);
        }
        EXPECT_EQ(transfer.GetState(), kResourceFinished);
        EXPECT_EQ(transfer.GetLastError(), kResourceDownloadFailed);
        EXPECT_EQ(heard.errors, 1);
        if (c.mode == ScriptedFiles::kHuge) {
            EXPECT_EQ(small, std::vector<uint8_t>(100)) << "nothing written";
        }
        // The error was reported by the transfer itself; this pass of the list adds the completion
        // call and removes the entry. A failed transfer thus tells its listener both, the error
        // first.
        qvNetResourceORBList::Get().RefreshAll();
        EXPECT_EQ(heard.completes, 1) << "the list tells the end after the failure";
        EXPECT_EQ(qvNetResourceORBList::Get().Count(), 0);
        server.reset();
    }
}

TEST_F(ResourceTransferTest, ASecondStartRestartsAndAMissingFileFails) {
    FileResponder files(folder.c_str(), FreePort());
    Serve(&files);
    transfer.SetName("data.bin");
    ASSERT_TRUE(transfer.StartDownload());
    // Starts again while the first download is under way. The transfer must begin afresh and keep
    // its single place in the list.
    ASSERT_TRUE(transfer.StartDownload());
    EXPECT_EQ(qvNetResourceORBList::Get().Count(), 1) << "listed once";
    Run();
    EXPECT_EQ(transfer.GetLastError(), kResourceNoFailure);
    EXPECT_EQ(heard.buffer, content);

    heard = Heard{};
    transfer.SetDatas(nullptr, 0);
    transfer.SetName("absent.bin");
    ASSERT_TRUE(transfer.StartDownload());
    const uint32_t deadline = qvSysTickCount() + 10000;
    // Neither the transfer nor the list is refreshed here: the failure arrives with the server's
    // answer during the transport's update.
    while (transfer.GetState() != kResourceFinished && static_cast<int32_t>(qvSysTickCount() - deadline) < 0) {
        game.Update(qvSysGetTime());
        server->Poll();
        qvSysSleep(1);
    }
    EXPECT_EQ(transfer.GetLastError(), kResourceDownloadFailed);
    EXPECT_EQ(heard.errors, 1);
    // The list was never refreshed, so it still holds the transfer. It is shared by the whole
    // process, and the entry has to go before the fixture's transfer is destroyed.
    qvNetResourceORBList::Get().Remove(&transfer);

    // Without a service and a server both starts are refused at once, and the error code names the
    // direction that failed.
    qvNetResourceORB unlinked;
    EXPECT_FALSE(unlinked.StartDownload());
    EXPECT_EQ(unlinked.GetLastError(), kResourceDownloadFailed);
    EXPECT_FALSE(unlinked.StartUpload());
    EXPECT_EQ(unlinked.GetLastError(), kResourceUploadFailed);
}

TEST(ResourcePercent, TotalsAboveFortyTwoMegabytesCountRight) {
    // 2000000000 * 100 does not fit in 32 bits, where the limit is passed from about 42.9 million
    // bytes on. The true value of 66.67 is cut to 66.
    EXPECT_EQ(qvNetResourceORB::PercentOf(2000000000u, 3000000000u), 66u);
    EXPECT_EQ(qvNetResourceORB::PercentOf(50000000u, 100000000u), 50u);
    // A total of 0 gives 0 instead of a division by zero.
    EXPECT_EQ(qvNetResourceORB::PercentOf(5, 0), 0u);
}

}  // namespace resourcetransfer

// The player-save writer: the two slots in turn, the sequence number, failed writes and the writer
// thread.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include "GameAppFakes.h"
#include "online/GServiceOnline.h"
#include "player/GServicePlayerData.h"
#include "qvSys/qvSysTime.h"

namespace {

// Runs the save writer of GGameApplication against a storage kept in memory, which records the
// containers opened, their files and the releases. A save takes three steps in order: RequestSave
// marks it pending, FrameHook builds the image, and SaveStep writes that image with the common
// data into a slot. The fixture resets the player service, which all tests share, and gives each
// test a fresh application and storage. The parameterized suites vary the starting state, and the
// last test leaves the writing to the application's own thread.
class SaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        GServicePlayerData& playerData = GetPlayerDataService();
        *playerData.GetPlayer() = CPlayerData();
        playerData.GetPlayer()->profileReady = true;
        playerData.online = false;
        app.SetSaveStorage(&storage);
    }

    // One request, then the frame's save hook and save step.
    bool SaveOnce() {
        app.RequestSave();
        return Frame();
    }
    // The hook has to come first, because SaveStep writes the image the hook built. True means
    // that a save was attempted, not that it reached the storage: the failure tests get true here
    // and then find HasSaveResult false.
    bool Frame() {
        app.FrameHook();
        return app.SaveStep();
    }
    // Both files must be there, since a slot with only one of them is half a save. Files from an
    // earlier save satisfy this too, so tests that care about the order also compare
    // storage.opened.
    bool Written(const std::string& slot) const {
        auto container = storage.containers.find(slot);
        return container != storage.containers.end() && container->second.count(kSaveImageFileName) &&
               container->second.count(kCommonDataFileName);
    }

    GGameApplication app{GApplicationDesc{}};
    MemorySaveStorage storage;
};

}  // namespace

TEST_F(SaveTest, TwoSavesGoToTheSecondSlotThenTheFirst) {
    ASSERT_TRUE(SaveOnce());
    // A fresh writer stands on "playersave" with counter 0 and moves to the other slot before
    // writing, which is why the first save lands in "playersave2".
    EXPECT_EQ(storage.opened, std::vector<std::string>({"playersave2"}));
    EXPECT_TRUE(Written("playersave2"));
    EXPECT_STREQ(app.GetSaveSlotName(), "playersave2");
    EXPECT_TRUE(app.HasSaveResult());
    EXPECT_FALSE(app.IsSavePending());

    ASSERT_TRUE(SaveOnce());
    EXPECT_EQ(storage.opened, std::vector<std::string>({"playersave2", "playersave"}));
    EXPECT_TRUE(Written("playersave"));
    EXPECT_STREQ(app.GetSaveSlotName(), "playersave");
    // One release for each container opened; a missing one would leave a slot open.
    EXPECT_EQ(storage.releases, 2);
}

// A change saved while an image waits for its write is not in that image: its request stays pending
// after the write and the next frame saves it.
TEST_F(SaveTest, ARequestAfterTheImageWasBuiltGetsASaveOfItsOwn) {
    CPlayerData& player = *GetPlayerDataService().GetPlayer();
    player.playerRecord.SetMoney(100);
    app.RequestSave();
    app.FrameHook();  // the image with 100
    player.playerRecord.SetMoney(250);
    app.RequestSave();
    // The player has 250 by now, but this step still writes the image built at 100.
    ASSERT_TRUE(app.SaveStep());
    EXPECT_TRUE(app.IsSavePending()) << "the second request was answered by the image built before it";
    const std::vector<uint8_t> first = storage.containers["playersave2"][kSaveImageFileName];
    // No RequestSave comes before this frame, so only the request left over from above can cause
    // the save.
    ASSERT_TRUE(Frame());
    EXPECT_FALSE(app.IsSavePending());
    EXPECT_EQ(storage.opened, std::vector<std::string>({"playersave2", "playersave"}));
    EXPECT_NE(storage.containers["playersave"][kSaveImageFileName], first);
}

// "Player Save (month/day/year - hour:minute'second'')", the year in full.
TEST_F(SaveTest, TheContainerIsDescribedWithTheLocalTime) {
    ASSERT_TRUE(SaveOnce());
    // Writing the common data alone opens a container as well, which gives the second description.
    ASSERT_TRUE(app.WriteCommonData());
    ASSERT_EQ(storage.descriptions.size(), 2u);
    // Month, day and hour carry no leading zero while minute and second have two digits: 9:05'07''
    // matches and 09:05'07'' does not. Seconds may go past 59, which leaves room for a leap
    // second.
    const std::wregex format(
        LR"(Player Save \((?:[1-9]|1[0-2])/(?:[1-9]|[12][0-9]|3[01])/20[0-9]{2} - (?:[0-9]|1[0-9]|2[0-3]):[0-5][0-9]'[0-6][0-9]''\))");
    for (const std::wstring& description : storage.descriptions) {
        EXPECT_TRUE(std::regex_match(description, format)) << std::string(description.begin(), description.end());
    }
}

TEST_F(SaveTest, ImagesArePaddedToWholeBlocks) {
    ASSERT_TRUE(SaveOnce());
    for (const auto& [name, bytes] : storage.containers["playersave2"]) {
        // An empty file would pass the block check below, since 0 is a multiple of any size.
        EXPECT_FALSE(bytes.empty()) << name;
        EXPECT_EQ(bytes.size() % kSaveBlockSize, 0u) << name;
    }
}

TEST_F(SaveTest, WithoutAlternationTheCurrentSlotIsRewritten) {
    app.SetSaveAlternate(false);
    ASSERT_TRUE(SaveOnce());
    ASSERT_TRUE(SaveOnce());
    EXPECT_EQ(storage.opened, std::vector<std::string>({"playersave", "playersave"}));
    EXPECT_STREQ(app.GetSaveSlotName(), "playersave");
}

TEST_F(SaveTest, NoRequestWritesNothing) {
    EXPECT_FALSE(Frame());
    EXPECT_TRUE(storage.opened.empty());
}

// Each case spoils one condition for saving and leaves the others good, so a wait can only come
// from that condition.
struct BlockedCase {
    const char* name;
    bool profileReady;
    bool storageReady;
    bool onlineUploadRunning;
};

// GoogleTest finds this by argument type and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const BlockedCase& c, std::ostream* out) { *out << c.name; }

class SaveBlockedTest : public SaveTest, public ::testing::WithParamInterface<BlockedCase> {};

TEST_P(SaveBlockedTest, ARequestWaitsWhileTheSaveCannotBeTaken) {
    const BlockedCase& c = GetParam();
    GetPlayerDataService().GetPlayer()->profileReady = c.profileReady;
    storage.ready = c.storageReady;
    GetPlayerDataService().online = c.onlineUploadRunning;
    GetOnlineService().saveUpload.running = c.onlineUploadRunning ? 1 : 0;
    EXPECT_FALSE(SaveOnce());
    EXPECT_TRUE(app.IsSavePending());
    EXPECT_TRUE(storage.opened.empty());

    // The conditions are mended without a new request, so the save that follows is the one that
    // waited. In the upload case the service is still online here: the end of the upload is enough
    // to let the save through.
    GetPlayerDataService().GetPlayer()->profileReady = true;
    storage.ready = true;
    GetOnlineService().saveUpload.running = 0;
    EXPECT_TRUE(Frame());
    EXPECT_FALSE(app.IsSavePending());
    // The player service is shared between tests, so the online flag must not stay set.
    GetPlayerDataService().online = false;
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveBlockedTest,
                         ::testing::Values(BlockedCase{"NoProfile", false, true, false},
                                           BlockedCase{"StorageNotReady", true, false, false},
                                           BlockedCase{"UploadRunning", true, true, true}),
                         [](const ::testing::TestParamInfo<BlockedCase>& info) { return info.param.name; });

struct SequenceCase {
    uint32_t before;
    uint32_t after;
};

void PrintTo(const SequenceCase& c, std::ostream* out) { *out << std::hex << c.before << " -> " << c.after; }

class SaveSequenceTest : public SaveTest, public ::testing::WithParamInterface<SequenceCase> {};

// The advanced number goes into the header's second word; it goes back to 0 at 0xFFFFFFEF.
TEST_P(SaveSequenceTest, TheSequenceNumberAdvancesAndWraps) {
    // Set after SetUp and before the first save; the storage holds no slot numbers here, so the
    // count continues from this value.
    app.SetSaveCounter(GetParam().before);
    ASSERT_TRUE(SaveOnce());
    EXPECT_EQ(app.GetSaveCounter(), GetParam().after);
    EXPECT_EQ(GetPlayerDataService().GetPlayer()->saveHeader.words[1], GetParam().after);
}

// 0xFFFFFFEE is the last number in use: one more would be 0xFFFFFFEF, which becomes 0.
INSTANTIATE_TEST_SUITE_P(Values, SaveSequenceTest,
                         ::testing::Values(SequenceCase{0, 1}, SequenceCase{0xFFFFFFED, 0xFFFFFFEE},
                                           SequenceCase{0xFFFFFFEE, 0}),
                         [](const ::testing::TestParamInfo<SequenceCase>& info) {
                             // Test names take letters, digits and underscores only, and the
                             // number comes out in decimal: 0xFFFFFFED gives From4294967277.
                             return "From" + std::to_string(info.param.before);
                         });

// The sequence numbers the two slots hold when the game starts, and where its first save goes.
struct ResumeCase {
    const char* name;
    uint32_t first;   // "playersave"
    uint32_t second;  // "playersave2"
    const char* written;
    uint32_t sequence;
};

void PrintTo(const ResumeCase& c, std::ostream* out) { *out << c.name; }

class SaveResumeTest : public SaveTest, public ::testing::WithParamInterface<ResumeCase> {};

// The writer continues after the newest slot, counting around the wrap: the slot after the wrap (0)
// is the newest, and the next save goes into the other slot.
TEST_P(SaveResumeTest, TheFirstSaveFollowsTheNewestSlotAcrossTheWrap) {
    // SetUp has already handed over the storage, so the writer must read these numbers during the
    // save and not when it receives the storage.
    storage.slotSequences["playersave"] = GetParam().first;
    storage.slotSequences["playersave2"] = GetParam().second;
    ASSERT_TRUE(SaveOnce());
    EXPECT_EQ(storage.opened, std::vector<std::string>({GetParam().written}));
    // The storage must hold the new number as well as the writer, because the next start finds the
    // newest slot by it.
    EXPECT_EQ(storage.slotSequences[GetParam().written], GetParam().sequence);
    EXPECT_EQ(app.GetSaveCounter(), GetParam().sequence);
}

// With 7 and 9 the second slot is newest, so the save goes to "playersave" as 10. With 0xFFFFFFFF
// and 0 a plain comparison would pick the first slot; counted around the wrap, 0 is newer and the
// save goes to "playersave" as 1.
INSTANTIATE_TEST_SUITE_P(Cases, SaveResumeTest,
                         ::testing::Values(ResumeCase{"AllOnesThenZero", 0xFFFFFFFFu, 0u, "playersave", 1u},
                                           ResumeCase{"ZeroThenAllOnes", 0u, 0xFFFFFFFFu, "playersave2", 1u},
                                           ResumeCase{"LastBeforeTheWrapThenZero", 0xFFFFFFEEu, 0u, "playersave", 1u},
                                           ResumeCase{"ZeroThenLastBeforeTheWrap", 0u, 0xFFFFFFEEu, "playersave2", 1u},
                                           ResumeCase{"SevenThenNine", 7u, 9u, "playersave", 10u},
                                           ResumeCase{"NineThenSeven", 9u, 7u, "playersave2", 10u}),
                         [](const ::testing::TestParamInfo<ResumeCase>& info) { return std::string(info.param.name); });

// The cases stop a save at its three stages: opening the container, writing the image and writing
// the common data.
struct FailureCase {
    const char* name;
    bool failOpen;
    const char* failWrite;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class SaveFailureTest : public SaveTest, public ::testing::WithParamInterface<FailureCase> {};

// A save that did not reach the storage is not reported as written: it stays pending, keeps the slot
// and the sequence number, and is tried again when the next save is requested.
TEST_P(SaveFailureTest, AFailedWriteStaysPendingUntilTheNextRequest) {
    storage.failOpen = GetParam().failOpen;
    storage.failWrite = GetParam().failWrite;
    ASSERT_TRUE(SaveOnce());
    EXPECT_FALSE(app.HasSaveResult());
    EXPECT_TRUE(app.IsSavePending());
    EXPECT_STREQ(app.GetSaveSlotName(), "playersave");
    EXPECT_EQ(app.GetSaveCounter(), 0u);
    // A refused container was never held and needs no release; one that did open must be released
    // even though a write into it failed.
    EXPECT_EQ(storage.releases, GetParam().failOpen ? 0 : 1);

    EXPECT_FALSE(Frame());  // no retry every frame
    // The storage lists a refused open too, so a count of 1 shows that the second frame did not
    // even try.
    EXPECT_EQ(storage.opened.size(), 1u);

    storage.failOpen = false;
    storage.failWrite.clear();
    ASSERT_TRUE(SaveOnce());
    EXPECT_TRUE(app.HasSaveResult());
    EXPECT_FALSE(app.IsSavePending());
    // The retry goes to the slot that failed and takes number 1, so the failed attempt used up
    // neither.
    EXPECT_TRUE(Written("playersave2"));
    EXPECT_EQ(app.GetSaveCounter(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveFailureTest,
                         ::testing::Values(FailureCase{"ContainerRefused", true, ""},
                                           FailureCase{"ImageNotWritten", false, "playersave"},
                                           FailureCase{"CommonDataNotWritten", false, "commondt.sav"}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// A player image that does not fit its buffer comes out empty: nothing of that save is written, and
// the slot name and counter stay as they were.
TEST_F(SaveTest, AnImageThatOverflowsItsBufferIsNeverWritten) {
    ASSERT_TRUE(SaveOnce());
    ASSERT_STREQ(app.GetSaveSlotName(), "playersave2");
    ASSERT_EQ(app.GetSaveCounter(), 1u);
    // Far too small for a player image, so the build fails before anything can be written. The
    // good save in "playersave2" has to survive this.
    app.SetSaveImageCapacity(64);
    ASSERT_TRUE(SaveOnce());
    EXPECT_FALSE(app.HasSaveResult());
    EXPECT_TRUE(app.IsSavePending());
    EXPECT_STREQ(app.GetSaveSlotName(), "playersave2");
    EXPECT_EQ(app.GetSaveCounter(), 1u);
    EXPECT_FALSE(Written("playersave")) << "the other slot was given a save without its image";

    app.SetSaveImageCapacity(kSaveImageBufferSize);
    // The retry takes the slot and number the failed save would have had: "playersave" and 2.
    ASSERT_TRUE(SaveOnce());
    EXPECT_TRUE(Written("playersave"));
    EXPECT_EQ(app.GetSaveCounter(), 2u);
}

TEST_F(SaveTest, AReRequestWritesOnceMoreIntoTheOtherSlot) {
    // The result tells whether the lock was already held: false for the first call, true for the
    // second.
    EXPECT_FALSE(app.LockSaveRequest());
    EXPECT_TRUE(app.LockSaveRequest());
    ASSERT_TRUE(SaveOnce());
    EXPECT_FALSE(app.IsSaveRequestLocked());
    // The save released the lock but set itself pending again, which is how one locked request
    // leads to two writes.
    EXPECT_TRUE(app.IsSavePending());
    ASSERT_TRUE(app.SaveStep());  // armed again without a new request
    EXPECT_EQ(storage.opened, std::vector<std::string>({"playersave2", "playersave"}));
    EXPECT_FALSE(app.IsSavePending());
}

TEST_F(SaveTest, NothingIsWrittenOnceTheGameQuits) {
    app.RequestSave();
    app.FrameHook();
    // Quitting after the image is built shows that SaveStep itself refuses; a request and a
    // finished image are both waiting.
    app.quit = true;
    EXPECT_FALSE(app.SaveStep());
    EXPECT_TRUE(storage.opened.empty());
}

TEST_F(SaveTest, TheOptionsWriteTheCommonDataAloneIntoTheCurrentSlot) {
    ASSERT_TRUE(app.WriteCommonData());
    // Unlike a full save this does not change slots, so it goes to "playersave", where a fresh
    // writer stands.
    EXPECT_EQ(storage.opened, std::vector<std::string>({"playersave"}));
    ASSERT_EQ(storage.containers["playersave"].size(), 1u);
    EXPECT_EQ(storage.containers["playersave"].count(kCommonDataFileName), 1u);
}

TEST(SaveWriterThreadTest, TheWriterThreadWritesTheSaveAndIsJoined) {
    GServicePlayerData& playerData = GetPlayerDataService();
    *playerData.GetPlayer() = CPlayerData();
    playerData.GetPlayer()->profileReady = true;
    // Declared outside the block so that it outlives the application, whose thread writes into it.
    MemorySaveStorage storage;
    {
        GApplicationDesc desc;
        desc.saveThread = true;
        GGameApplication app(desc);
        ASSERT_TRUE(app.HasSaveThread());
        app.SetSaveStorage(&storage);
        app.RequestSave();
        app.FrameHook();
        // Nothing here calls SaveStep; the thread has to pick up the image. The loop is bounded so
        // that a thread that never writes fails the test instead of hanging it.
        for (int i = 0; i < 10000 && !app.HasSaveResult(); ++i) {
            qvSysSleep(1);
        }
        EXPECT_TRUE(app.HasSaveResult());
        EXPECT_FALSE(app.IsSavePending());
    }
    // Read after the block has destroyed the application and joined its thread, so no write can be
    // going on at the same time.
    EXPECT_EQ(storage.opened, std::vector<std::string>({"playersave2"}));
}

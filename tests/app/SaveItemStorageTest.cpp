// The player save from the application's writer to the per-user folder: enciphered, alternating
// between the items "playersave2" and "playersave", and a failed write that keeps the last good save.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/GGameApplication.h"
#include "data/GSaveItemStorage.h"
#include "../support/StorageTestRoot.h"
#include "player/GServicePlayerData.h"
#include "qvFile/qvFile.h"

namespace fs = std::filesystem;

namespace {

class SaveItemStorageTest : public testing::Test {
protected:
    void SetUp() override {
        root = UseStorageTestRoot("save-items");
        ASSERT_FALSE(HasFailure());
        GServicePlayerData& playerData = GetPlayerDataService();
        *playerData.GetPlayer() = CPlayerData();
        playerData.GetPlayer()->profileReady = true;
        playerData.online = false;
    }
    void TearDown() override {
        GSaveItemStorage::SetFaultHook(nullptr);
        qvFileGetProfileManager()->Clear();
        fs::remove_all(root);
    }

    bool SaveOnce() {
        app.RequestSave();
        app.FrameHook();
        return app.SaveStep();
    }
    std::string File(const std::string& item, const std::string& file) const {
        std::ifstream in(root + "savegame/Alice/" + item + "/" + file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static std::string Deciphered(std::string bytes) {
        qvXteaDecipherBuffer(static_cast<uint32_t>(bytes.size()), reinterpret_cast<uint8_t*>(bytes.data()));
        return bytes;
    }
    // The images are big-endian.
    static uint32_t Word(const std::string& bytes, int index) {
        uint32_t word = 0;
        for (int i = 0; i < 4; ++i) {
            word = word << 8 | static_cast<uint8_t>(bytes[4 * index + i]);
        }
        return word;
    }

    std::string root;
    GGameApplication app{GApplicationDesc{}};
};

int32_t g_failAt = 0;
int32_t g_steps = 0;

bool FailAtStep(GSaveStep, const char*) { return ++g_steps != g_failAt; }

}  // namespace

TEST_F(SaveItemStorageTest, TheGameWritesThroughTheSaveItems) {
    GSaveItemStorage storage;
    app.SetSaveStorage(&storage);
    ASSERT_TRUE(SaveOnce());
    ASSERT_TRUE(SaveOnce());
    EXPECT_STREQ(app.GetSaveSlotName(), "playersave");

    // Both items hold the player save and the common data, enciphered block by block.
    const std::string first = File("playersave2", kSaveImageFileName);
    const std::string second = File("playersave", kSaveImageFileName);
    ASSERT_GE(first.size(), 32u);
    ASSERT_GE(second.size(), 32u);
    EXPECT_EQ(first.size() % kXteaBlockSize, 0u);
    EXPECT_NE(Word(first, 1), 1u);  // not stored in the clear
    EXPECT_EQ(Word(Deciphered(first), 1), 1u);   // the save counter of each save
    EXPECT_EQ(Word(Deciphered(second), 1), 2u);
    for (const char* item : {"playersave2", "playersave"}) {
        const std::string common = Deciphered(File(item, kCommonDataFileName));
        ASSERT_GE(common.size(), 8u) << item;
        EXPECT_EQ(Word(common, 0), 52u) << item;  // the version, then the language as a counted buffer
        EXPECT_EQ(common.substr(6, 3), std::string("us\0", 3)) << item;
    }

    // The third save goes to "playersave2" again and fails there at each step in turn: both slots keep
    // their last good save, and the writer's view stays what the storage holds.
    const std::string secondCommon = File("playersave", kCommonDataFileName);
    int32_t failures = 0;
    for (g_failAt = 1;; ++g_failAt) {
        g_steps = 0;
        GSaveItemStorage::SetFaultHook(&FailAtStep);
        const bool stepped = SaveOnce();
        GSaveItemStorage::SetFaultHook(nullptr);
        ASSERT_TRUE(stepped);
        if (app.HasSaveResult()) {
            // Only the flush of the profile's folder comes after the exchange: the slot has changed.
            EXPECT_EQ(g_failAt, g_steps);
            break;
        }
        ++failures;
        EXPECT_FALSE(app.HasSaveResult()) << "step " << g_failAt;
        EXPECT_STREQ(app.GetSaveSlotName(), "playersave") << "step " << g_failAt;
        EXPECT_EQ(File("playersave2", kSaveImageFileName), first) << "step " << g_failAt;
        EXPECT_EQ(File("playersave", kSaveImageFileName), second) << "step " << g_failAt;
        EXPECT_EQ(File("playersave", kCommonDataFileName), secondCommon) << "step " << g_failAt;
        EXPECT_FALSE(fs::exists(root + "savegame/Alice/.playersave2.new")) << "step " << g_failAt;
        ASSERT_LT(g_failAt, 100);
    }
    EXPECT_EQ(failures, 16);  // two folders, three files of four steps each, the copy's flush, the exchange
    EXPECT_TRUE(app.HasSaveResult());
    EXPECT_STREQ(app.GetSaveSlotName(), "playersave2");
    EXPECT_EQ(Word(Deciphered(File("playersave2", kSaveImageFileName)), 1), 3u);
}

// A restarted game continues after the newest whole slot and writes into the other one.
TEST_F(SaveItemStorageTest, ARestartedGameContinuesAfterTheNewestSlot) {
    GSaveItemStorage storage;
    app.SetSaveStorage(&storage);
    app.SetSaveCounter(452);
    ASSERT_TRUE(SaveOnce());  // 453 into "playersave2"
    ASSERT_TRUE(SaveOnce());  // 454 into "playersave"
    ASSERT_TRUE(SaveOnce());  // 455 into "playersave2"

    GGameApplication restarted{GApplicationDesc{}};
    restarted.SetSaveStorage(&storage);
    restarted.RequestSave();
    restarted.FrameHook();
    ASSERT_TRUE(restarted.SaveStep());
    EXPECT_STREQ(restarted.GetSaveSlotName(), "playersave");
    EXPECT_EQ(restarted.GetSaveCounter(), 456u);
    EXPECT_EQ(Word(Deciphered(File("playersave", kSaveImageFileName)), 1), 456u);
    EXPECT_EQ(Word(Deciphered(File("playersave2", kSaveImageFileName)), 1), 455u);

    GSaveSlotInfo info;
    ASSERT_TRUE(storage.ReadSlotInfo("playersave", info));
    EXPECT_EQ(info.record.sequence, 456u);
    EXPECT_EQ(std::wstring(info.record.description).rfind(L"Player Save (", 0), 0u);
}

// A damaged newest slot is not continued from, and is the one written next: the good slot stays.
TEST_F(SaveItemStorageTest, ADamagedSlotIsPassedOverAndWrittenNext) {
    GSaveItemStorage storage;
    app.SetSaveStorage(&storage);
    ASSERT_TRUE(SaveOnce());  // 1 into "playersave2"
    ASSERT_TRUE(SaveOnce());  // 2 into "playersave"
    const std::string good = File("playersave2", kSaveImageFileName);
    {
        std::fstream image(root + "savegame/Alice/playersave/playersave", std::ios::in | std::ios::out | std::ios::binary);
        image.seekp(26);
        image.put('\x5A');  // a flipped byte in the header's seventh word
    }
    GSaveSlotInfo info;
    EXPECT_FALSE(storage.ReadSlotInfo("playersave", info));
    EXPECT_TRUE(info.present);

    GGameApplication restarted{GApplicationDesc{}};
    restarted.SetSaveStorage(&storage);
    restarted.RequestSave();
    restarted.FrameHook();
    ASSERT_TRUE(restarted.SaveStep());
    EXPECT_STREQ(restarted.GetSaveSlotName(), "playersave");
    EXPECT_EQ(restarted.GetSaveCounter(), 2u);
    EXPECT_EQ(File("playersave2", kSaveImageFileName), good);
    EXPECT_TRUE(storage.ReadSlotInfo("playersave", info));
}

// The options write the common data alone: the slot keeps its image and its sequence number.
TEST_F(SaveItemStorageTest, CommonDataAloneKeepsTheSlotsImage) {
    GSaveItemStorage storage;
    app.SetSaveStorage(&storage);
    ASSERT_TRUE(SaveOnce());
    const std::string image = File("playersave2", kSaveImageFileName);
    ASSERT_TRUE(app.WriteCommonData());
    EXPECT_EQ(File("playersave2", kSaveImageFileName), image);
    GSaveSlotInfo info;
    ASSERT_TRUE(storage.ReadSlotInfo("playersave2", info));
    EXPECT_EQ(info.record.sequence, 1u);
    EXPECT_EQ(info.record.fileCount, 2);
}

TEST_F(SaveItemStorageTest, TheApplicationUsesTheSaveItemsByDefault) {
    ASSERT_TRUE(SaveOnce());
    EXPECT_EQ(Word(Deciphered(File("playersave2", kSaveImageFileName)), 1), 1u);
}

TEST_F(SaveItemStorageTest, WithoutAProfileNoContainerOpens) {
    qvFileGetProfileManager()->Clear();
    GSaveItemStorage storage;
    EXPECT_FALSE(storage.OpenContainer("playersave", L"Player Save", 1));
    const uint8_t data[8] = {};
    EXPECT_FALSE(storage.WriteFile("playersave", data, sizeof data));
    EXPECT_FALSE(storage.CommitContainer());
}

// A copy a kill left beside the slot, whatever it holds, goes with the next save of that slot.
TEST_F(SaveItemStorageTest, AStaleCopyIsRemovedByTheNextSave) {
    GSaveItemStorage storage;
    app.SetSaveStorage(&storage);
    const std::string stale = root + "savegame/Alice/.playersave2.new";
    fs::create_directories(stale + "/inner");
    std::ofstream(stale + "/playersave") << "half";
    std::ofstream(stale + "/inner/x") << "x";
    ASSERT_TRUE(SaveOnce());
    EXPECT_TRUE(app.HasSaveResult());
    EXPECT_FALSE(fs::exists(stale));
    GSaveSlotInfo info;
    EXPECT_TRUE(storage.ReadSlotInfo("playersave2", info));
}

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
    static uint32_t Word(const std::string& bytes, int index) {
        uint32_t word = 0;
        memcpy(&word, bytes.data() + 4 * index, sizeof word);
        return word;
    }

    std::string root;
    GGameApplication app{GApplicationDesc{}};
};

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
    EXPECT_EQ(Word(Deciphered(first), 1), 1u);   // the sequence number of each save
    EXPECT_EQ(Word(Deciphered(second), 1), 2u);
    for (const char* item : {"playersave2", "playersave"}) {
        const std::string common = Deciphered(File(item, kCommonDataFileName));
        ASSERT_GE(common.size(), 8u) << item;
        EXPECT_EQ(common.substr(0, 3), std::string("us\0", 3)) << item;
    }

    // The third save goes to "playersave2" again and fails there: both items keep their last good save.
    const std::string secondCommon = File("playersave", kCommonDataFileName);
    fs::create_directories(root + "savegame/Alice/playersave2/playersave.new");
    EXPECT_TRUE(SaveOnce());
    EXPECT_FALSE(app.HasSaveResult());
    EXPECT_TRUE(app.IsSavePending());
    EXPECT_STREQ(app.GetSaveSlotName(), "playersave");
    EXPECT_EQ(File("playersave2", kSaveImageFileName), first);
    EXPECT_EQ(File("playersave", kSaveImageFileName), second);
    EXPECT_EQ(File("playersave", kCommonDataFileName), secondCommon);
}

TEST_F(SaveItemStorageTest, TheApplicationUsesTheSaveItemsByDefault) {
    ASSERT_TRUE(SaveOnce());
    EXPECT_EQ(Word(Deciphered(File("playersave2", kSaveImageFileName)), 1), 1u);
}

TEST_F(SaveItemStorageTest, WithoutAProfileNoContainerOpens) {
    qvFileGetProfileManager()->Clear();
    GSaveItemStorage storage;
    EXPECT_FALSE(storage.OpenContainer("playersave", L"Player Save"));
    const uint8_t data[8] = {};
    EXPECT_FALSE(storage.WriteFile("playersave", data, sizeof data));
}

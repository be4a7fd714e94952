// The lobby's spot pictures: the set "FrontEnd/AllRes/SpotsScr.bnk" gives its pictures to the movies by name,
// and refuses (logged, nothing kept) a missing or damaged bank; a lobby whose spot's own picture cannot be asked
// for shows the set's "undf" over its "picture" clip.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "data/GSFile.h"
#include "flash/GServiceFlash.h"
#include "modes/GMLobby.h"
#include "modes/LobbySpotPictures.h"
#include "worldbankwriter/MapScreenBankWriter.h"

namespace {

class LobbySpotPicturesTest : public ::testing::Test {
protected:
    static std::string& Root() {
        static std::string root;
        return root;
    }
    void SetUp() override {
        const char* home = getenv("XDG_DATA_HOME");
        base = std::string(home && home[0] ? home : "testhome") + "/lobbypictures/" +
               testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base + "/Data/FrontEnd/AllRes");
        Root() = base + "/Data/";
        GSFileHooks hooks;
        hooks.dataRoot = [] { return Root().c_str(); };
        GSFile::SetHooks(hooks);
        ASSERT_TRUE(GetFileService().Init(nullptr));
    }
    void TearDown() override {
        GetFileService().Term();
        GSFile::SetHooks(GSFileHooks{});
        std::filesystem::remove_all(base);
    }
    void Write(const ByteBuffer& bytes) {
        std::ofstream out(Root() + "FrontEnd/AllRes/SpotsScr.bnk", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void WriteSet() {
        MapScreenSpec spec;
        spec.name = "undf";
        ByteBuffer bank;
        std::string error;
        ASSERT_TRUE(BuildMapScreenBank(spec, bank, &error)) << error;
        Write(bank);
    }
    std::string base;
};

TEST_F(LobbySpotPicturesTest, ThePicturesAreFoundByName) {
    WriteSet();
    LobbySpotPictures pictures;
    ASSERT_TRUE(pictures.Load());
    EXPECT_EQ(pictures.GetTextureCount(), 1);
    EXPECT_NE(pictures.Find("undf"), 0u);
    EXPECT_NE(pictures.Find("UNDF"), 0u) << "names are found whatever their case";
    EXPECT_EQ(pictures.Find("und"), 0u);
    EXPECT_EQ(pictures.Find("TIME_01"), 0u);
    EXPECT_EQ(pictures.Find(nullptr), 0u);
    pictures.Release();
    EXPECT_FALSE(pictures.IsLoaded());
    EXPECT_EQ(pictures.Find("undf"), 0u);
}

TEST_F(LobbySpotPicturesTest, AMissingOrDamagedSetIsRefused) {
    LobbySpotPictures pictures;
    EXPECT_FALSE(pictures.Load()) << "read without a bank";
    Write(ByteBuffer(300, 0x5A));
    EXPECT_FALSE(pictures.Load()) << "read from a damaged bank";
    EXPECT_FALSE(pictures.IsLoaded());
    EXPECT_EQ(pictures.Find("undf"), 0u);
}

// The lobby's map-screen holder has no buffer here, so the spot's own picture cannot be asked for: the set's
// "undf" is shown and the "picture" clip painted; the lobby gives both back when it goes.
TEST_F(LobbySpotPicturesTest, WithoutTheSpotsOwnPictureTheLobbyShowsUndf) {
    WriteSet();
    GServiceFlash& flash = GetFlashService();
    const int32_t hooks = flash.drawHookCount;
    {
        GMLobby lobby;
        snprintf(lobby.pictureSpot.bankName, sizeof lobby.pictureSpot.bankName, "%s", "TIME_01");
        lobby.picturePending = true;
        lobby.StepSpotPicture();
        EXPECT_FALSE(lobby.picturePending);
        ASSERT_NE(lobby.picture, 0u);
        EXPECT_EQ(lobby.picture, lobby.spotPictures.Find(kLobbySpotPictureDefault));
        EXPECT_FALSE(lobby.pictureFromScreen);
        EXPECT_TRUE(lobby.pictureHooked);
        EXPECT_EQ(flash.drawHookCount, hooks + 1);
        EXPECT_STREQ(flash.drawHooks[hooks].name, kLobbyPictureHook);
    }
    EXPECT_EQ(flash.drawHookCount, hooks) << "the picture's hook outlived its lobby";
}

}  // namespace

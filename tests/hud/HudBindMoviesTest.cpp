// The HUD's movie chosen by the game mode among the mode's loaded movies ("HUD" in FREE RIDE, "GMEDITOR"
// in the editor, "INTRO", "ICE" in an instant challenge, "HUD_CHA" in every other mode), nothing bound
// and nothing written while the mode's own movie is not ready, the movie filter hiding and showing the
// mode's movies, and a disabled HUD hiding them in every mode but the cinematic viewer.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../qvRender/DeviceLayerFixture.h"
#include "data/GSFile.h"
#include "flash/GServiceFlash.h"
#include "frame/GApplication.h"
#include "frame/GameModeNames.h"
#include "hud/Hud.h"
#include "player/GServicePlayerData.h"
#include "qvFlash/qvFlash.h"
#include "vmfbank/VMFBank.h"

namespace {

class TestApplication : public GApplication {
public:
    TestApplication() : GApplication(GApplicationDesc{}) {}
    bool InitGame() override { return true; }
    void FrameHook() override {}
};

const char* const kMovies[] = {"HUD", "GMEDITOR", "INTRO", "ICE", "HUD_CHA", "GAUGES"};

class HudBindMoviesTest : public DeviceLayerTest {
protected:
    static std::string& Root() {
        static std::string root;
        return root;
    }
    static const char* ProvideRoot() { return Root().c_str(); }

    void SetUp() override {
        DeviceLayerTest::SetUp();
        ASSERT_EQ(Start(), QV_RENDER_READY);
        savedOptions = GetPlayerDataService().options;  // the global layer takes the system's language
        const char* home = getenv("XDG_DATA_HOME");
        base = std::string(home && home[0] ? home : "testhome") + "/hudbind/" +
               testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base + "/Data/Flash/HiRes");
        Root() = base + "/Data/";
        GSFileHooks hooks;
        hooks.dataRoot = &ProvideRoot;
        GSFile::SetHooks(hooks);
        ASSERT_TRUE(GetFileService().Init(nullptr));
        ResetFlash();
        ASSERT_TRUE(flash.Init(nullptr));
        flash.SetRootPath(Root().c_str(), "Flash", 1024);
        for (const char* name : kMovies) {
            WriteMovie(name);
        }
    }
    void TearDown() override {
        ResetFlash();
        GetFileService().WaitPendingLoads();
        GetFileService().Term();
        GSFile::SetHooks(GSFileHooks{});
        std::filesystem::remove_all(base);
        GetPlayerDataService().options = savedOptions;
        DeviceLayerTest::TearDown();
    }
    void ResetFlash() {
        flash.Term();
        flash.descCount = 0;
        flash.depth = 0;
        flash.fontIndex = 0;
        flash.moviePath[0] = flash.resourcePath[0] = '\0';
        flash.commonBank.folder = flash.fontBank.folder = nullptr;
    }
    void WriteMovie(const std::string& name) {
        ByteBuffer bank;
        std::string error;
        ASSERT_TRUE(VMFBuildMovieBank(name, std::string("stage 320 240\nrate 4\nframe\n"), "", bank, &error))
            << error;
        ASSERT_TRUE(WriteFileBytes(base + "/Data/Flash/HiRes/" + name + ".bnk", bank));
    }
    // The named movies declared for the mode and its layer loaded.
    void LoadModeLayer(int32_t mode, const std::vector<const char*>& names) {
        app.currentModeId = mode;
        for (const char* name : names) {
            const int32_t values[kFlashMovieValueCount] = {mode, 64, 4096, 2048};
            ASSERT_TRUE(flash.AddMovie(name, values));
        }
        flash.PushLayer(mode, nullptr, false);
    }
    // The movie's hidden reasons (the HUD's is the bit of value 2); -1 when it is not declared.
    int64_t HideMask(const char* name) {
        int32_t isModeMovie = 0, index = 0;
        if (!flash.FindMovie(name, &isModeMovie, &index)) {
            return -1;
        }
        const FlashMovie* movie = flash.GetMovie(index, isModeMovie);
        return movie ? movie->hideMask : -1;
    }
    // The movie slots in use, each with its movie's name and its loader's state, for a failure's message.
    std::string Slots() {
        std::string out;
        for (int32_t i = 0; i < flash.slotCount; ++i) {
            const FlashMovie& slot = flash.slots[i];
            if (slot.used) {
                out += std::string(" ") + (slot.desc ? slot.desc->name : "?") + ":" + std::to_string(slot.State());
            }
        }
        return out.empty() ? " none" : out;
    }
    static std::string Var(qvFlashHandle movie, const char* path) {
        char text[kFlashTextSize] = {};
        return movie && qvFlashGetVariable(movie, path, text) ? text : "<none>";
    }

    GServiceFlash& flash = GetFlashService();
    TestApplication app;
    std::string base;
    GPlayerOptions savedOptions;
};

TEST_F(HudBindMoviesTest, TheHudMovieIsChosenByTheGameMode) {
    struct Case {
        int32_t mode;
        const char* movie;
    };
    const Case cases[] = {
        {GAME_MODE_FREERIDE, "HUD"},         {GAME_MODE_EDITOR, "GMEDITOR"}, {GAME_MODE_INTRO, "INTRO"},
        {GAME_MODE_INSTANTCHALLENGE, "ICE"}, {GAME_MODE_MISSION, "HUD_CHA"}, {GAME_MODE_LOBBY, "HUD_CHA"},
        {GAME_MODE_JAIL, "HUD_CHA"},
    };
    for (const Case& c : cases) {
        ResetFlash();
        ASSERT_TRUE(flash.Init(nullptr));
        flash.SetRootPath(Root().c_str(), "Flash", 1024);
        // The mode's own movie among two others of the candidates (a layer holds four movies): only the
        // mode's own may be taken.
        std::vector<const char*> names = {c.movie};
        for (const char* other : {"HUD", "HUD_CHA", "ICE"}) {
            if (names.size() < 3 && std::string(other) != c.movie) {
                names.push_back(other);
            }
        }
        names.push_back("GAUGES");
        LoadModeLayer(c.mode, names);
        qvFlashHandle expected = flash.GetPlayerByName(c.movie);
        ASSERT_NE(expected, nullptr) << c.mode << ", slots:" << Slots();
        Hud hud;
        EXPECT_TRUE(hud.BindMovies()) << c.mode;
        EXPECT_EQ(hud.Movie(), expected) << c.mode << " " << c.movie;
        EXPECT_EQ(Var(expected, "/:Sec"), "00") << c.mode << ": the chronometers start at 0";
        for (size_t n = 1; n + 1 < names.size(); ++n) {
            qvFlashHandle other = flash.GetPlayerByName(names[n]);
            ASSERT_NE(other, nullptr) << c.mode << " " << names[n];
            ASSERT_NE(other, expected) << c.mode << " " << names[n];
            EXPECT_EQ(Var(other, "/:Sec"), "<none>") << c.mode << " " << names[n];
        }
    }
}

TEST_F(HudBindMoviesTest, FreeRideWithoutAReadyHudMovieBindsAndWritesNothing) {
    std::filesystem::remove(base + "/Data/Flash/HiRes/HUD.bnk");  // declared but never ready
    LoadModeLayer(GAME_MODE_FREERIDE, {"HUD", "HUD_CHA", "GAUGES"});
    qvFlashHandle other = flash.GetPlayerByName("HUD_CHA");
    ASSERT_NE(other, nullptr) << "slots:" << Slots();
    ASSERT_EQ(flash.GetPlayerByName("HUD"), nullptr);
    Hud hud;
    EXPECT_FALSE(hud.BindMovies());
    EXPECT_EQ(hud.Movie(), nullptr);
    hud.ShowPaintName("Midnight");
    hud.chronometers[kHudChronoSeconds].Set(12);
    for (const char* path : {"/:Sec", "/:WhatFormat", "/:PaintName", "/:Log"}) {
        EXPECT_EQ(Var(other, path), "<none>") << path;
    }
}

TEST_F(HudBindMoviesTest, TheFilterHidesTheModesMoviesItRefuses) {
    LoadModeLayer(GAME_MODE_MISSION, {"HUD_CHA", "GAUGES"});
    Hud hud;
    hud.movieFilter = [](qvFlashHandle movie) { return movie != GetFlashService().GetPlayerByName("GAUGES"); };
    ASSERT_TRUE(hud.BindMovies());
    EXPECT_EQ(HideMask("HUD_CHA"), 0);
    EXPECT_EQ(HideMask("GAUGES"), 2);
    hud.movieFilter = nullptr;  // no filter shows them all
    ASSERT_TRUE(hud.BindMovies());
    EXPECT_EQ(HideMask("HUD_CHA"), 0);
    EXPECT_EQ(HideMask("GAUGES"), 0);
}

TEST_F(HudBindMoviesTest, ADisabledHudHidesTheModesMoviesExceptInTheCinematicViewer) {
    for (const int32_t mode : {GAME_MODE_FREERIDE, GAME_MODE_CINVIEWER}) {
        ResetFlash();
        ASSERT_TRUE(flash.Init(nullptr));
        flash.SetRootPath(Root().c_str(), "Flash", 1024);
        LoadModeLayer(mode, {"HUD", "HUD_CHA"});
        Hud hud;
        hud.enabled = false;
        hud.Update(0.1f, 1.0f);
        const int64_t hidden = mode != GAME_MODE_CINVIEWER ? 2 : 0;
        EXPECT_EQ(HideMask("HUD"), hidden) << mode;
        EXPECT_EQ(HideMask("HUD_CHA"), hidden) << mode;
        EXPECT_EQ(hud.Movie(), nullptr) << mode << ": nothing else runs";
    }
}

}  // namespace

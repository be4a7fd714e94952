#pragma once
// Fixtures of tests that run the real game: from the build's sample data, or from a data folder of the
// test's own holding a generated level. A test that only watches the game as it starts on the sample data
// joins one of the starts that several tests share (SharedGameRun.h) rather than starting a game of its
// own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "ai/AiPool.h"
#include "app/GSConfig.h"
#include "data/GSFile.h"
#include "camera/GSCamera.h"
#include "frame/GameMode.h"
#include "gfx/GfxDeviceNull.h"
#include "physics/GServicePhysics.h"
#include "qvFile/qvFile.h"
#include "qvFile/qvFileProfileManager.h"
#include "qvSys/qvSys.h"
#include "qvSys/qvSysMutex.h"
#include "render/GSRender.h"
#include "world/GSWeather.h"

#ifndef MRV_SAMPLE_DATA_DIR
#error "MRV_SAMPLE_DATA_DIR names the sample data folder (set by tools/sampledata/SampleData.cmake)"
#endif

// Stops or restarts the camera service's own moves while a test places the cameras; the physics step
// reads the flag under its lock.
inline void SetCamerasFrozen(bool frozen) {
    qvSysMutexLock hold(GetPhysicsService().lock);
    GetCameraService().Frozen = frozen;
}

// The game draws on the recording null device, unless the test looks at the pictures it presents
// (DrawPictures before EnterFolder): most tests read the game's state, and drawing real pictures in the
// software rasteriser would cost them a third of their time.
class RunningGameFixture : public ::testing::Test {
protected:
    void DrawPictures() { backend = kGfxBackendOpenGL; }
    // The game starts in the plain rendering mode, which most tests watch, unless the test asks for the
    // HDR mode the sample scripts choose (before EnterFolder).
    void AllowHdr() { hdrAllowed = true; }

    // The game runs from `root`, the folder holding Data/, without its logo videos.
    void EnterFolder(const std::filesystem::path& root) {
        GSRenderVideoSettings& video = GetRenderService().video;
        previousBackend = video.backend;
        video.backend = backend;
        video.hdrAllowed = hdrAllowed;
        GfxNullResetState();
        previous = std::filesystem::current_path(error);
        std::filesystem::current_path(root, error);
        ASSERT_FALSE(error) << error.message();
        qvFileResetCurrentFolders();  // relative paths resolve from the new folder
        GetConfig().settings.playLogoVideos = false;
        // No traffic comes around the player: the scripted drives and pictures of the running tests meet
        // no car they did not make. A test that watches the traffic raises the density for a while.
        GetAiPool().trafficDensity = 0.0f;
        GameModeSetQuitRequested(false);
        // The game waits for its window to be the active application; the offscreen window reports its
        // focus only when first made, and earlier tests may have left the flag clear.
        g_qvSys.active = true;
    }
    void TearDown() override {
        GetAiPool().trafficDensity = 1.0f;
        GetRenderService().video.backend = previousBackend;
        GetRenderService().video.hdrAllowed = true;
        GSWeather::SetRendererHdrMode(0);  // the weather service's copy of the render service's HDR mode
        GfxNullResetState();
        g_qvSys.active = false;
        GameModeSetQuitRequested(false);
        if (!previous.empty()) {
            std::filesystem::current_path(previous, error);
        }
        qvFileResetCurrentFolders();
    }
    static std::filesystem::path SampleRoot() {
        return std::filesystem::path(MRV_SAMPLE_DATA_DIR).parent_path().parent_path();
    }

    std::error_code error;
    std::filesystem::path previous;
    GfxBackend backend = kGfxBackendNull;
    bool hdrAllowed = false;
    GfxBackend previousBackend = kGfxBackendOpenGL;
};

// The game on the sample data as the build makes it.
class SampleGameFixture : public RunningGameFixture {
protected:
    void SetUp() override { EnterFolder(SampleRoot()); }
};

// The same, for tests that look at the pictures the game presents.
class SamplePictureFixture : public RunningGameFixture {
protected:
    void SetUp() override {
        DrawPictures();
        EnterFolder(SampleRoot());
    }
};

// A data folder under the test home holding the sample data, linked entry by entry, with a generated
// level written in place of the sample island's. The level folder is the test's own, so nothing written
// there reaches the build's sample data.
class GeneratedWorldFixture : public RunningGameFixture {
protected:
    void MakeDataFolder(const char* name) {
        const char* home = getenv("XDG_DATA_HOME");
        folder = std::filesystem::absolute(std::string(home && home[0] ? home : "testhome") + "/" + name);
        std::filesystem::remove_all(folder, error);
        std::filesystem::create_directories(folder / "Data");
        for (const auto& entry : std::filesystem::directory_iterator(MRV_SAMPLE_DATA_DIR)) {
            if (entry.path().filename() == "Level") {
                continue;
            }
            std::filesystem::create_directory_symlink(entry.path(), folder / "Data" / entry.path().filename(), error);
            if (error) {
                std::filesystem::create_symlink(entry.path(), folder / "Data" / entry.path().filename(), error);
            }
        }
    }
    std::string DataRoot() const { return (folder / "Data").string() + "/"; }
    void TearDown() override {
        RunningGameFixture::TearDown();
        std::filesystem::remove_all(folder, error);
    }

    std::filesystem::path folder;
};

// A machine on which the game never ran: no profile, no save (in the test home only).
inline bool ForgetEveryProfile() {
    const char* home = getenv("XDG_DATA_HOME");
    if (!home || !home[0]) {
        return false;
    }
    qvFileGetProfileManager()->Clear();
    char root[kFileStorageRootSize];
    GSFileBuildStorageRoot(root, sizeof root);
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(root) / "savegame", error);
    // Profiles a test adds before the game starts are listed where the game reads them.
    qvFileCreatePath(root);
    qvFileSetStorageRoot(root);
    return !error;
}

// The login tests list, add and forget profiles in a home of the test's own under XDG_DATA_HOME: CTest
// runs single tests side by side over one home. Without XDG_DATA_HOME the player's own profiles would be
// at stake, and the home is not ready.
class OwnProfileHome {
public:
    OwnProfileHome() {
        const char* home = getenv("XDG_DATA_HOME");
        if (!home || !home[0]) {
            return;
        }
        shared = home;
        own = shared + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(own, error);
        std::filesystem::create_directories(own, error);
        setenv("XDG_DATA_HOME", own.c_str(), 1);
        ready = !error && ForgetEveryProfile();
    }
    ~OwnProfileHome() {
        if (shared.empty()) {
            return;
        }
        qvFileGetProfileManager()->Clear();
        setenv("XDG_DATA_HOME", shared.c_str(), 1);
        char root[kFileStorageRootSize];
        GSFileBuildStorageRoot(root, sizeof root);
        qvFileSetStorageRoot(root);
        std::filesystem::remove_all(own, error);
    }
    OwnProfileHome(const OwnProfileHome&) = delete;
    OwnProfileHome& operator=(const OwnProfileHome&) = delete;
    bool ready = false;

private:
    std::string shared;
    std::string own;
    std::error_code error;
};

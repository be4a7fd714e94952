#pragma once
// A running game on a level of its own: a data folder under the test home holding the sample data,
// linked entry by entry, with a generated level written in place of the sample island's. The level
// folder is the test's own, so nothing written there reaches the build's sample data.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/GSConfig.h"
#include "frame/GameMode.h"
#include "qvFile/qvFile.h"
#include "qvSys/qvSys.h"

class GeneratedWorldFixture : public ::testing::Test {
protected:
    // Makes the folder `name` and links the sample data into its Data/, all but the level folder.
    void MakeDataFolder(const char* name) {
        previous = std::filesystem::current_path(error);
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

    // Starts the game's folders in the test's folder, once its level is written.
    void EnterDataFolder() {
        std::filesystem::current_path(folder, error);
        ASSERT_FALSE(error) << error.message();
        qvFileResetCurrentFolders();
        GetConfig().settings.playLogoVideos = false;
        GameModeSetQuitRequested(false);
        g_qvSys.active = true;
    }

    void TearDown() override {
        g_qvSys.active = false;
        GameModeSetQuitRequested(false);
        std::filesystem::current_path(previous, error);
        qvFileResetCurrentFolders();
        std::filesystem::remove_all(folder, error);
    }

    std::error_code error;
    std::filesystem::path previous;
    std::filesystem::path folder;
};

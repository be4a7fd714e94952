#pragma once
// Fixtures of the file service tests: a data folder, the per-user folder and map helpers, under the
// test home, with the global file service started and stopped around each test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "bankwriter/BankWriter.h"
#include "data/GSFile.h"
#include "qvFile/qvFile.h"

class FileServiceTest : public testing::Test {
protected:
    static std::string& DataRoot() {
        static std::string root;
        return root;
    }
    static const char* ProvideDataRoot() { return DataRoot().c_str(); }

    void SetUp() override {
        const char* home = getenv("XDG_DATA_HOME");
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        base = std::string(home && home[0] ? home : "testhome") + "/data/" + info->test_suite_name() + "." + info->name();
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base + "/Data");
        // A per-user folder of the test's own: CTest runs tests of this fixture side by side.
        savedHome = home ? std::optional<std::string>(home) : std::nullopt;
        const std::string testHome = std::filesystem::absolute(base + "/home").string();
        std::filesystem::create_directories(testHome);
        setenv("XDG_DATA_HOME", testHome.c_str(), 1);
        DataRoot() = base + "/Data/";
        GSFileHooks hooks;
        hooks.dataRoot = &ProvideDataRoot;
        GSFile::SetHooks(hooks);
        ASSERT_TRUE(files.Init(nullptr));
        storage = testHome + "/Marovane/";
        qvFileGetProfileManager()->Clear();
    }
    void TearDown() override {
        files.WaitPendingLoads();
        files.Term();
        GSFile::SetHooks(GSFileHooks{});
        qvFileGetProfileManager()->Clear();
        std::filesystem::remove_all(base);
        if (savedHome) {
            setenv("XDG_DATA_HOME", savedHome->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }

    void Write(const std::string& path, const ByteBuffer& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(WriteFileBytes(path, bytes));
    }
    void Write(const std::string& path, const std::string& text) { Write(path, ByteBuffer(text.begin(), text.end())); }

    // The data folder's map "bnk1.map" listing loose files, loaded into slot 1.
    void LoadDataMap(const std::vector<MapWriterEntry>& entries) {
        Write(DataRoot() + "bnk1.map", BuildMap(entries));
        files.LoadDataFolderMap();
    }

    std::string Text(const uint8_t* data, uint32_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

    GSFile& files = GetFileService();
    std::string base;
    std::string storage;
    std::optional<std::string> savedHome;
};

#pragma once
// A data folder of the running test's own, "<XDG_DATA_HOME>/data/<suite>.<test>/Data/", emptied and
// set as the file service's data root with the service started on it. Stop waits for the service's
// loads, ends it, puts the default root back and removes the folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "data/GSFile.h"

class TestDataFolder {
public:
    // The folder with the given subfolders of it made; false when the file service did not start.
    bool Start(std::initializer_list<const char*> subfolders) {
        const char* home = getenv("XDG_DATA_HOME");
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        base = std::string(home && home[0] ? home : "testhome") + "/data/" + info->test_suite_name() + "." + info->name();
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base + "/Data");
        for (const char* subfolder : subfolders) {
            std::filesystem::create_directories(base + "/Data/" + subfolder);
        }
        Root() = base + "/Data/";
        GSFileHooks hooks;
        hooks.dataRoot = [] { return Root().c_str(); };
        GSFile::SetHooks(hooks);
        return GetFileService().Init(nullptr);
    }
    void Stop() {
        GetFileService().WaitPendingLoads();
        GetFileService().Term();
        GSFile::SetHooks(GSFileHooks{});
        std::filesystem::remove_all(base);
    }
    // The data root, ending with '/'.
    static std::string& Root() {
        static std::string root;
        return root;
    }

private:
    std::string base;
};

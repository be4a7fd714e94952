#pragma once
// A storage root of its own for each test, inside the test home, with the profile "Alice" selected.
// Header-only: only the tests that use it link the file library.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "qvFile/qvFile.h"

// Makes "<test home>/<group>/<test name>/" afresh, sets it as the storage root and selects "Alice".
inline std::string UseStorageTestRoot(const char* group) {
    const char* home = getenv("XDG_DATA_HOME");
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string root = std::string(home && home[0] ? home : "testhome") + "/" + group + "/" + info->name() + "/";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    qvFileSetStorageRoot(root.c_str());
    qvFileProfileManager* profiles = qvFileGetProfileManager();
    profiles->Clear();
    EXPECT_TRUE(profiles->Add("Alice"));
    profiles->Select(profiles->GetIdOfName("Alice"));
    return root;
}

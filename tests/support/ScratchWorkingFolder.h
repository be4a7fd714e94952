#pragma once
// A scratch folder of its own for each test, inside the test home, that is the working folder between
// Enter and Leave: tests of code that reads data by relative file names write their files into it.

#include <filesystem>

#include <gtest/gtest.h>

class ScratchWorkingFolder {
public:
    // Makes "<test home>/<group>/<test name>/" afresh and makes it the working folder.
    void Enter(const char* group) {
        const char* home = getenv("XDG_DATA_HOME");
        path = std::filesystem::absolute(std::filesystem::path(home && home[0] ? home : "testhome") / group /
                                         testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        previous = std::filesystem::current_path();
        std::filesystem::current_path(path);
    }

    // Gives the working folder back and removes the scratch folder.
    void Leave() {
        if (!previous.empty()) {
            std::filesystem::current_path(previous);
            previous.clear();
        }
        std::filesystem::remove_all(path);
    }

    const std::filesystem::path& Path() const { return path; }

private:
    std::filesystem::path path;
    std::filesystem::path previous;
};

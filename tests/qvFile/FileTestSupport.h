#pragma once
// A fresh folder under the test home for each test, removed afterwards, and small file helpers.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bankwriter/BankWriter.h"

inline std::string TestHome() {
    const char* home = getenv("XDG_DATA_HOME");
    return home && home[0] ? home : (std::filesystem::current_path() / "testhome").string();
}

class ScratchFolder {
public:
    ScratchFolder() {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        path = TestHome() + "/qvFile/" + info->test_suite_name() + "." + info->name();
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }

    std::string path;
};

inline void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(WriteFileBytes(path, ByteBuffer(text.begin(), text.end())));
}

inline ByteBuffer ReadBytes(const std::string& path) {
    ByteBuffer bytes;
    ReadFileBytes(path, bytes);
    return bytes;
}

// A profile's own id, as the list stores it: the low 16 bits of the standard CRC-32 of its name.
inline uint64_t ProfileNameId(const std::string& name) {
    uint32_t reg = 0xFFFFFFFF;
    for (unsigned char c : name) {
        reg ^= c;
        for (int b = 0; b < 8; ++b) {
            reg = (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1u)));
        }
    }
    return ~reg & 0xFFFF;
}

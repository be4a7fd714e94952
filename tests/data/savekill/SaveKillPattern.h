#pragma once
// The bytes the kill test's writer puts into the files of the save with a given sequence number, so
// that the test can tell a whole file of that save from anything else.

#include <cstdint>
#include <vector>

// Whole cipher blocks, as an enciphered image is; the writer appends the image's check to them.
inline std::vector<uint8_t> SaveKillPattern(uint32_t sequence, uint8_t kind) {
    std::vector<uint8_t> bytes((1000 + (sequence * 7919u) % 3000u) / 8 * 8);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(sequence * 31u + i * 7u + kind);
    }
    return bytes;
}

constexpr uint8_t kSaveKillImage = 'I';
constexpr uint8_t kSaveKillCommon = 'C';
constexpr uint32_t kSaveKillCounterWrap = 0xFFFFFFEF;  // the game's counters go back to 0 here

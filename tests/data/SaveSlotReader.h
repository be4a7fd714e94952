#pragma once
// An independent reader of save slots for the tests: the slot record "slotinfo.dat" read field by field
// as stored (tag "SLOT", version 1, sequence, file count, 64 UTF-16 units of description, 40-byte file
// entries of name, size and CRC-32, the record's own CRC-32), and every listed file checked.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct TestSlot {
    bool exists = false;  // the folder is there
    bool whole = false;   // record and files check
    uint32_t sequence = 0;
    std::u16string description;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;  // as listed, with their bytes
};

inline uint32_t TestCrc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

inline std::vector<uint8_t> TestReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline uint32_t TestLE32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

inline TestSlot TestReadSlot(const std::string& folder) {
    TestSlot slot;
    slot.exists = std::filesystem::is_directory(folder);
    if (!slot.exists) {
        return slot;
    }
    const std::vector<uint8_t> record = TestReadFile(folder + "/slotinfo.dat");
    if (record.size() < 148 || record[0] != 'S' || record[1] != 'L' || record[2] != 'O' || record[3] != 'T' ||
        TestLE32(record, 4) != 1) {
        return slot;
    }
    const uint32_t count = TestLE32(record, 12);
    if (count > 8 || record.size() != 148 + 40 * count ||
        TestLE32(record, record.size() - 4) != TestCrc32(record.data(), record.size() - 4)) {
        return slot;
    }
    slot.sequence = TestLE32(record, 8);
    for (size_t i = 0; i < 64; ++i) {
        const char16_t unit = static_cast<char16_t>(record[16 + 2 * i] | record[17 + 2 * i] << 8);
        if (!unit) {
            break;
        }
        slot.description.push_back(unit);
    }
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = 144 + 40 * i;
        const std::string name(reinterpret_cast<const char*>(&record[at]));
        std::vector<uint8_t> bytes = TestReadFile(folder + "/" + name);
        if (bytes.size() != TestLE32(record, at + 32) || TestCrc32(bytes.data(), bytes.size()) != TestLE32(record, at + 36)) {
            return slot;
        }
        slot.files.emplace_back(name, std::move(bytes));
    }
    slot.whole = true;
    return slot;
}

#pragma once
// Writers of the file formats the game reads from its data folder: bank archives, ZC compressed files,
// bank maps and ".big" packs. Shared by the data tools and the tests' fixtures.

#include <cstdint>
#include <string>
#include <vector>

#include "toolinput/ToolInput.h"

using ByteBuffer = std::vector<uint8_t>;

struct BankDate {
    int year = 2007, month = 1, day = 18, hour = 13, minute = 57, second = 15;
};

// Builds a bank image. Entries keep the order they were added in (their index); the name tree is
// sorted. Each table can be left out to make banks of every shape.
class BankWriter {
public:
    void Add(const std::string& name, const void* data, size_t size, uint16_t kind = 0, uint16_t type = 0,
             const BankDate& date = BankDate{});
    // False (with the reason) for a name the tree cannot hold, a date outside the base year's 64 years or
    // a bank that would pass 4 GiB.
    bool Build(ByteBuffer& image, std::string* error = nullptr) const;

    bool withNameTree = true;
    bool withEntryTable = true;
    bool withTypeTable = true;
    bool withIndexB = true;
    uint16_t defaultKind = 0;
    uint16_t defaultType = 0;
    uint32_t headerValue = 0;
    uint32_t baseYear = 2000;
    uint32_t dataAlignment = 16;  // entry data starts on this boundary

private:
    struct Entry {
        std::string name;
        ByteBuffer data;
        uint16_t kind;
        uint16_t type;
        BankDate date;
    };
    std::vector<Entry> entries;
};

// The bank chunk CRC: the CRC-32 register after the payload, without the final inversion.
uint32_t BankChunkCrc(const uint8_t* payload, size_t size);

// ZC: ".ZC\0", the big-endian total size, then chunks of at most chunkSize inflated bytes, each a
// big-endian 16-bit length and one zlib stream (a chunk that compresses past 65535 bytes is split).
bool ZCCompress(const void* data, size_t size, ByteBuffer& out, uint32_t chunkSize = 65535,
                std::string* error = nullptr);

struct MapWriterEntry {
    std::string name;  // relative to the map's prefix
    uint32_t offset = 0;
    uint32_t size = 0;  // once loaded (inflated)
    uint32_t revision = 0;
    bool compressed = false;
};
// "MAP4" (entries sorted by key) or "MAP3" (entries in the given order).
ByteBuffer BuildMap(const std::vector<MapWriterEntry>& entries, bool sorted = true);

// A ".big" pack: files back to back (ZC streams when compressed) and the entries of its map.
class BigWriter {
public:
    bool Add(const std::string& name, const void* data, size_t size, uint32_t revision, bool compress,
             std::string* error = nullptr);
    const ByteBuffer& GetPack() const { return pack; }
    const std::vector<MapWriterEntry>& GetEntries() const { return mapEntries; }

private:
    ByteBuffer pack;
    std::vector<MapWriterEntry> mapEntries;
};

// A whole file of at most `limit` bytes, a device or pipe of at most kToolStreamMax (ToolReadInput);
// `error`, when given, says why it failed.
bool ReadFileBytes(const std::string& path, ByteBuffer& out, std::string* error = nullptr,
                   uint64_t limit = kToolInputMax);
bool WriteFileBytes(const std::string& path, const ByteBuffer& bytes);

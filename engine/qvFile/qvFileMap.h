#pragma once
// A bank map (".map"): the table of contents that finds a file without asking the file system.
//
// File (big-endian): "MAP3" or "MAP4" and a zero byte, then 24-byte entries: key (CRC-32 of the
// normalised relative name), a word not read, offset in the packed archive, size once loaded, revision,
// compressed byte, 3 bytes not read. "MAP4" entries are sorted by key and bisected; "MAP3" are scanned.

#include <cstdint>

#include "qvFile/qvFileDirectAccess.h"

constexpr uint32_t kFileMapHeaderSize = 5;
constexpr uint32_t kFileMapEntrySize = 24;
constexpr int kFileMapTextSize = 260;  // key texts, prefixes, composed paths: 259 characters and a zero
constexpr const char* kFileMapSorted = "MAP4";
constexpr const char* kFileMapUnsorted = "MAP3";

struct qvFileMapEntry {
    uint32_t key = 0;
    uint32_t reserved = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t revision = 0;
    uint8_t compressed = 0;
};

// The key of a name: the prefix removed when the name begins with it (without regard to case), at most
// 259 characters, "\" made "/", lower case, runs of "/" made one. The normalised text goes to keyText.
uint32_t qvFileMapKey(const char* name, const char* prefix, char (&keyText)[kFileMapTextSize]);

class qvFileMap {
public:
    qvFileMap() = default;
    ~qvFileMap() { Empty(); }
    qvFileMap(const qvFileMap&) = delete;
    qvFileMap& operator=(const qvFileMap&) = delete;

    // Takes a loaded map file (from qvMemAlloc; the map frees it). False on a bad signature, with the
    // buffer freed. A map of no entries is accepted but leaves the slot free.
    bool Attach(uint8_t* file, uint32_t size);
    void Empty();  // frees the file; the slot is free again
    bool IsFree() const { return entryBytes == 0; }
    uint32_t GetEntryCount() const { return entryBytes / kFileMapEntrySize; }

    // The decoded entry of a name, valid until the next search of this map; null when absent.
    const qvFileMapEntry* Search(const char* name);
    // prefix + name (less the prefix when it begins with it) + ".zc" when compressed.
    const char* ComposePath(const char* name, bool compressed);

    void SetPrefix(const char* text);
    void SetArchive(const char* name);

    uint8_t* file = nullptr;
    const uint8_t* entries = nullptr;
    uint32_t entryBytes = 0;
    qvFileMapEntry decoded;
    char keyText[kFileMapTextSize] = {};
    char prefix[kFileMapTextSize] = {};
    uint32_t prefixLength = 0;
    char composed[kFileMapTextSize] = {};
    bool unsorted = false;
    bool archiveSet = false;
    char archiveName[kFileMapTextSize] = {};
    bool useDevicePaths = true;
    qvFileStorageItemRecord storage;  // the content pack whose folder holds this map's files

private:
    void Decode(uint32_t index);
};

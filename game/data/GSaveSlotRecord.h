#pragma once
// The record of a save slot, "slotinfo.dat" beside the slot's files: the slot's sequence number, its
// description with the time stamp, and the size and CRC-32 of each file the slot holds, so that a
// damaged slot can be told from a good one without touching the files' own layout.
//
// Stored little-endian:
//   0   tag "SLOT" (the bytes S, L, O, T)
//   4   u32 version (1)
//   8   u32 sequence number of the save the slot holds
//   12  u32 file count N (0 to 8)
//   16  description: 64 UTF-16 code units, zero-padded
//   144 N file entries of 40 bytes: name (32 bytes, zero-padded, at least one zero), u32 size, u32 CRC-32
//   ... u32 CRC-32 of every byte before it
// The CRC-32 is the standard one (reflected 0xEDB88320, register from 0xFFFFFFFF, final inversion).

#include <cstdint>

constexpr const char* kSaveSlotRecordName = "slotinfo.dat";
constexpr uint32_t kSaveSlotRecordVersion = 1;
constexpr int32_t kSaveSlotFiles = 8;               // files one slot may hold
constexpr int32_t kSaveSlotFileNameSize = 32;
constexpr int32_t kSaveSlotDescriptionSize = 64;    // UTF-16 code units kept of the description
constexpr uint32_t kSaveSlotRecordHeaderSize = 144;
constexpr uint32_t kSaveSlotRecordEntrySize = 40;
constexpr uint32_t kSaveSlotRecordMaxSize =
    kSaveSlotRecordHeaderSize + kSaveSlotFiles * kSaveSlotRecordEntrySize + 4;

struct GSaveSlotFile {
    char name[kSaveSlotFileNameSize] = {};
    uint32_t size = 0;
    uint32_t crc = 0;
};

struct GSaveSlotRecord {
    uint32_t sequence = 0;
    wchar_t description[kSaveSlotDescriptionSize] = {};  // ends with a zero
    int32_t fileCount = 0;
    GSaveSlotFile files[kSaveSlotFiles];

    // The entry of a file, null when the record does not list it.
    const GSaveSlotFile* Find(const char* name) const;
    // Adds or replaces a file's entry; false (logged) when the name does not fit or the record is full.
    bool Put(const char* name, uint32_t size, uint32_t crc);
};

// The stored bytes of a record; answers their count (at most kSaveSlotRecordMaxSize).
uint32_t GSaveSlotRecordEncode(const GSaveSlotRecord& record, uint8_t (&out)[kSaveSlotRecordMaxSize]);
// False (logged) for a record that is cut, of another tag or version, lists too many files, holds a
// name without its zero, or fails its check.
bool GSaveSlotRecordDecode(const uint8_t* bytes, uint32_t size, GSaveSlotRecord& out);

#pragma once
// "REFS": the reference collection of a cut-scene file. A u32 entry count, then entries of
// {u8 type, u8 flags, u16 size of the whole entry, [u32 hashcode low, u32 hashcode high], string}:
// flags bit 0 says that the hashcode is there, bit 1 that the entry has a string id (a name, or the text
// of a message). Entries are addressed by index.

#include <cstdint>

#include "qvCinematic/CinChunk.h"

// Resource types of the entries (others are passed through).
constexpr uint8_t kCinResScene = 3;
constexpr uint8_t kCinResMessage = 11;  // MSG
constexpr uint8_t kCinResReference = 12;  // REF
constexpr uint8_t kCinResEffect = 13;  // FX
constexpr uint8_t kCinResSubstitution = 2;

constexpr uint8_t kCinResFlagHashcode = 0x01;
constexpr uint8_t kCinResFlagString = 0x02;
constexpr uint32_t kCinResHeaderSize = 4;

// One entry as read. The string is null unless the entry has a string id that ends within the entry.
struct CinRes {
    const uint8_t* entry = nullptr;
    uint8_t type = 0;
    uint8_t flags = 0;
    uint64_t hashcode = 0;
    const char* string = nullptr;
    uint32_t length = 0;  // characters before the terminator

    bool HasHashcode() const { return (flags & kCinResFlagHashcode) != 0; }
    bool HasStringID() const { return string != nullptr; }
    const uint64_t* Hashcode() const { return HasHashcode() ? &hashcode : nullptr; }
};

class CinResCollection {
public:
    // Keeps the payload and counts the entries that lie whole within it; an entry that runs past the
    // payload (or is shorter than its own header) is reported and ends the collection there.
    void Attach(CinSpan payload);
    void Clear() { *this = CinResCollection(); }

    int32_t NbRes() const { return count; }
    // The entry at an index, found by walking the sizes; an index outside reports and answers false.
    bool Get(int32_t index, CinRes& out) const;
    // Reads the entry that starts at a pointer that Get or the walk gave.
    static CinRes Read(const uint8_t* entry);
    // Calls visit(index, entry) for every entry in order.
    template <typename Visit>
    void ForEach(Visit&& visit) const {
        uint32_t offset = 4;
        for (int32_t index = 0; index < count; ++index) {
            const uint8_t* entry = payload.data + offset;
            visit(index, Read(entry));
            offset += CinReadU16(entry + 2);
        }
    }

private:
    CinSpan payload;
    int32_t count = 0;
};

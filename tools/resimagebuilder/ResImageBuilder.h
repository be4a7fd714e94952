#pragma once
// Writer of resource images: a 16-byte root header, then a tree of chunks written in order. Offsets
// stored in the image that must be resolved against its start are written with AppendOffset (or
// PatchOffset) and listed in "REAL" relocation chunks at Finish, at most 65535 entries each. Index
// chunks are reserved in place and filled with entries sorted by hashcode once the named chunks exist.
// Shared by the data tools and the tests' fixtures; later kinds (textures, materials, geometry,
// object banks) add their records on top of it.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class ResImageBuilder {
public:
    ResImageBuilder(uint16_t major, uint16_t minor, uint32_t kind);

    // Opens a chunk at the current position, inside the open chunk (after its BeginChildren) or at the
    // top level; answers its offset.
    uint32_t BeginChunk(uint32_t tag);
    // What follows in the open chunk are its children: the child offset points here.
    void BeginChildren();
    // Closes the open chunk: its size is the bytes written since it began; a chunk without children
    // gets a child offset equal to its size. Answers the size.
    uint32_t EndChunk();

    uint32_t Append(const void* data, size_t size);  // answers the offset written at
    uint32_t AppendU8(uint8_t value);
    uint32_t AppendU16(uint16_t value);
    uint32_t AppendU32(uint32_t value);
    uint32_t AppendU64(uint64_t value);
    uint32_t AppendF32(float value);
    uint32_t AppendZeros(size_t count);
    void AlignTo(uint32_t alignment);
    // A 32-bit offset from the image's start, listed for relocation.
    uint32_t AppendOffset(uint32_t target);
    void PatchU32(uint32_t at, uint32_t value);
    void PatchOffset(uint32_t at, uint32_t target);

    // An index chunk of `count` entries (16 bytes each: hashcode, value, reserved), to be filled later.
    uint32_t ReserveIndex(uint32_t tag, uint32_t count);
    // Fills a reserved index with (hashcode, offset of the named chunk) pairs, sorted by hashcode as
    // unsigned numbers; every value is listed for relocation. False when the counts differ.
    bool FillIndex(uint32_t index, std::vector<std::pair<uint64_t, uint32_t>> entries);

    // Adds a relocation entry as it stands, whatever it names (for images that must be refused).
    void AddRelocation(uint32_t entry) { relocations.push_back(entry); }

    // Closes the top level, appends the relocation chunks and writes the root's size. Open chunks are
    // closed first.
    std::vector<uint8_t> Finish();

    uint32_t Position() const { return static_cast<uint32_t>(bytes.size()); }
    bool withRelocations = true;
    // When set, Finish keeps only this many bytes and the root states that size: an image whose end
    // falls inside a chunk.
    uint32_t cutAt = 0;

private:
    uint32_t AppendLE(uint64_t value, int bytes);

    struct Open {
        uint32_t start;
        bool children;
    };
    std::vector<uint8_t> bytes;
    std::vector<Open> open;
    std::vector<uint32_t> relocations;
};

constexpr uint32_t kResImageRelocationsPerChunk = 65535;

// A four-character tag as stored (first character lowest).
uint32_t ResImageTag(const char* text);

// An image copied to a 16-byte boundary with `lead` bytes (0..15) before it, as loaders hand images
// over. The buffer ends with the image, so that a read past it is caught by the address sanitizer.
class ResImageBuffer {
public:
    explicit ResImageBuffer(const std::vector<uint8_t>& image, uint32_t lead = 0);
    ~ResImageBuffer();
    ResImageBuffer(const ResImageBuffer&) = delete;
    ResImageBuffer& operator=(const ResImageBuffer&) = delete;
    uint8_t* Data() { return data; }
    uint8_t* Image() { return image; }  // where the handle finds the root
    uint32_t Size() const { return size; }

private:
    uint8_t* storage = nullptr;
    uint8_t* data = nullptr;
    uint8_t* image = nullptr;
    uint32_t size = 0;
};

// A texture animation image: records of an 8-byte header (tag, body size) and the body.
class TexAnimWriter {
public:
    void Record(uint32_t tag, const std::vector<uint8_t>& body);
    // "ANM!" with a version word and a hashcode.
    void Header(uint32_t versionBits, uint64_t key);
    void End();
    const std::vector<uint8_t>& Bytes() const { return bytes; }

private:
    std::vector<uint8_t> bytes;
};

/*
 * Grows one little-endian byte vector into a tree of chunks and goes back to fill in what is known
 * only later. BeginChunk writes a header with empty size and child fields and pushes it on the
 * `open` stack; EndChunk pops the innermost one and patches them. The offset writers and FillIndex
 * record in `relocations` where each offset lies, and Finish turns that list into chunks, so it
 * must come last and once. An aligned buffer for finished images and a flat record writer sit
 * beside it.
 */
#include "resimagebuilder/ResImageBuilder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kChunkHeaderSize = 16;
constexpr uint32_t kIndexEntrySize = 16;
constexpr uint32_t kAlignment = 16;
constexpr uint32_t kChunkSizeField = 8;
constexpr uint32_t kChunkChildField = 12;
constexpr uint32_t kRootSizeField = 8;

void Put(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// Overwrites bytes already written; the four from `at` on must exist, since nothing is checked
// here.
void Store32(std::vector<uint8_t>& out, uint32_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void Store64(std::vector<uint8_t>& out, uint32_t at, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

}  // namespace

// A shorter text leaves the high bytes 0; "REAL" gives 0x4C414552.
uint32_t ResImageTag(const char* text) {
    uint32_t tag = 0;
    for (int i = 0; i < 4 && text[i]; ++i) {
        tag |= static_cast<uint32_t>(static_cast<uint8_t>(text[i])) << (8 * i);
    }
    return tag;
}

ResImageBuilder::ResImageBuilder(uint16_t major, uint16_t minor, uint32_t kind) {
    Put(bytes, major, 2);
    Put(bytes, minor, 2);
    Put(bytes, 0, 4);  // flags
    Put(bytes, 0, 4);  // size, at Finish
    Put(bytes, kind, 4);
}

uint32_t ResImageBuilder::BeginChunk(uint32_t tag) {
    const uint32_t start = Position();
    Put(bytes, tag, 4);
    Put(bytes, 0, 4);
    Put(bytes, 0, 4);
    Put(bytes, 0, 4);
    open.push_back(Open{start, false});
    return start;
}

// A second call on the same chunk changes nothing, so the child offset stays at the first child.
void ResImageBuilder::BeginChildren() {
    if (open.empty() || open.back().children) {
        return;
    }
    open.back().children = true;
    Store32(bytes, open.back().start + kChunkChildField, Position() - open.back().start);
}

uint32_t ResImageBuilder::EndChunk() {
    if (open.empty()) {
        return 0;
    }
    const Open chunk = open.back();
    open.pop_back();
    // The size counts the 16-byte header too: a body of 8 bytes gives 24.
    const uint32_t size = Position() - chunk.start;
    Store32(bytes, chunk.start + kChunkSizeField, size);
    if (!chunk.children) {
        Store32(bytes, chunk.start + kChunkChildField, size);
    }
    return size;
}

uint32_t ResImageBuilder::Append(const void* data, size_t size) {
    const uint32_t at = Position();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
    return at;
}

uint32_t ResImageBuilder::AppendLE(uint64_t value, int bytes) {
    const uint32_t at = Position();
    Put(this->bytes, value, bytes);
    return at;
}

uint32_t ResImageBuilder::AppendU8(uint8_t value) { return AppendLE(value, 1); }
uint32_t ResImageBuilder::AppendU16(uint16_t value) { return AppendLE(value, 2); }
uint32_t ResImageBuilder::AppendU32(uint32_t value) { return AppendLE(value, 4); }
uint32_t ResImageBuilder::AppendU64(uint64_t value) { return AppendLE(value, 8); }

uint32_t ResImageBuilder::AppendF32(float value) {
    uint32_t bits = 0;
    memcpy(&bits, &value, sizeof bits);
    return AppendU32(bits);
}

uint32_t ResImageBuilder::AppendZeros(size_t count) {
    const uint32_t at = Position();
    bytes.insert(bytes.end(), count, 0);
    return at;
}

void ResImageBuilder::AlignTo(uint32_t alignment) {
    // Counted from the image's start: from position 18, an alignment of 16 adds 14 zeros. 0 and 1
    // add none.
    while (alignment > 1 && Position() % alignment != 0) {
        bytes.push_back(0);
    }
}

uint32_t ResImageBuilder::AppendOffset(uint32_t target) {
    const uint32_t at = AppendU32(target);
    // The list keeps where the offset is stored, not what it points to.
    relocations.push_back(at);
    return at;
}

void ResImageBuilder::PatchU32(uint32_t at, uint32_t value) {
    if (at + 4 <= Position()) {
        Store32(bytes, at, value);
    }
}

void ResImageBuilder::PatchOffset(uint32_t at, uint32_t target) {
    PatchU32(at, target);
    // Every call adds an entry, so the field should first be written with AppendU32; one from
    // AppendOffset would be listed twice.
    relocations.push_back(at);
}

uint32_t ResImageBuilder::ReserveIndex(uint32_t tag, uint32_t count) {
    const uint32_t at = BeginChunk(tag);
    AppendZeros(static_cast<size_t>(count) * kIndexEntrySize);
    // Closed at once, so that the chunk's size field tells FillIndex how many entries were
    // reserved.
    EndChunk();
    return at;
}

bool ResImageBuilder::FillIndex(uint32_t index, std::vector<std::pair<uint64_t, uint32_t>> entries) {
    if (index + kChunkHeaderSize > Position()) {
        return false;
    }
    const uint32_t size = bytes[index + 8] | bytes[index + 9] << 8 | bytes[index + 10] << 16 |
                          static_cast<uint32_t>(bytes[index + 11]) << 24;
    if ((size - kChunkHeaderSize) / kIndexEntrySize != entries.size()) {
        return false;
    }
    // Equal hashcodes keep the order the caller gave them.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    uint32_t at = index + kChunkHeaderSize;
    for (const auto& [key, target] : entries) {
        Store64(bytes, at, key);
        Store32(bytes, at + 8, target);
        Store32(bytes, at + 12, 0);
        relocations.push_back(at + 8);
        at += kIndexEntrySize;
    }
    return true;
}

std::vector<uint8_t> ResImageBuilder::Finish() {
    // Relocation chunks have to lie at the top level, so whatever is still open ends first.
    while (!open.empty()) {
        EndChunk();
    }
    if (withRelocations) {
        for (size_t first = 0; first < relocations.size(); first += kResImageRelocationsPerChunk) {
            // 70000 relocations make two chunks, of 65535 and 4465 entries.
            const size_t count = std::min<size_t>(kResImageRelocationsPerChunk, relocations.size() - first);
            BeginChunk(ResImageTag("REAL"));
            for (size_t i = 0; i < count; ++i) {
                AppendU32(relocations[first + i]);
            }
            EndChunk();
        }
    }
    // A cut below 12 bytes is ignored, as the root's size field at 8..11 has to survive for the
    // store below.
    if (cutAt >= kRootSizeField + 4 && cutAt < Position()) {
        bytes.resize(cutAt);
    }
    Store32(bytes, kRootSizeField, Position());
    return bytes;
}

ResImageBuffer::ResImageBuffer(const std::vector<uint8_t>& source, uint32_t lead) {
    // A lead of 18 counts as 2, which keeps `data` inside the granule.
    lead %= kAlignment;
    // One aligned granule ahead of the image holds the lead bytes.
    storage = new (std::align_val_t(kAlignment)) uint8_t[kAlignment + source.size()];
    image = storage + kAlignment;
    data = image - lead;
    size = static_cast<uint32_t>(source.size()) + lead;
    if (!source.empty()) {
        memcpy(image, source.data(), source.size());
    }
}

// Memory from the aligned new has to go back through the aligned delete with the same alignment.
ResImageBuffer::~ResImageBuffer() { operator delete[](storage, std::align_val_t(kAlignment)); }

void TexAnimWriter::Record(uint32_t tag, const std::vector<uint8_t>& body) {
    Put(bytes, tag, 4);
    // The size leaves out the 8-byte record header, unlike the chunk sizes above.
    Put(bytes, body.size(), 4);
    bytes.insert(bytes.end(), body.begin(), body.end());
}

void TexAnimWriter::Header(uint32_t versionBits, uint64_t key) {
    std::vector<uint8_t> body;
    Put(body, versionBits, 4);
    Put(body, 0, 4);
    Put(body, key, 8);
    Record(ResImageTag("ANM!"), body);
}

void TexAnimWriter::End() { Record(ResImageTag("EOF!"), {}); }

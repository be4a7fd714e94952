#pragma once
// The read cursor over one entry of a scenaric bank. Every read is checked against the entry's end: a
// read past it fails, leaves the cursor where it was and marks the reader as failed. Blocks (a 32-bit
// magic, a 32-bit size counted from the block's first byte, the content) nest up to 16 deep; closing a
// block moves to its end whatever its content consumed.
// The format version of the bank being parsed is one value shared by every reader of bank elements.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

constexpr int32_t kSCBankReaderDepth = 16;  // nesting of open blocks

class SCBankReader {
public:
    // base: the image the entry lies in (alignment is counted from it); [start, end): the entry.
    SCBankReader(const uint8_t* base, const uint8_t* start, const uint8_t* end);

    bool ReadU32(uint32_t& out);
    bool ReadFloat(float& out);
    bool ReadU64(uint64_t& out);  // low word first
    // The cursor, then moves it past the bytes; null (and no move) when they are not all there.
    const uint8_t* Take(size_t bytes);
    bool Skip(size_t bytes) { return Take(bytes) != nullptr; }
    // A zero-terminated text at the cursor: the cursor moves past its zero and on to the next 4-byte
    // boundary; null (and no move) when the zero or the padding is not inside the entry.
    const char* TakeText();
    bool AlignTo(size_t boundary);  // boundary: a power of two, counted from the image base
    bool Seek(const uint8_t* at);   // inside [start, end]
    bool OpenBlock(uint32_t* magic);
    bool CloseBlock();

    size_t Remaining() const { return static_cast<size_t>(end - position); }
    bool Failed() const { return failed; }

    const uint8_t* base;
    const uint8_t* start;
    const uint8_t* end;
    const uint8_t* position;
    const uint8_t* blocks[kSCBankReaderDepth] = {};
    int32_t depth = 0;
    bool failed = false;
};

uint32_t SCGetCurrentBankVersion();
void SCSetCurrentBankVersion(uint32_t version);

// A typed table block: a count n, n + 1 ascending offsets counted from the first offset (element i
// lies between offsets i and i + 1, inside the entry), the elements, then (for n >= 1) padding to 8
// and n keys. Each element is read by `readElement` over its own bytes, which answers false when the
// element ends before its record does. False when the table or one of its elements runs past its end.
bool SCReadTypedTable(SCBankReader& reader, std::vector<uint64_t>& keys,
                      const std::function<bool(uint32_t, SCBankReader&)>& readElement);

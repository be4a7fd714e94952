/*
 * Walks a byte range with a cursor that never leaves it, and reads the typed tables built on top.
 * The scalar reads and skips go through Take, which holds the bounds check; a failure sets a flag
 * that stays set, so a caller can run several reads and test Failed once. OpenBlock and CloseBlock
 * keep a stack of block starts. SCReadTypedTable hands each element to its callback in a reader of
 * its own, then collects the keys that follow the elements.
 */
#include "scenaric/SCBankReader.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <vector>

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"

namespace {
// A spot's bank is read on the worker while the main thread may read another.
std::atomic<uint32_t> g_currentBankVersion{0};
constexpr size_t kBlockHeadSize = 8;  // magic and size
constexpr size_t kTableKeyAlignment = 8;
}  // namespace

uint32_t SCGetCurrentBankVersion() { return g_currentBankVersion; }
void SCSetCurrentBankVersion(uint32_t version) { g_currentBankVersion = version; }

SCBankReader::SCBankReader(const uint8_t* base_, const uint8_t* start_, const uint8_t* end_)
    : base(base_), start(start_), end(end_), position(start_) {}

const uint8_t* SCBankReader::Take(size_t bytes) {
    // The size is compared with what remains instead of adding it to the cursor first, so no
    // pointer past the range is formed.
    if (bytes > Remaining()) {
        failed = true;
        return nullptr;
    }
    const uint8_t* at = position;
    position += bytes;
    return at;
}

const char* SCBankReader::TakeText() {
    const uint8_t* at = position;
    const void* zero = memchr(at, 0, Remaining());
    if (zero == nullptr) {
        failed = true;
        return nullptr;
    }
    position = static_cast<const uint8_t*>(zero) + 1;
    if (!AlignTo(4)) {
        // The cursor had already passed the zero, so it is put back to the start of the text to
        // keep the promise of no move.
        position = at;
        failed = true;
        return nullptr;
    }
    return reinterpret_cast<const char*>(at);
}

bool SCBankReader::ReadU32(uint32_t& out) {
    const uint8_t* at = Take(4);
    if (!at) {
        return false;
    }
    out = qvSysReadLE32(at);
    return true;
}

bool SCBankReader::ReadFloat(float& out) {
    const uint8_t* at = Take(4);
    if (!at) {
        return false;
    }
    out = qvSysReadLEFloat(at);
    return true;
}

bool SCBankReader::ReadU64(uint64_t& out) {
    const uint8_t* at = Take(8);
    if (!at) {
        return false;
    }
    out = qvSysReadLE64(at);
    return true;
}

bool SCBankReader::AlignTo(size_t boundary) {
    const size_t offset = static_cast<size_t>(position - base);
    // The outer modulo turns a full boundary into no padding: for boundary 4, offset 13 gives 3
    // and offset 16 gives 0.
    const size_t padding = (boundary - offset % boundary) % boundary;
    return Skip(padding);
}

bool SCBankReader::Seek(const uint8_t* at) {
    if (at < start || at > end) {
        failed = true;
        return false;
    }
    position = at;
    return true;
}

bool SCBankReader::OpenBlock(uint32_t* magic) {
    if (depth >= kSCBankReaderDepth) {
        QV_LOG_ERR(g_gameLibrary, "SCBankReader: kSCBankReaderDepth=%d blocks already open", kSCBankReaderDepth);
        failed = true;
        return false;
    }
    if (Remaining() < kBlockHeadSize) {
        failed = true;
        return false;
    }
    if (magic) {
        *magic = qvSysReadLE32(position);
    }
    // The start of the head is stored, not that of the content, because CloseBlock counts the
    // block's size from there.
    blocks[depth++] = position;
    position += kBlockHeadSize;
    return true;
}

bool SCBankReader::CloseBlock() {
    if (depth == 0) {
        failed = true;
        return false;
    }
    const uint8_t* blockStart = blocks[--depth];
    const uint32_t size = qvSysReadLE32(blockStart + 4);
    if (size < kBlockHeadSize || size > static_cast<size_t>(end - blockStart)) {
        failed = true;
        // With an unusable size the next block cannot be found; at the end of the entry, later
        // reads find no bytes instead of decoding from the middle of this block.
        position = end;
        return false;
    }
    position = blockStart + size;
    return true;
}

bool SCReadTypedTable(SCBankReader& reader, std::vector<uint64_t>& keys,
                    const std::function<bool(uint32_t, SCBankReader&)>& readElement) {
    uint32_t count = 0;
    if (!reader.ReadU32(count) || count > reader.Remaining() / 4) {
        return false;
    }
    // One offset more than there are elements, so that the last element has an end too: 3 elements
    // take 16 bytes of offsets.
    const uint8_t* offsets = reader.Take((static_cast<size_t>(count) + 1) * 4);
    if (!offsets) {
        return false;
    }
    const size_t size = static_cast<size_t>(reader.end - offsets);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t from = qvSysReadLE32(offsets + 4 * i);
        const uint32_t to = qvSysReadLE32(offsets + 4 * (i + 1));
        if (from > to || to > size) {
            QV_LOG_ERR(g_gameLibrary, "SCBank: element %u lies outside its table", i);
            return false;
        }
        // The element's reader keeps the image base, so alignment inside it counts as in the whole
        // image. Its failure flag is its own, hence the separate test of Failed below.
        SCBankReader element(reader.base, offsets + from, offsets + to);
        if (!readElement(i, element) || element.Failed()) {
            QV_LOG_ERR(g_gameLibrary, "SCBank: element %u is truncated", i);
            return false;
        }
    }
    if (count == 0) {
        return true;
    }
    // The elements were read through their own readers, so this cursor still stands behind the
    // offsets and has to jump to the end of the last element before aligning.
    const uint32_t end = qvSysReadLE32(offsets + 4 * count);
    if (!reader.Seek(offsets + end) || !reader.AlignTo(kTableKeyAlignment)) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t elementKey = 0;
        if (!reader.ReadU64(elementKey)) {
            return false;
        }
        // Keys are appended: what the vector held before stays in front of them.
        keys.push_back(elementKey);
    }
    return true;
}


// Named chunks: the first child of a container is an index of 16-byte entries sorted by hashcode, each
// entry's value the offset of the chunk that bears the name.

#include "qvRender/qvRenderResource.h"

namespace {
constexpr uint32_t kEntryValueOffset = 8;
}  // namespace

// The index chunk's entries and their count, or null when the container has no index inside it.
const uint8_t* qvRenderResource::IndexOf(const uint8_t* container, uint32_t* count) const {
    *count = 0;
    if (!container || !root) {
        return nullptr;
    }
    const uint32_t at = OffsetOf(container);
    const uint8_t* chunk = at ? ResolveChunk(at) : nullptr;
    if (!chunk) {
        return nullptr;
    }
    const uint32_t size = qvSysReadLE32(chunk + kRenderChunkSize);
    const uint32_t child = qvSysReadLE32(chunk + kRenderChunkChild);
    if (child >= size || size - child < kRenderChunkHeaderSize) {
        return nullptr;
    }
    const uint8_t* index = ResolveChunk(at + child);
    if (!index) {
        return nullptr;
    }
    const uint32_t indexSize = qvSysReadLE32(index + kRenderChunkSize);
    if (indexSize > size - child) {
        return nullptr;
    }
    *count = (indexSize - kRenderChunkHeaderSize) / kRenderIndexEntrySize;
    return index + kRenderChunkHeaderSize;
}

uint8_t* qvRenderResource::FindEntry(const uint8_t* container, hashcode key) const {
    uint32_t count = 0;
    const uint8_t* entries = IndexOf(container, &count);
    const uint8_t* entry = count ? qvRenderFindInTable(key, entries, static_cast<int32_t>(count)) : nullptr;
    return entry ? ResolveChunk(qvSysReadLE32(entry + kEntryValueOffset)) : nullptr;
}

hashcode qvRenderResource::KeyOf(const uint8_t* container, const uint8_t* chunk) const {
    uint32_t count = 0;
    const uint8_t* entries = IndexOf(container, &count);
    const uint32_t target = OffsetOf(chunk);
    for (uint32_t i = 0; target != 0 && i < count; ++i) {
        const uint8_t* entry = entries + i * kRenderIndexEntrySize;
        if (qvSysReadLE32(entry + kEntryValueOffset) == target) {
            return qvRenderSortedEntryKey(entry);
        }
    }
    return 0;
}

// The body of an entry's chunk: null unless the chunk lies in the image and holds at least one byte
// after its header (a chunk that is only a header has no data to answer).
uint8_t* qvRenderResource::EntryBody(uint32_t value) const {
    uint8_t* chunk = ResolveChunk(value);
    if (!chunk || qvSysReadLE32(chunk + kRenderChunkSize) <= kRenderChunkHeaderSize) {
        return nullptr;
    }
    return chunk + kRenderChunkHeaderSize;
}

uint8_t* qvRenderResource::FindEntryByName(const char* name) const {
    uint8_t* chunk = FindEntry(FirstContainer(), qvRenderHashName(name));
    return chunk ? EntryBody(OffsetOf(chunk)) : nullptr;
}

int32_t qvRenderResource::GetEntryCount() const {
    uint32_t count = 0;
    IndexOf(FirstContainer(), &count);
    return static_cast<int32_t>(count);
}

uint8_t* qvRenderResource::GetEntryData(int32_t index) const {
    uint32_t count = 0;
    const uint8_t* entries = IndexOf(FirstContainer(), &count);
    if (index < 0 || static_cast<uint32_t>(index) >= count) {
        return nullptr;
    }
    const uint32_t value = qvSysReadLE32(entries + static_cast<uint32_t>(index) * kRenderIndexEntrySize +
                                           kEntryValueOffset);
    return EntryBody(value);
}

uint8_t* qvRenderResource::EntryAt(const uint8_t* container, int32_t index) const {
    uint32_t count = 0;
    const uint8_t* entries = IndexOf(container, &count);
    if (index < 0 || static_cast<uint32_t>(index) >= count) {
        return nullptr;
    }
    return ResolveChunk(qvSysReadLE32(entries + static_cast<uint32_t>(index) * kRenderIndexEntrySize + kEntryValueOffset));
}

int32_t qvRenderResource::EntryCount(const uint8_t* container) const {
    uint32_t count = 0;
    IndexOf(container, &count);
    return static_cast<int32_t>(count);
}

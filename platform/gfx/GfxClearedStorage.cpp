#include "gfx/GfxClearedStorage.h"

#include <algorithm>

#include "gfx/GfxDevice.h"

namespace {

constexpr uint32_t kAllAspects = kGfxClearTarget | kGfxClearDepth | kGfxClearStencil;

// The aspects whose values in `a` and `b` are the same.
uint32_t SameAspects(const GfxClearValues& a, const GfxClearValues& b) {
    uint32_t same = 0;
    if (a.colour == b.colour) {
        same |= kGfxClearTarget;
    }
    if (a.depth == b.depth) {
        same |= kGfxClearDepth;
    }
    if ((a.stencil & 0xFF) == (b.stencil & 0xFF)) {
        same |= kGfxClearStencil;
    }
    return same;
}

}  // namespace

size_t GfxClearedStorage::IndexOf(const GfxStorageKey& key) const {
    size_t i = 0;
    while (i < entries.size() && !(entries[i].key == key)) {
        ++i;
    }
    return i;
}

uint32_t GfxClearedStorage::Needed(const GfxStorageKey& key, uint32_t flags, const GfxClearValues& values) const {
    flags &= kAllAspects;
    const size_t i = IndexOf(key);
    if (i == entries.size()) {
        return flags;
    }
    return flags & ~(entries[i].known & SameAspects(entries[i].values, values));
}

uint32_t GfxClearedStorage::WithKnown(const GfxStorageKey& key, uint32_t flags, uint32_t among,
                                     GfxClearValues* values) const {
    const size_t i = IndexOf(key);
    if (i == entries.size()) {
        return flags;
    }
    const Entry& entry = entries[i];
    const uint32_t added = entry.known & among & kAllAspects & ~flags;
    if (added & kGfxClearTarget) {
        values->colour = entry.values.colour;
    }
    if (added & kGfxClearDepth) {
        values->depth = entry.values.depth;
    }
    if (added & kGfxClearStencil) {
        values->stencil = entry.values.stencil;
    }
    return flags | added;
}

void GfxClearedStorage::Cleared(const GfxStorageKey& key, uint32_t flags, const GfxClearValues& values,
                                bool putOff) {
    flags &= kAllAspects;
    if (flags == 0) {
        return;
    }
    const size_t i = IndexOf(key);
    if (i == entries.size()) {
        entries.push_back(Entry{key, 0, 0, values});
    }
    Entry* entry = &entries[i];
    if (flags & kGfxClearTarget) {
        entry->values.colour = values.colour;
    }
    if (flags & kGfxClearDepth) {
        entry->values.depth = values.depth;
    }
    if (flags & kGfxClearStencil) {
        entry->values.stencil = values.stencil & 0xFF;
    }
    entry->known |= flags;
    entry->pending = putOff ? entry->pending | flags : entry->pending & ~flags;
}

uint32_t GfxClearedStorage::Pending(const GfxStorageKey& key, GfxClearValues* values) const {
    const size_t i = IndexOf(key);
    if (i == entries.size()) {
        return 0;
    }
    *values = entries[i].values;
    return entries[i].pending;
}

void GfxClearedStorage::Made(const GfxStorageKey& key) {
    const size_t i = IndexOf(key);
    if (i < entries.size()) {
        entries[i].pending = 0;
    }
}

void GfxClearedStorage::Written(const GfxStorageKey& key, uint32_t flags) {
    const size_t i = IndexOf(key);
    if (i == entries.size()) {
        return;
    }
    entries[i].known &= ~flags;
    entries[i].pending &= ~flags;
    if (entries[i].known == 0) {
        entries[i] = entries.back();
        entries.pop_back();
    }
}

void GfxClearedStorage::WrittenTexture(uint32_t texture) {
    if (texture == 0) {
        return;
    }
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [texture](const Entry& entry) { return entry.key.texture == texture; }),
                  entries.end());
}

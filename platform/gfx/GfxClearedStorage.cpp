/*
 * Remembers what clears and copies left in each storage, so that the caller can skip or delay
 * work. An entry holds the aspects whose values are known, those whose clear is still pending, and
 * the size of the part already made. Cleared records a clear, Pending and Made carry out a delayed
 * one, and the Written calls withdraw what a write made untrue. Colour copies are kept as separate
 * pairs, dropped once either side changes.
 */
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
    // Only the low 8 bits count, so 0x1FF and 0xFF are the same stencil value.
    if ((a.stencil & 0xFF) == (b.stencil & 0xFF)) {
        same |= kGfxClearStencil;
    }
    return same;
}

}  // namespace

// Returns entries.size() when the key is absent; callers test for that before using the index.
size_t GfxClearedStorage::IndexOf(const GfxStorageKey& key) const {
    size_t i = 0;
    while (i < entries.size() && !(entries[i].key == key)) {
        ++i;
    }
    return i;
}

// Returns the aspects a clear would really change. If colour and depth are known and only the
// depth differs, asking for both returns depth alone. Pending clears count as known, so repeating
// one needs nothing.
uint32_t GfxClearedStorage::Needed(const GfxStorageKey& key, uint32_t flags, const GfxClearValues& values) const {
    flags &= kAllAspects;
    const size_t i = IndexOf(key);
    if (i == entries.size()) {
        return flags;
    }
    return flags & ~(entries[i].known & SameAspects(entries[i].values, values));
}

// Widens a clear to further aspects from `among` whose values are known, filling those values in.
// Clearing them again changes nothing, and values for aspects already in `flags` stay the
// caller's.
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
    if (flags & kGfxClearTarget) {
        ForgetCopies(key);
    }
    const size_t i = IndexOf(key);
    if (i == entries.size()) {
        // The values are copied whole, but only aspects marked in `known` mean anything, and that
        // starts at 0.
        entries.push_back(Entry{key, 0, 0, values, 0, 0});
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
    // A clear put off in place of every pending one starts with nothing made. The device makes a
    // partly made clear whole before it puts off a clear of other aspects beside it.
    if (putOff && (entry->pending & ~flags) == 0) {
        entry->madeWidth = entry->madeHeight = 0;
    }
    // A clear made at once replaces a pending one of the same aspects, so those are no longer
    // owed.
    entry->pending = putOff ? entry->pending | flags : entry->pending & ~flags;
}

// When nothing is pending it returns 0, sets the sizes to 0 and leaves `values` alone. Otherwise
// only the values of the returned aspects are owed.
uint32_t GfxClearedStorage::Pending(const GfxStorageKey& key, GfxClearValues* values, int32_t* madeWidth,
                                    int32_t* madeHeight) const {
    const size_t i = IndexOf(key);
    const bool any = i < entries.size() && entries[i].pending != 0;
    if (madeWidth) {
        *madeWidth = any ? entries[i].madeWidth : 0;
    }
    if (madeHeight) {
        *madeHeight = any ? entries[i].madeHeight : 0;
    }
    if (!any) {
        return 0;
    }
    *values = entries[i].values;
    return entries[i].pending;
}

void GfxClearedStorage::Made(const GfxStorageKey& key) {
    const size_t i = IndexOf(key);
    if (i < entries.size()) {
        entries[i].pending = 0;
        // No aspect is forgotten here: the call resets the made size, and the known values stay
        // because the storage now really holds them.
        Forget(i, 0, true);
    }
}

void GfxClearedStorage::MadeWithin(const GfxStorageKey& key, int32_t width, int32_t height) {
    const size_t i = IndexOf(key);
    if (i < entries.size() && entries[i].pending != 0) {
        entries[i].madeWidth = width;
        entries[i].madeHeight = height;
    }
}

void GfxClearedStorage::Written(const GfxStorageKey& key, uint32_t flags) {
    if (flags & kGfxClearTarget) {
        ForgetCopies(key);
    }
    const size_t i = IndexOf(key);
    if (i < entries.size()) {
        Forget(i, flags, false);
    }
}

void GfxClearedStorage::WrittenWithin(const GfxStorageKey& key, uint32_t flags, int32_t width, int32_t height) {
    if (flags & kGfxClearTarget) {
        ForgetCopies(key);
    }
    const size_t i = IndexOf(key);
    if (i < entries.size()) {
        const Entry& entry = entries[i];
        // A write inside the made part leaves the rest of the clear owed. With 64x64 made, a 32x64
        // write keeps it pending, while 65x10 reaches outside and drops it.
        Forget(i, flags, width <= entry.madeWidth && height <= entry.madeHeight);
    }
}

// The aspects of `flags` no longer hold known values; their pending clear is dropped unless
// `keepPending` (the write stayed inside the part made).
void GfxClearedStorage::Forget(size_t index, uint32_t flags, bool keepPending) {
    Entry& entry = entries[index];
    entry.known &= ~flags;
    if (!keepPending) {
        entry.pending &= ~flags;
    }
    if (entry.pending == 0) {
        entry.madeWidth = entry.madeHeight = 0;
    }
    // An entry that says nothing is replaced by the last one, so indices and references into the
    // list must not be used after this call.
    if (entry.known == 0 && entry.pending == 0) {
        entry = entries.back();
        entries.pop_back();
    }
}

// Drops all levels of the texture at once, along with copies to or from it.
void GfxClearedStorage::WrittenTexture(uint32_t texture) {
    if (texture == 0) {
        return;
    }
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [texture](const Entry& entry) { return entry.key.texture == texture; }),
                  entries.end());
    copies.erase(std::remove_if(copies.begin(), copies.end(),
                                [texture](const Copy& copy) {
                                    return copy.from.texture == texture || copy.to.texture == texture;
                                }),
                 copies.end());
}

// Call it after Written for `to`, since that call would drop the new pair. A storage copied onto
// itself or a pair already listed adds nothing.
void GfxClearedStorage::Copied(const GfxStorageKey& from, const GfxStorageKey& to) {
    if (from == to || HoldsCopyOf(to, from)) {
        return;
    }
    // The write into `to` told before forgot any copy it held.
    copies.push_back(Copy{from, to});
}

// Looks for a direct copy in this direction only: after A to B and B to C, C is not reported as
// holding A.
bool GfxClearedStorage::HoldsCopyOf(const GfxStorageKey& to, const GfxStorageKey& from) const {
    return std::any_of(copies.begin(), copies.end(),
                       [&](const Copy& copy) { return copy.from == from && copy.to == to; });
}

void GfxClearedStorage::ForgetCopies(const GfxStorageKey& key) {
    copies.erase(std::remove_if(copies.begin(), copies.end(),
                                [&key](const Copy& copy) { return copy.from == key || copy.to == key; }),
                 copies.end());
}

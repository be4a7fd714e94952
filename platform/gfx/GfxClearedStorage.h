#pragma once
// What the OpenGL backend knows its surfaces' storage to hold: the values of the last clear that
// covered a whole storage, aspect by aspect (colour; depth and stencil), for as long as nothing has
// written to that storage since. A clear that would write what is already there changes no pixel,
// so the device leaves it out: a frame clears each target once however often its passes ask.
//
// A clear may also be put off ("pending"): the storage counts as holding its values, and the device
// makes the clear when something is about to read or write the storage. A later clear of the same
// aspects replaces it, so a clear that nothing used before the next one costs nothing. A depth surface
// may be larger than the targets drawn with it, and a draw only reaches the part its framebuffer spans:
// the clear may then be made over that part alone (a rectangle from the origin), the rest staying
// pending, until a draw reaches beyond it.
//
// It also knows which storage holds a whole copy of another, for as long as neither has been written
// since the copy: the same copy again would change no pixel, so the device leaves it out (a frame's
// effects copy the scene into one texture again before each reads it).
//
// A storage is a renderbuffer, or a texture's level. Every write the device makes to a storage
// (a draw into it, a copy or fill into it, a texture upload or mip generation) and every release
// of it must be told, or a later clear would wrongly be left out.

#include <cstddef>
#include <cstdint>
#include <vector>

struct GfxStorageKey {
    uint32_t renderbuffer = 0;
    uint32_t texture = 0;  // with its level, instead of a renderbuffer
    int32_t level = 0;
    bool operator==(const GfxStorageKey&) const = default;
};

struct GfxClearValues {
    uint32_t colour = 0;  // A8R8G8B8
    float depth = 1.0f;
    uint32_t stencil = 0;  // its low 8 bits
};

class GfxClearedStorage {
public:
    // The aspects of `flags` (kGfxClear* bits) that `key` does not already hold at `values`.
    uint32_t Needed(const GfxStorageKey& key, uint32_t flags, const GfxClearValues& values) const;
    // `flags` with the aspects of `among` whose values the storage is known to hold added, those values
    // put into `values`: a clear of both halves of a packed depth and stencil is a plain fill, where a
    // clear of one half has to keep the other's bits pixel by pixel.
    uint32_t WithKnown(const GfxStorageKey& key, uint32_t flags, uint32_t among, GfxClearValues* values) const;
    // The whole storage now holds `values` in the aspects of `flags`; its other aspects keep theirs. Put
    // off, the clear of those aspects is pending until `Made`.
    void Cleared(const GfxStorageKey& key, uint32_t flags, const GfxClearValues& values, bool putOff = false);
    // The aspects whose clear is pending, their values put into `values`; the part of the storage
    // where it is made already, from the origin, into `madeWidth` x `madeHeight` (0 x 0: none).
    uint32_t Pending(const GfxStorageKey& key, GfxClearValues* values, int32_t* madeWidth = nullptr,
                     int32_t* madeHeight = nullptr) const;
    // The pending clear was made over the whole storage.
    void Made(const GfxStorageKey& key);
    // The pending clear was made over the rectangle from the origin of this size alone.
    void MadeWithin(const GfxStorageKey& key, int32_t width, int32_t height);
    // Something else was written into these aspects (or a part of them): their content is unknown.
    void Written(const GfxStorageKey& key, uint32_t flags);
    // As Written, by something that reaches only the rectangle from the origin of this size: a pending
    // clear made over that rectangle stays pending for the rest.
    void WrittenWithin(const GfxStorageKey& key, uint32_t flags, int32_t width, int32_t height);
    // The storage was released (its name may come back for another).
    void Released(const GfxStorageKey& key) { Written(key, ~0u); }
    // Every level of a texture was written, or the texture was released.
    void WrittenTexture(uint32_t texture);
    // `to` now holds a whole copy of `from` (told after `to` was told written by it).
    void Copied(const GfxStorageKey& from, const GfxStorageKey& to);
    // Whether `to` holds a whole copy of `from` as it is now.
    bool HoldsCopyOf(const GfxStorageKey& to, const GfxStorageKey& from) const;
    void Forget() {
        entries.clear();
        copies.clear();
    }
    size_t Size() const { return entries.size() + copies.size(); }

private:
    struct Entry {
        GfxStorageKey key;
        uint32_t known = 0;    // the aspects holding the values below
        uint32_t pending = 0;  // the aspects whose clear is not made yet (all over, or beyond the part made)
        GfxClearValues values;
        int32_t madeWidth = 0;  // the part where the pending clear is made, from the origin
        int32_t madeHeight = 0;
    };
    struct Copy {
        GfxStorageKey from;
        GfxStorageKey to;
    };
    void Forget(size_t index, uint32_t flags, bool keepPending);
    void ForgetCopies(const GfxStorageKey& key);  // those from or into `key`
    size_t IndexOf(const GfxStorageKey& key) const;  // entries.size() when it has none

    std::vector<Entry> entries;  // a frame's targets: a few dozen at most
    std::vector<Copy> copies;    // a frame's scene copies: a few
};

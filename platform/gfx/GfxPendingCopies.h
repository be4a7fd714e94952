#pragma once
// Whole copies from a renderbuffer into a texture level that the OpenGL backend has not made yet. A
// frame resolves its picture into a texture every frame, and the next frame's resolve overwrites it,
// often before anything samples it: each such copy is a pass over every pixel that nothing sees. The
// copy waits until something reads the texture level (a draw with the texture bound, a lock, a
// read-back, a copy from it, mipmaps) or writes either end; a new whole copy into the same level takes
// its place. The source keeps its content meanwhile, since every write to it first makes the copy.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gfx/GfxClearedStorage.h"

struct GfxPendingCopy {
    GfxStorageKey source;  // a renderbuffer
    GfxStorageKey destination;  // a texture level
    int32_t width = 0;  // both ends' size
    int32_t height = 0;
};

class GfxPendingCopies {
public:
    // Replaces a copy still waiting for the same destination: it would be overwritten whole.
    void Put(const GfxPendingCopy& copy);
    // The waiting copies taken out of the record, oldest first: those into `key` (to be made before
    // it is read), those out of it (before it is written), and both.
    std::vector<GfxPendingCopy> TakeInto(const GfxStorageKey& key);
    std::vector<GfxPendingCopy> TakeFrom(const GfxStorageKey& key);
    std::vector<GfxPendingCopy> TakeTouching(const GfxStorageKey& key);
    // The waiting copies into any level of `texture`, taken out of the record, oldest first.
    std::vector<GfxPendingCopy> TakeIntoTexture(uint32_t texture);
    // A waiting copy into `destination` is dropped (the level is overwritten whole, or released).
    bool Drop(const GfxStorageKey& destination);
    bool Waits(const GfxStorageKey& destination) const;
    void Forget() { copies.clear(); }
    bool Empty() const { return copies.empty(); }
    size_t Size() const { return copies.size(); }

private:
    template <typename Match>
    std::vector<GfxPendingCopy> TakeIf(Match match);

    std::vector<GfxPendingCopy> copies;  // a frame's resolves: a handful
};

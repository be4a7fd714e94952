#pragma once
// The storages whose alpha the OpenGL backend still owes a 1. A copy from a texture without alpha
// into a surface that keeps what is written gives that surface alpha 1 (a texture without alpha
// reads 1 there). Setting it is a pass over every pixel, so the device puts it off until something
// could see the stored alpha: a draw, a partial clear or fill, a read-back, a copy into storage that
// reads its alpha, a present to a window that keeps alpha. A whole copy of such storage into another
// one that would have got the same 1 hands the debt on; a whole overwrite cancels it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gfx/GfxClearedStorage.h"

class GfxAlphaFixes {
public:
    void Owe(const GfxStorageKey& key);
    bool Owes(const GfxStorageKey& key) const;
    // False when nothing was owed; the debt is gone either way (paid, or overwritten whole).
    bool Settle(const GfxStorageKey& key);
    // The levels of a texture that are owed.
    std::vector<GfxStorageKey> OfTexture(uint32_t texture) const;
    void ForgetTexture(uint32_t texture);
    void Forget() { keys.clear(); }
    size_t Size() const { return keys.size(); }

private:
    std::vector<GfxStorageKey> keys;  // the back buffers and a frame's copies: a handful
};

/*
 * Keeps the owed storages as an unordered list without duplicates, searched from end to end.
 */
#include "gfx/GfxAlphaFixes.h"

#include <algorithm>

void GfxAlphaFixes::Owe(const GfxStorageKey& key) {
    // Settle removes a single entry, so a duplicate would leave the storage owing after it was
    // settled.
    if (!Owes(key)) {
        keys.push_back(key);
    }
}

bool GfxAlphaFixes::Owes(const GfxStorageKey& key) const { return std::find(keys.begin(), keys.end(), key) != keys.end(); }

bool GfxAlphaFixes::Settle(const GfxStorageKey& key) {
    const auto found = std::find(keys.begin(), keys.end(), key);
    if (found == keys.end()) {
        return false;
    }
    *found = keys.back();
    // The last key has taken the settled one's place, so nothing else shifts; order carries no
    // meaning.
    keys.pop_back();
    return true;
}

std::vector<GfxStorageKey> GfxAlphaFixes::OfTexture(uint32_t texture) const {
    std::vector<GfxStorageKey> levels;
    for (const GfxStorageKey& key : keys) {
        // Texture 0 counts as no texture and matches nothing.
        if (texture != 0 && key.texture == texture) {
            levels.push_back(key);
        }
    }
    return levels;
}

void GfxAlphaFixes::ForgetTexture(uint32_t texture) {
    if (texture == 0) {
        return;
    }
    keys.erase(std::remove_if(keys.begin(), keys.end(), [texture](const GfxStorageKey& key) { return key.texture == texture; }),
               keys.end());
}

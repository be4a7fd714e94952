/*
 * Keeps a list of copies in the order they were put in and hands them out when they can wait no
 * longer. It makes no copy itself: whatever a Take method returns has left the list, so the caller
 * must carry it out or it is lost. Put keeps at most one copy per destination, which is why Drop
 * and Waits may stop at the first match.
 */
#include "gfx/GfxPendingCopies.h"

#include <algorithm>

// The old copy is dropped before the new one is added, so the new one goes to the end of the
// order.
void GfxPendingCopies::Put(const GfxPendingCopy& copy) {
    Drop(copy.destination);
    copies.push_back(copy);
}

// Runs `match` twice over each copy, to collect and then to erase, so it must answer the same both
// times.
template <typename Match>
std::vector<GfxPendingCopy> GfxPendingCopies::TakeIf(Match match) {
    std::vector<GfxPendingCopy> taken;
    for (const GfxPendingCopy& copy : copies) {
        if (match(copy)) {
            taken.push_back(copy);
        }
    }
    copies.erase(std::remove_if(copies.begin(), copies.end(), match), copies.end());
    return taken;
}

std::vector<GfxPendingCopy> GfxPendingCopies::TakeInto(const GfxStorageKey& key) {
    if (copies.empty()) {
        return {};
    }
    return TakeIf([&key](const GfxPendingCopy& copy) { return copy.destination == key; });
}

std::vector<GfxPendingCopy> GfxPendingCopies::TakeFrom(const GfxStorageKey& key) {
    if (copies.empty()) {
        return {};
    }
    return TakeIf([&key](const GfxPendingCopy& copy) { return copy.source == key; });
}

std::vector<GfxPendingCopy> GfxPendingCopies::TakeTouching(const GfxStorageKey& key) {
    if (copies.empty()) {
        return {};
    }
    return TakeIf([&key](const GfxPendingCopy& copy) { return copy.source == key || copy.destination == key; });
}

// Texture 0 answers nothing, so it cannot match a destination whose texture is 0.
std::vector<GfxPendingCopy> GfxPendingCopies::TakeIntoTexture(uint32_t texture) {
    if (copies.empty() || texture == 0) {
        return {};
    }
    return TakeIf([texture](const GfxPendingCopy& copy) { return copy.destination.texture == texture; });
}

bool GfxPendingCopies::Drop(const GfxStorageKey& destination) {
    const auto found = std::find_if(copies.begin(), copies.end(),
                                    [&destination](const GfxPendingCopy& copy) { return copy.destination == destination; });
    if (found == copies.end()) {
        return false;
    }
    copies.erase(found);
    return true;
}

bool GfxPendingCopies::Waits(const GfxStorageKey& destination) const {
    return std::any_of(copies.begin(), copies.end(),
                       [&destination](const GfxPendingCopy& copy) { return copy.destination == destination; });
}

#pragma once
// The bought clothes of the player object: the avatar items the player owns, kept as a nested store
// of 4098 bytes (its message id first, then the avatar shop's items). The player image carries the
// store as a counted buffer. What the items are is the avatar shop's; the player data only keeps,
// resets, saves and loads the store.

#include <cstdint>

#include "frame/CNotifier.h"
#include "qvStore/qvStore.h"

constexpr uint32_t kBoughtClothesStoreSize = 4098;
constexpr const char* kBoughtClothesDescriptor = "GServiceAvatar::SerializeBoughtClothes(1)";

class CBoughtClothes : public CNotifier {
public:
    CBoughtClothes() { Reset(); }
    bool HasValue() override { return true; }
    // An empty nested store: the message id, then zeros to the end of the buffer.
    void Reset();
    void Write(qvStore& store) const;
    // False (the store as it was) for a buffer longer than the store, shorter than its id or under
    // another message id.
    bool Read(qvStore& store);

    uint8_t store[kBoughtClothesStoreSize] = {};
    uint32_t size = kBoughtClothesStoreSize;
};

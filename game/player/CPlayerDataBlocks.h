#pragma once
// The part of the player object that is not built yet, the bought clothes, and the car option
// record the option screens offer. The part is a notifier that screens can listen to; it saves
// nothing yet.
// Placeholder: its contents come with the avatar shops.

#include <cstdint>

#include "frame/CNotifier.h"

#define PLAYER_PLACEHOLDER_PART(Name)                \
    class Name : public CNotifier {                  \
    public:                                          \
        bool HasValue() override { return true; }    \
        void Reset() {}                              \
    }

PLAYER_PLACEHOLDER_PART(CBoughtClothes);
#undef PLAYER_PLACEHOLDER_PART

// A car option on sale: three choices, each a vehicle the car becomes, or else an after-market pack
// applied to it, and a price.
struct CCarOptionChoice {
    int32_t vehicle = -1;       // -1: none
    uint64_t packTextId = 0;    // 0: none
    int32_t price = 0;
};
struct CCarOptionRecord {
    CCarOptionChoice choices[3];
};

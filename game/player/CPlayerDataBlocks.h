#pragma once
// The car option record the option screens offer.

#include <cstdint>

#include "player/CBoughtClothes.h"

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

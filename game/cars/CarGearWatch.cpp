#include "cars/CarGearWatch.h"

#include <algorithm>

void CarGearWatch::Reset() { *this = CarGearWatch{}; }

void CarGearWatch::Observe(int32_t engaged, float dt) {
    request = kCarGearRequestNone;
    // The clock stops at the never-shifted value: it neither overflows nor reads as a recent shift.
    sinceShift = std::min(sinceShift + std::max(dt, 0.0f), kCarGearNeverShifted);
    if (seen && engaged != gear) {
        request = engaged > gear ? kCarGearRequestUp : kCarGearRequestDown;
        sinceShift = 0.0f;
    }
    seen = true;
    gear = engaged;
}

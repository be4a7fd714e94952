#pragma once
// The arrival a mode hands to the next free ride: the player comes back from a place (kind 1) and the
// free ride plays the place's exit cut-scene before the player drives. The free ride takes the record
// at its Init and clears it.

#include <cstdint>

struct CSpot;

constexpr int32_t kArrivalFromSpot = 1;
constexpr const char* kArrivalCinematicName = "C_OUTRO";

struct PendingArrival {
    bool pending = false;
    int32_t kind = 0;
    uint64_t spotId = 0;
    const CSpot* spot = nullptr;  // null: the tutorial prepares the arrival
};

inline PendingArrival& GetPendingArrival() {
    static PendingArrival arrival;
    return arrival;
}

#pragma once
// The free-ride version text: peers in a free-ride session must carry the same one.

constexpr int kFreeRideVersionSize = 32;  // 31 characters and the terminator

struct FreeRideVersion {
    char text[kFreeRideVersionSize] = {};
};

FreeRideVersion& GetFreeRideVersion();

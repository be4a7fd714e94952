#pragma once
// The timing of the peer-to-peer driving updates, one profile for a local network and one for
// 512 kbit/s connections, and how corrections are spread over the peers.

#include <cstdint>

// The correction pattern: one position per driving update, "C" lets that update correct a remote car.
// A shorter pattern given later keeps the positions past its terminator.
constexpr int kNetCorrectionDistributionSize = 11;  // 10 characters and the terminator

struct NetworkProfile {
    float qosRetime = 0.0f;
    float qosGameObjects = 0.0f;
    int32_t correctionActive = 0;
    float correctionDt = 0.0f;
    float retimeDt = 0.0f;
    bool drivingLoopbackActive = false;
    int32_t drivingLoopbackSize = 0;
};

struct NetworkProfiles {
    NetworkProfile lan;
    NetworkProfile net512;
    char correctionDistribution[kNetCorrectionDistributionSize] = "CCCCPPCPPP";
};

NetworkProfiles& GetNetworkProfiles();

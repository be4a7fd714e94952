#pragma once
// The link statistics of one player slot: byte rates over 1 s and 5 s, the bandwidth meters of car
// motion and game objects per target, a round-trip and clock-offset estimate per target, and the
// spacing of the last receptions.

#include <cstdint>

#include "p2p/CP2PBandwidthMeter.h"

constexpr int kLinkTargets = 16;
constexpr int kRoundTripSamples = 16;

struct CP2PRoundTrip {
    uint8_t pendingId = 0;
    double t1 = 0.0;  // request sent
    double t2 = 0.0;  // request heard by the target (its clock)
    double t3 = 0.0;  // answer sent by the target (its clock)
    double t4 = 0.0;  // answer heard
    int ring = 0;
    double offsets[kRoundTripSamples] = {};
    double trips[kRoundTripSamples] = {};
    float offsetMean = 0.0f;
    float offsetSpread = 0.0f;
    float offsetSquare = 0.0f;
    float tripMean = 0.0f;
    float tripSpread = 0.0f;
    float tripSquare = 0.0f;
    double lastRequest = 0.0;
};

struct CP2PByteRates {
    uint32_t in = 0;
    uint32_t out = 0;
    float inRate = 0.0f;
    float outRate = 0.0f;
    double mark = 0.0;
};

class CP2PLinkStats {
public:
    void Reset(uint32_t nowMs);
    // The frame's step at t seconds: the rates, the next target's round-trip record (the target to
    // send a round-trip request to, or -1) and the meters.
    int Step(double t, int ownIndex, uint32_t nowMs);
    // An answer of the target: ignored (false) unless the request id is the pending one.
    bool OnRoundTripAnswer(int target, uint8_t requestId, float t2, float t3, double now);
    void OnReceived(uint32_t bytes, double now);
    void OnSent(uint32_t bytes);
    void OnGameObjectsReceived(uint32_t bytes);
    void OnGameObjectsSent(uint32_t bytes);

    CP2PByteRates second;
    CP2PByteRates fiveSeconds;
    CP2PByteRates objectsSecond;
    CP2PByteRates objectsFiveSeconds;
    CP2PBandwidthMeter motionMeters[kLinkTargets];
    CP2PBandwidthMeter objectMeters[kLinkTargets];
    CP2PRoundTrip roundTrips[kLinkTargets];
    int cursor = 0;
    double arrivals[3] = {};
    int arrivalIndex = 0;
    double lastReception = 0.0;
};

// Mean, square and spread of a series of samples as the round-trip records keep them: a sample not
// above 0 counts as the newest.
void CP2PSeriesFigures(const double* samples, int newest, float* mean, float* square, float* spread);

/*
 * Measures the traffic and timing of one player's links. The receive and send calls add bytes to
 * running counters; a regular Step turns those into rates, advances the bandwidth meters and picks
 * at most one target for a round-trip request. The answer to that request then gives the clock
 * offset and trip figures of its target. Reset builds the meters that Step advances, so it comes
 * first.
 */
#include "p2p/CP2PLinkStats.h"

#include <cmath>

namespace {

// A mark of 0 means no window has begun, and the first call past the window length only sets it.
// After that the counters are divided by the time really elapsed: 3000 bytes over 1.5 s give 2000
// per second.
void StepRates(CP2PByteRates& rates, double t, double window) {
    if (t < rates.mark + window) {
        return;
    }
    if (rates.mark != 0.0) {
        const double elapsed = t - rates.mark;
        rates.inRate = static_cast<float>(rates.in / elapsed);
        rates.outRate = static_cast<float>(rates.out / elapsed);
        rates.in = 0;
        rates.out = 0;
    }
    rates.mark = t;
}

}  // namespace

void CP2PSeriesFigures(const double* samples, int newest, float* mean, float* square, float* spread) {
    double sum = 0.0;
    double sumSquares = 0.0;
    for (int i = 0; i < kRoundTripSamples; ++i) {
        // Unfilled slots hold 0, so the newest sample stands in for them: a first trip of 0.08 s
        // gives a mean of 0.08, not 0.005.
        const double sample = samples[i] > 0.0 ? samples[i] : samples[newest];
        sum += sample;
        sumSquares += sample * sample;
    }
    const double m = sum / kRoundTripSamples;
    const double sq = (sumSquares - m * m) / kRoundTripSamples;
    *mean = static_cast<float>(m);
    *square = static_cast<float>(sq);
    *spread = static_cast<float>(std::sqrt(sq > 0.0 ? sq : 0.0));
}

void CP2PLinkStats::Reset(uint32_t nowMs) {
    *this = CP2PLinkStats{};
    // The assignment above replaced the meters too, so they are built after it.
    for (int i = 0; i < kLinkTargets; ++i) {
        motionMeters[i].Build(nowMs);
        objectMeters[i].Build(nowMs);
    }
}

int CP2PLinkStats::Step(double t, int ownIndex, uint32_t nowMs) {
    StepRates(second, t, 1.0);
    StepRates(objectsSecond, t, 1.0);
    StepRates(fiveSeconds, t, 5.0);
    StepRates(objectsFiveSeconds, t, 5.0);
    int target = -1;
    // One target is examined per call, which spreads the requests over 16 frames.
    cursor = (cursor + 1) % kLinkTargets;
    if (cursor != ownIndex) {
        CP2PRoundTrip& record = roundTrips[cursor];
        const double lastContact = record.lastRequest > record.t4 ? record.lastRequest : record.t4;
        if (t - lastContact > 1.0) {
            // The id and t1 move with the request that goes out: an answer then always measures
            // the request it answers.
            record.pendingId = static_cast<uint8_t>(record.pendingId + 1);
            record.t1 = t;
            record.lastRequest = t;
            target = cursor;
        }
    }
    for (int i = 0; i < kLinkTargets; ++i) {
        motionMeters[i].Advance(nowMs);
        objectMeters[i].Advance(nowMs);
    }
    return target;
}

bool CP2PLinkStats::OnRoundTripAnswer(int target, uint8_t requestId, float t2, float t3, double now) {
    if (target < 0 || target >= kLinkTargets) {
        return false;
    }
    CP2PRoundTrip& record = roundTrips[target];
    if (requestId != record.pendingId) {
        return false;
    }
    record.t4 = now;
    record.t2 = t2;
    record.t3 = t3;
    record.ring = (record.ring + 1) % kRoundTripSamples;
    // The offset is the target's clock minus ours: t1 = 10.0, t2 = 15.04, t3 = 15.06 and t4 = 10.1
    // give (5.04 + 4.96) / 2 = 5.0.
    record.offsets[record.ring] = ((record.t2 - record.t1) + (record.t3 - record.t4)) / 2.0;
    record.trips[record.ring] = (record.t4 - record.t1) - (record.t2 - record.t3);
    CP2PSeriesFigures(record.offsets, record.ring, &record.offsetMean, &record.offsetSquare, &record.offsetSpread);
    CP2PSeriesFigures(record.trips, record.ring, &record.tripMean, &record.tripSquare, &record.tripSpread);
    return true;
}

void CP2PLinkStats::OnReceived(uint32_t bytes, double now) {
    second.in += bytes;
    fiveSeconds.in += bytes;
    // The first reception has no predecessor, so it yields no spacing.
    if (lastReception != 0.0) {
        arrivals[arrivalIndex] = now - lastReception;
        arrivalIndex = (arrivalIndex + 1) % 3;
    }
    lastReception = now;
}

void CP2PLinkStats::OnSent(uint32_t bytes) {
    second.out += bytes;
    fiveSeconds.out += bytes;
}

void CP2PLinkStats::OnGameObjectsReceived(uint32_t bytes) {
    objectsSecond.in += bytes;
    objectsFiveSeconds.in += bytes;
}

void CP2PLinkStats::OnGameObjectsSent(uint32_t bytes) {
    objectsSecond.out += bytes;
    objectsFiveSeconds.out += bytes;
}

#pragma once
// The shuttle of the physics service's developer tools: two recorded places A and B and a speed. Once
// the player's car passes near one of them faster than the speed, it goes to the other and starts
// again from rest, so a run between the two repeats on its own.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

constexpr float kShuttleReach = 5.0f;      // how near a place the car must be
constexpr float kShuttleKmh = 3.6f;        // m/s to km/h
constexpr int32_t kShuttleMaxKmh = 500;    // the speed item's range
constexpr int32_t kShuttleKmhStep = 10;

struct PhysicsShuttle {
    qvMathMatrix places[2];     // world matrices
    uint8_t recorded[2] = {};
    int32_t speedKmh = 0;       // 0: off
    int32_t runs = 0;           // hand-overs so far

    // The place the car hands over from (0 A, 1 B), or -1: the car is within reach of a recorded place
    // while the other is recorded too, and faster than the speed (speed in m/s).
    int32_t Trigger(const qvMathVec& position, float speed) const;
};

#pragma once
// The physics package of a vehicle's display model: a "BODY" body whose shape is a list of boxes, four
// rim bodies named "RIM_FL", "RIM_FR", "RIM_RL", "RIM_RR" and, optionally, a "REMORK_0" joint from
// the body to the first rim (the trailer hitch).

#include <cstdint>

#include "physpackwriter/PhysPackWriter.h"

struct VehiclePackageSpec {
    struct Box {
        float half[3];
        float centre[3];
        uint32_t word;  // the list child's own filter word
    };
    bool withBody = true;
    Box boxes[2] = {{{0.9f, 0.3f, 2.0f}, {0.0f, -0.2f, 0.0f}, 0x10u | 7u | (5u << 7)},
                    {{0.7f, 0.3f, 1.0f}, {0.0f, 0.4f, -0.3f}, 0x10u | 7u}};
    float bodyMass = 500.0f;
    float bodyPosition[3] = {0.0f, 1.0f, 0.0f};
    uint32_t bodyWord = 0x40000007;
    float rimRadius = 0.33f;
    float rimMass = 10.0f;
    float rimPositions[4][3] = {{0.8f, 0.35f, 1.3f}, {-0.8f, 0.35f, 1.3f}, {0.8f, 0.35f, -1.3f}, {-0.8f, 0.35f, -1.3f}};
    const char* rimNames[4] = {"RIM_FL", "rim_fr", "RIM_RL", "RIM_RR"};
    bool withHitch = false;
    uint32_t hitchType = 0;  // the constraint type; 0 (ball and socket) gives a pivot
    float hitchPivot[3] = {0.0f, 0.0f, -2.4f};
};

PhysBytes WriteVehiclePackage(const VehiclePackageSpec& spec);

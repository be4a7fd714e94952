#pragma once
// The double-buffered request queues through which the main thread asks for world changes: it posts
// into buffer 1 - index, the physics step works off buffer index, and the car-state service flips the
// index once per frame under "PhysicsLock".

#include <cstdint>

#include "qvMath/qvMathTypes.h"

struct StaticObjectSlot;
class qvPhysPackage;
struct qvPhysCarRecord;

constexpr int32_t kRequestQueueCapacity = 16;  // entries per buffer; a 17th post of a frame is dropped

// One queued world change. Keys are the address of the data the request was made from (0 = none).
struct PhysicsRequest {
    uintptr_t key = 0;
    uint32_t size = 0;
    int32_t x = 0;  // placement in whole world units
    int32_t z = 0;
    uint8_t active = 0;
    uint8_t hasMatrix = 0;
    uint8_t addToWorld = 0;
    qvMathMatrix matrix;
    StaticObjectSlot* slot = nullptr;  // tagged requests: the slot reserved for them
};

// A car's physics installation, queued or done at once.
struct CarInstallDesc {
    int32_t slot = -1;
    const float* torquePoints = nullptr;
    int32_t pointCount = 0;
    const void* row = nullptr;
    const void* modifiers = nullptr;
    qvPhysPackage* modelData = nullptr;  // the display model's physics, loaded out of the world; null: boxes
    qvPhysCarRecord* carState = nullptr;  // a queued entry is live while this is set
    uint8_t setupFlagA = 0;
    uint8_t setupFlagB = 0;
    uint8_t bodyFlag = 0;
    uint8_t hasMatrix = 0;
    qvMathMatrix matrix;
    int32_t collisionMode = 0;
    int32_t controllerKind = 0;
    uint8_t resetFlag = 0;
    uint8_t fullPlacement = 0;
    uint8_t keyframeRequest = 0;
    uint8_t keyframed = 0;
};

template <typename Entry>
struct PhysicsRequestQueue {
    Entry buffers[2][kRequestQueueCapacity];
    int32_t counts[2] = {0, 0};

    // Appends to the given buffer; null when it is full.
    Entry* Append(int32_t buffer) {
        if (counts[buffer] >= kRequestQueueCapacity) {
            return nullptr;
        }
        Entry* entry = &buffers[buffer][counts[buffer]++];
        *entry = Entry{};
        return entry;
    }
    // The entry with this key among the buffer's entries, or null.
    Entry* Find(int32_t buffer, uintptr_t key) {
        for (int32_t i = 0; i < counts[buffer]; ++i) {
            if (buffers[buffer][i].key == key) {
                return &buffers[buffer][i];
            }
        }
        return nullptr;
    }
};

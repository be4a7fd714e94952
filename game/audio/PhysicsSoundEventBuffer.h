#pragma once
// Collision events handed from the physics step to the physics-sound service: collision callbacks
// append to the write half, the service reads the read half, and the frame loop swaps the halves
// once a frame.

#include <cstdint>

constexpr int32_t kPhysicsSoundEvents = 64;      // events a half holds per frame; more are dropped
constexpr int32_t kPhysicsSoundEventSize = 160;  // bytes of one collision event

struct PhysicsSoundEvent {
    uint8_t bytes[kPhysicsSoundEventSize];
};

class PhysicsSoundEventBuffer {
public:
    // False when the write half is full: the event is dropped.
    bool Append(const PhysicsSoundEvent& event);
    // Exchanges the two halves and empties the one that becomes the write half.
    void Swap();

    int32_t ReadCount() const { return counts[readHalf]; }
    const PhysicsSoundEvent& ReadEvent(int32_t index) const { return events[readHalf][index]; }

    PhysicsSoundEvent events[2][kPhysicsSoundEvents];
    int32_t counts[2] = {0, 0};
    int32_t writeHalf = 0;
    int32_t readHalf = 1;
};

PhysicsSoundEventBuffer& GetPhysicsSoundEventBuffer();

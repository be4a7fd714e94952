#pragma once
// The clocks the physics timer reads: a millisecond tick and a high-resolution counter with its
// frequency. The service reads them through this interface so that tests can drive the tick by hand.

#include <cstdint>

class PhysicsClock {
public:
    virtual ~PhysicsClock() = default;
    virtual uint32_t NowMs() = 0;  // wraps like a 32-bit millisecond tick
    virtual uint64_t Counter() = 0;
    virtual uint64_t CounterFrequency() = 0;  // counts per second
};

// The monotonic clock of the machine.
class SteadyPhysicsClock : public PhysicsClock {
public:
    uint32_t NowMs() override;
    uint64_t Counter() override;
    uint64_t CounterFrequency() override;
};

SteadyPhysicsClock& GetSteadyPhysicsClock();

/*
 * Takes both the millisecond tick and the counter from one monotonic nanosecond reading, so they
 * share an epoch.
 */
#include "physics/PhysicsClock.h"

#include <chrono>

namespace {

constexpr uint64_t kNanosecondsPerSecond = 1000000000u;
constexpr uint64_t kNanosecondsPerMillisecond = 1000000u;

uint64_t SteadyNanoseconds() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

}  // namespace

// The cast keeps the low 32 bits: the tick returns to 0 after 4294967296 ms, about 49.7 days.
uint32_t SteadyPhysicsClock::NowMs() { return static_cast<uint32_t>(SteadyNanoseconds() / kNanosecondsPerMillisecond); }
uint64_t SteadyPhysicsClock::Counter() { return SteadyNanoseconds(); }
uint64_t SteadyPhysicsClock::CounterFrequency() { return kNanosecondsPerSecond; }

SteadyPhysicsClock& GetSteadyPhysicsClock() {
    static SteadyPhysicsClock clock;
    return clock;
}

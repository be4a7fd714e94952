#pragma once
// A clock the test moves: the engine's counter and tick count, and the loopback router, read it.

#include <cstdint>

#include "net/NetUdp.h"
#include "qvSys/qvSysTime.h"

class NetTestClock {
public:
    NetTestClock() {
        Now() = 1000LL * 1000000LL;  // one second in: a tick count of 0 never means "now"
        qvSysSetCounterSource([] { return Now(); });
        NetLoopbackSetClock([] { return qvSysTickCount(); });
    }
    ~NetTestClock() {
        qvSysSetCounterSource(nullptr);
        NetLoopbackSetClock(nullptr);
    }
    NetTestClock(const NetTestClock&) = delete;
    NetTestClock& operator=(const NetTestClock&) = delete;

    void Advance(uint32_t milliseconds) { Now() += static_cast<int64_t>(milliseconds) * 1000000LL; }
    uint32_t Ticks() const { return qvSysTickCount(); }
    float Seconds() const { return static_cast<float>(Now()) * 1e-9f; }

private:
    static int64_t& Now() {
        static int64_t now = 0;
        return now;
    }
};

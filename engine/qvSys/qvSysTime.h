#pragma once
// The clock of the system library: a high-resolution counter, its frequency and the start count.

#include <cstdint>

int64_t qvSysReadCounter();        // nanoseconds of the monotonic clock (or of the source below)
// Replaces the monotonic clock behind the counter and the tick count (none restores it): a test
// runs minutes of timed protocol in milliseconds with a clock it moves itself.
using qvSysCounterSource = int64_t (*)();
void qvSysSetCounterSource(qvSysCounterSource source);
int64_t qvSysClockFrequency();     // counts per second of qvSysReadCounter
int64_t qvSysClockStart();         // the counter when the clock was (re)started
void qvSysClockRestart();          // qvSys::Init takes a fresh start count
uint32_t qvSysTickCount();         // milliseconds of the monotonic clock, wrapping like a 32-bit tick
float qvSysGetTime();              // the tick count in seconds (lock statistics)
void qvSysSleep(uint32_t milliseconds);  // 0 yields the rest of the time slice
uint32_t qvSysCurrentThreadId();

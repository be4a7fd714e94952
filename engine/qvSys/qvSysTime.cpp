/*
 * Derives the tick count, the seconds and the start count from one nanosecond counter, which reads
 * the monotonic clock unless a replacement source is set. Sleeping takes real time whatever the
 * source.
 */
#include "qvSys/qvSysTime.h"

#include <atomic>

#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {
std::atomic<qvSysCounterSource> g_counterSource{nullptr};
// Taken on first use, so readers running during static initialisation see a proper start.
int64_t& ClockStartCount() {
    static int64_t start = qvSysReadCounter();
    return start;
}
}  // namespace

void qvSysSetCounterSource(qvSysCounterSource source) { g_counterSource.store(source); }

int64_t qvSysReadCounter() {
    if (const qvSysCounterSource source = g_counterSource.load(std::memory_order_relaxed)) {
        return source();
    }
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int64_t qvSysClockFrequency() { return 1000000000LL; }
int64_t qvSysClockStart() { return ClockStartCount(); }
void qvSysClockRestart() { ClockStartCount() = qvSysReadCounter(); }

// The cast keeps the low 32 bits, so the count returns to 0 after 4294967296 ms, about 49.7 days.
uint32_t qvSysTickCount() { return static_cast<uint32_t>(qvSysReadCounter() / 1000000LL); }

float qvSysGetTime() { return static_cast<float>(qvSysTickCount()) * 0.001f; }

void qvSysSleep(uint32_t milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    // 1500 ms becomes 1 s and 500000000 ns.
    timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal cuts the sleep short and leaves the remaining time in ts, so the loop sleeps only
    // the rest.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

uint32_t qvSysCurrentThreadId() {
    // Cached per thread, so only a thread's first call enters the kernel.
    thread_local const uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
    return id;
}

#pragma once
// The record the present probe keeps for the start-up benchmark: a small file both processes map.
// The probe is loaded into the game (LD_PRELOAD) and notes, at the game's first present, the monotonic
// time, the CPU time and the peak resident memory of the game so far, then counts every present.

#include <atomic>
#include <cstdint>

constexpr const char* kPresentProbeRecordVariable = "MRV_PRESENT_RECORD";  // path of the record file

struct PresentProbeRecord {
    std::atomic<int64_t> firstPresentNs;  // CLOCK_MONOTONIC at the first present; 0 until then
    int64_t firstCpuNs;                   // user + system time of the game at its first present
    int64_t firstPeakRssKiB;              // peak resident memory of the game at its first present
    std::atomic<int64_t> presents;
};
static_assert(std::atomic<int64_t>::is_always_lock_free, "the record is shared between processes");

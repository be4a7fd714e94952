#pragma once
// Two operations measured side by side in one benchmark: every iteration runs both, the order
// alternating, and the medians of each with their ratio (first / second) become the counters. Each is
// timed on the thread's CPU clock, so that time spent preempted on a busy machine does not count.
// Register the benchmark with UseManualTime(): an iteration's time is the pair's.

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

namespace bench {

inline double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <class Operation>
double TimeOnce(Operation&& operation) {
    const double begin = ThreadSeconds();
    operation();
    return ThreadSeconds() - begin;
}

template <class First, class Second>
void MeasurePair(benchmark::State& state, const std::string& firstName, First first, const std::string& secondName,
                 Second second) {
    std::vector<double> firstTimes;
    std::vector<double> secondTimes;
    bool firstLeads = true;
    for (auto _ : state) {
        double a;
        double b;
        if (firstLeads) {
            a = TimeOnce(first);
            b = TimeOnce(second);
        } else {
            b = TimeOnce(second);
            a = TimeOnce(first);
        }
        firstLeads = !firstLeads;
        firstTimes.push_back(a);
        secondTimes.push_back(b);
        state.SetIterationTime(a + b);
    }
    const double firstMedian = Median(firstTimes);
    const double secondMedian = Median(secondTimes);
    state.counters[firstName + "_us"] = firstMedian * 1e6;
    state.counters[secondName + "_us"] = secondMedian * 1e6;
    state.counters["ratio"] = secondMedian > 0.0 ? firstMedian / secondMedian : 0.0;
}

}  // namespace bench

// Formatting a text with three placeholders and a named variable through the localiser, beside a
// snprintf that writes the same result. The goal: a ratio of at most 3.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "BenchPair.h"
#include "flash/MngFlashLocalize.h"

namespace {

constexpr int32_t kTextsPerRound = 64;

void BM_LocalizeFormat(benchmark::State& state) {
    MngFlashLocalize localize;
    localize.SetVariable("AUTHOR", "Zoe");
    const char* text = "Race \xC2\xA7" "1\xC2\xA7 of \xC2\xA7" "2\xC2\xA7 on \xC2\xA7" "3\xC2\xA7, by \xC2\xA7" "AUTHOR\xC2\xA7.";
    const char* args[kLocalizeArgumentCount] = {"3", "12", "Harbour loop"};
    char out[kKeptTextSize];
    char expected[kKeptTextSize];
    snprintf(expected, sizeof expected, "Race %s of %s on %s, by %s.", args[0], args[1], args[2], "Zoe");
    int64_t sink = 0;
    auto format = [&] {
        for (int32_t i = 0; i < kTextsPerRound; ++i) {
            localize.Format(out, sizeof out, text, args);
            sink += out[i % 8];
        }
    };
    auto plain = [&] {
        for (int32_t i = 0; i < kTextsPerRound; ++i) {
            snprintf(out, sizeof out, "Race %s of %s on %s, by %s.", args[0], args[1], args[2], "Zoe");
            sink += out[i % 8];
        }
    };
    format();
    if (strcmp(out, expected) != 0) {
        state.SkipWithError("the localiser's result differs from snprintf's");
        return;
    }
    bench::MeasurePair(state, "localize", format, "snprintf", plain);
    benchmark::DoNotOptimize(sink);
}

}  // namespace

BENCHMARK(BM_LocalizeFormat)->UseManualTime();

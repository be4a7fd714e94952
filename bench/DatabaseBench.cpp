// Loading the sample database (the banks read through the file service, deciphered, parsed and
// linked) and the block cipher's throughput in its two buffer forms.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSampleData.h"
#include "data/GSFile.h"
#include "data/GServiceDatabase.h"
#include "dbwriter/DatabaseWriter.h"
#include "qvFile/qvFile.h"

namespace {

// The sample banks in a data folder of their own, and the file service started over it.
bool PrepareSample() {
    // The static initialiser runs once per process, so a failed setup is remembered and not
    // retried. The files must be written before the service starts; && skips the start if writing
    // fails.
    static const bool ready = BenchWriteSampleDatabase("database") && BenchStartFileService();
    return ready;
}

void BM_LoadSampleDatabase(benchmark::State& state) {
    if (!PrepareSample()) {
        state.SkipWithError("the sample database could not be written");
        return;
    }
    // One object serves the whole run, so from the second iteration on, Reload works on a database
    // that has already been loaded.
    GServiceDatabase database;
    for (auto _ : state) {
        const bool loaded = database.Reload();
        benchmark::DoNotOptimize(loaded);
        if (!loaded) {
            state.SkipWithError("the sample database did not load");
            // SkipWithError does not leave a range-based loop by itself, so the return is needed.
            return;
        }
    }
    state.counters["tables"] = kDbTableCount;
}
BENCHMARK(BM_LoadSampleDatabase)->Unit(benchmark::kMicrosecond);

void BM_EncipherBuffer(benchmark::State& state) {
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)), 0x5A);
    for (auto _ : state) {
        // The buffer is never refilled: each pass enciphers the previous pass's output.
        qvXteaEncipherBuffer(static_cast<uint32_t>(buffer.size()), buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncipherBuffer)->Arg(8 * 1024)->Arg(512 * 1024);

void BM_DecipherChained(benchmark::State& state) {
    std::vector<uint8_t> plain(static_cast<size_t>(state.range(0)), 0x33);
    qvXteaContext enciphered;
    enciphered.SetKey(kXteaTableKey);
    qvXteaEncipherChained(enciphered, plain.data(), static_cast<uint32_t>(plain.size()));
    // Copied out before FreeData releases the context's buffer.
    std::vector<uint8_t> cipher(enciphered.data, enciphered.data + enciphered.GetLength());
    enciphered.FreeData();
    std::vector<uint8_t> work(cipher.size());
    for (auto _ : state) {
        // Deciphering overwrites work, so each pass needs fresh ciphertext. This copy is inside
        // the timed loop and counts towards the result; the sizes match, so it does not
        // reallocate.
        work = cipher;
        uint32_t length = 0;
        qvXteaDecipherChainedInPlace(kXteaTableKey, work.data(), static_cast<uint32_t>(work.size()), &length);
        benchmark::DoNotOptimize(length);
    }
    // Counts plaintext bytes, whatever length the enciphered form has.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecipherChained)->Arg(64 * 1024);

}  // namespace

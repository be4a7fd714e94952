// The file library's hot paths: a ZC file inflated into its destination, side by side with zlib's
// one-call inflate of the same payload as one stream; and the block cipher in cycles per byte, with the
// core's cycle rate measured here by a chain of dependent additions.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchPair.h"
#include "bankwriter/BankWriter.h"
#include "qvFile/qvFileDirectAccess.h"
#include "qvFile/qvXtea.h"

namespace {

constexpr size_t kMixedPayloadSize = 8u << 20;
constexpr size_t kPieceSize = 24 * 1024;  // pieces of one kind; not a multiple of a chunk
constexpr uint32_t kCipherBytes = 512 * 1024;

// A payload like the game's data, in pieces of one kind each: script and document text over a
// vocabulary, vertex tables, runs of zeros, picture-like bytes, and bytes that were compressed already.
class MixedPayloadMaker {
public:
    std::vector<uint8_t> Make() {
        MakeVocabulary();
        out.reserve(kMixedPayloadSize);
        for (size_t piece = 0; out.size() < kMixedPayloadSize; ++piece) {
            const size_t end = std::min(out.size() + kPieceSize, kMixedPayloadSize);
            switch (piece % 8) {
            case 0:
            case 1:
            case 2: Text(end); break;
            case 3:
            case 4: Vertices(end); break;
            case 5: out.resize(end, 0); break;
            case 6: Picture(end); break;
            default: Noise(end); break;
            }
        }
        return out;
    }

private:
    uint32_t Next() {
        seed = seed * 214013u + 2531011u;
        return (seed >> 16) & 0x7FFF;
    }
    void Put(uint8_t byte, size_t end) {
        if (out.size() < end) {
            out.push_back(byte);
        }
    }
    void MakeVocabulary() {
        for (std::string& word : vocabulary) {
            const uint32_t length = 2 + Next() % 9;
            for (uint32_t i = 0; i < length; ++i) {
                word.push_back(static_cast<char>('a' + Next() % 26));
            }
        }
    }
    // Common words often, rare ones seldom.
    void Text(size_t end) {
        while (out.size() < end) {
            const std::string& word = vocabulary[(Next() % 16) * (Next() % 16)];
            for (char c : word) {
                Put(static_cast<uint8_t>(c), end);
            }
            Put(Next() % 9 == 0 ? '\n' : ' ', end);
        }
    }
    // Position on a grid with a little height, an upward normal, texture coordinates.
    void Vertices(size_t end) {
        for (uint32_t i = 0; out.size() < end; ++i) {
            const float vertex[8] = {static_cast<float>(i % 64) * 0.5f, static_cast<float>(Next() % 32) * 0.0625f,
                                     static_cast<float>(i / 64) * 0.5f, 0.0f, 1.0f, 0.0f,
                                     static_cast<float>(i % 64) / 64.0f, static_cast<float>(i / 64 % 64) / 64.0f};
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(vertex);
            for (size_t b = 0; b < sizeof vertex; ++b) {
                Put(bytes[b], end);
            }
        }
    }
    // A smooth gradient with a little noise, four bytes a pixel.
    void Picture(size_t end) {
        for (uint32_t i = 0; out.size() < end; ++i) {
            Put(static_cast<uint8_t>(i / 4 % 256 + Next() % 4), end);
        }
    }
    void Noise(size_t end) {
        while (out.size() < end) {
            Put(static_cast<uint8_t>(Next() ^ (Next() << 3)), end);
        }
    }

    std::string vocabulary[256];
    std::vector<uint8_t> out;
    uint32_t seed = 12345;
};

std::vector<uint8_t> MixedPayload() { return MixedPayloadMaker().Make(); }

std::string WriteScratch(const std::vector<uint8_t>& bytes) {
    char path[] = "/tmp/mrv_bench_zc_XXXXXX";
    const int file = mkstemp(path);
    if (file < 0) {
        return "";
    }
    const bool written = write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(file);
    return written ? path : "";
}

void BM_ZCLoadVersusZlibOneStream(benchmark::State& state) {
    const std::vector<uint8_t> payload = MixedPayload();
    ByteBuffer zc;
    std::vector<uint8_t> stream(compressBound(payload.size()));
    uLongf streamSize = stream.size();
    if (!ZCCompress(payload.data(), payload.size(), zc) ||
        compress2(stream.data(), &streamSize, payload.data(), payload.size(), Z_BEST_COMPRESSION) != Z_OK) {
        state.SkipWithError("the payload was not compressed");
        return;
    }
    const std::string path = WriteScratch(std::vector<uint8_t>(zc.begin(), zc.end()));
    if (path.empty()) {
        state.SkipWithError("no scratch file");
        return;
    }
    std::vector<uint8_t> destination(payload.size());
    bool same = true;
    bench::MeasurePair(
        state, "zc_load",
        [&] {
            qvFileDirectAccess file;
            file.SetUseDevicePaths(false);
            uint32_t size = 0;
            same = file.LoadzCompressFileInMem(path.c_str(), destination.data(),
                                               static_cast<uint32_t>(destination.size()), 0, &size) &&
                   size == payload.size() && same;
            benchmark::ClobberMemory();
        },
        "zlib_uncompress",
        [&] {
            uLongf size = destination.size();
            same = uncompress(destination.data(), &size, stream.data(), streamSize) == Z_OK && same;
            benchmark::ClobberMemory();
        });
    unlink(path.c_str());
    if (!same || destination != payload) {
        state.SkipWithError("the payload did not come back");
    }
    state.counters["compressed_MiB"] = static_cast<double>(zc.size()) / (1 << 20);
}
BENCHMARK(BM_ZCLoadVersusZlibOneStream)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);


// The core's cycles per second: a chain of additions, each waiting for the one before, takes one
// cycle an addition whatever the clock does; the machine's nominal figure is not used. Timed on the
// thread's CPU clock, best of a few runs, so that time the thread spent preempted does not count.
double MeasuredCyclesPerSecond() {
    static const double rate = [] {
        constexpr uint64_t kAdditions = 40'000'000;
        constexpr int kRuns = 5;
        double best = 0.0;
        for (int run = 0; run < kRuns; ++run) {
            uint64_t value = 1;
            const double begin = bench::ThreadSeconds();
            for (uint64_t i = 0; i < kAdditions / 8; ++i) {
#if defined(__x86_64__)
                asm volatile(
                    "add %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\t"
                    "add %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\tadd %1, %0"
                    : "+r"(value)
                    : "r"(i));
#else
                for (int k = 0; k < 8; ++k) {
                    value += i;
                    asm volatile("" : "+r"(value));
                }
#endif
            }
            const double seconds = bench::ThreadSeconds() - begin;
            benchmark::DoNotOptimize(value);
            best = std::max(best, static_cast<double>(kAdditions) / seconds);
        }
        return best;
    }();
    return rate;
}

// Cycles per byte from the thread's CPU time over the loop and the measured cycle rate.
class CycleClock {
public:
    CycleClock() : begin((MeasuredCyclesPerSecond(), bench::ThreadSeconds())) {}
    void Report(benchmark::State& state, uint64_t bytesPerIteration) const {
        const double seconds = bench::ThreadSeconds() - begin;
        const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(bytesPerIteration);
        state.SetBytesProcessed(static_cast<int64_t>(bytes));
        state.counters["cycles_per_byte"] = bytes > 0.0 ? seconds * MeasuredCyclesPerSecond() / bytes : 0.0;
        state.counters["GHz_measured"] = MeasuredCyclesPerSecond() * 1e-9;
    }

private:
    double begin;
};

void BM_XteaBlockByBlock(benchmark::State& state) {
    std::vector<uint8_t> buffer(kCipherBytes, 0x5A);
    const CycleClock clock;
    for (auto _ : state) {
        if (state.range(0) == 0) {
            qvXteaEncipherBuffer(kCipherBytes, buffer.data());
        } else {
            qvXteaDecipherBuffer(kCipherBytes, buffer.data());
        }
        benchmark::ClobberMemory();
    }
    clock.Report(state, kCipherBytes);
    state.SetLabel(state.range(0) == 0 ? "encipher" : "decipher");
}
BENCHMARK(BM_XteaBlockByBlock)->Arg(0)->Arg(1);

void BM_XteaChainedDecipher(benchmark::State& state) {
    std::vector<uint8_t> plain(kCipherBytes, 0x33);
    qvXteaContext enciphered;
    enciphered.SetKey(kXteaTableKey);
    qvXteaEncipherChained(enciphered, plain.data(), kCipherBytes);
    const std::vector<uint8_t> cipher(enciphered.data, enciphered.data + enciphered.GetLength());
    enciphered.FreeData();
    qvXteaContext out;
    out.SetKey(kXteaTableKey);
    const CycleClock clock;
    for (auto _ : state) {
        qvXteaDecipherChained(out, cipher.data(), static_cast<uint32_t>(cipher.size()));
        benchmark::ClobberMemory();
    }
    clock.Report(state, kCipherBytes);
    out.FreeData();
}
BENCHMARK(BM_XteaChainedDecipher);

}  // namespace

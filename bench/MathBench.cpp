// Hot paths of the math library and the hashcode: matrix products and inverses, slerp, and the
// CRC-64 key per byte beside zlib's crc32 over the same buffer, raced in one run (goal: within 2x).

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "BenchPair.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathQuat.h"
#include "qvRender/qvRender.h"

namespace {

qvMathMatrix SampleMatrix() {
    qvMathMatrix a, b, m;
    qvMathMatrixFromEuler(a, "XYZ", 0.3f, -0.5f, 1.1f);
    qvMathMatrixSetTranslation(b, {4.0f, -2.0f, 9.0f});
    qvMathMatrixMultiply(m, a, b);
    m[0][0] *= 1.5f;  // not orthonormal, so every inverse does its full work
    return m;
}

void BM_MatrixMultiply(benchmark::State& state) {
    const qvMathMatrix a = SampleMatrix();
    qvMathMatrix b = a;
    qvMathMatrixTranspose(b);
    qvMathMatrix out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qvMathMatrixMultiply(out, a, b));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MatrixMultiply);

template <bool (*Inverse)(const qvMathMatrix&, qvMathMatrix&)>
void BM_Inverse(benchmark::State& state) {
    const qvMathMatrix m = SampleMatrix();
    qvMathMatrix out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Inverse(m, out));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Inverse<qvMathMatrixInverse>)->Name("BM_MatrixInverse");
BENCHMARK(BM_Inverse<qvMathMatrixInverseCofactor>)->Name("BM_MatrixInverseCofactor");
BENCHMARK(BM_Inverse<qvMathMatrixInverseGaussJordan>)->Name("BM_MatrixInverseGaussJordan");

void BM_Slerp(benchmark::State& state) {
    const qvMathQuat a = qvMathQuatFromAxisAngle({0.0f, 1.0f, 0.0f, 0.0f}, 0.3f);
    const qvMathQuat b = qvMathQuatFromAxisAngle({0.6f, 0.0f, 0.8f, 0.0f}, 2.1f);
    qvMathQuat out;
    float t = 0.0f;
    for (auto _ : state) {
        qvMathQuatSlerp(out, a, b, t);
        benchmark::DoNotOptimize(out);
        t = t < 1.0f ? t + 0.001f : 0.0f;
    }
}
BENCHMARK(BM_Slerp);

std::vector<uint8_t> SampleBytes(size_t n) {
    std::vector<uint8_t> bytes(n);
    uint32_t x = 1;
    for (uint8_t& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

void BM_HashData(benchmark::State& state) {
    const std::vector<uint8_t> bytes = SampleBytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(qvRenderHashData(bytes.data(), static_cast<int32_t>(bytes.size())));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HashData)->Arg(24)->Arg(88)->Arg(4096)->Arg(1 << 20);

void BM_ZlibCrc32(benchmark::State& state) {
    const std::vector<uint8_t> bytes = SampleBytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ZlibCrc32)->Arg(24)->Arg(88)->Arg(4096)->Arg(1 << 20);

// The CRC-64 key and zlib's crc32 over the same bytes, taking turns: a 1 MiB buffer, and a 32-byte name
// hashed a few thousand times over so that one timing spans more than the clock's grain.
void BM_HashDataVersusZlibCrc32(benchmark::State& state) {
    const std::vector<uint8_t> bytes = SampleBytes(static_cast<size_t>(state.range(0)));
    const int32_t length = static_cast<int32_t>(bytes.size());
    const int calls = bytes.size() >= 4096 ? 1 : 4096;
    auto key = [&] {
        for (int i = 0; i < calls; ++i) {
            benchmark::DoNotOptimize(qvRenderHashData(bytes.data(), length));
        }
    };
    auto zlib = [&] {
        for (int i = 0; i < calls; ++i) {
            benchmark::DoNotOptimize(crc32(0L, bytes.data(), static_cast<uInt>(length)));
        }
    };
    bench::MeasurePair(state, "crc64", key, "zlib_crc32", zlib);
    state.SetBytesProcessed(state.iterations() * state.range(0) * calls * 2);
}
BENCHMARK(BM_HashDataVersusZlibCrc32)->Arg(32)->Arg(1 << 20)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_HashSum(benchmark::State& state) {
    const std::vector<uint8_t> bytes = SampleBytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(qvRenderHashSum(bytes.data(), static_cast<int32_t>(bytes.size())));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HashSum)->Arg(24)->Arg(4096);

}  // namespace

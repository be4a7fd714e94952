// XMB reading: members read by name in file order hit the handle's cache at the first comparison;
// the reverse order scans. Open checks the whole image once.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "qvXMB/qvXMB.h"
#include "xmbwriter/XMBWriter.h"

namespace {

// Builds one image of 200 float members in memory, then times lookups by name in both orders and
// the opening itself. The three benchmarks each copy the shared image before their loop, so
// neither building nor copying it is timed.
constexpr int kMembers = 200;

struct Image {
    std::vector<uint8_t> bytes;
    std::vector<std::string> names;
    Image() {
        XMBWriter w;
        const int root = w.Root("Tuning");
        for (int i = 0; i < kMembers; ++i) {
            // The names are kept in the order they are written, which is what makes a forward walk
            // over them file order.
            names.push_back("value" + std::to_string(i));
            w.Real(root, names.back().c_str(), XMB_FLOAT, i * 0.5);
        }
        w.Write(bytes, false);
    }
};

const Image& TheImage() {
    // Built on the first call, which falls in a benchmark's setup, and shared from then on.
    static const Image image;
    return image;
}

void BM_ReadMembersInOrder(benchmark::State& state) {
    // A writable copy of the const image, alive until the loop is over.
    std::vector<uint8_t> bytes = TheImage().bytes;
    const qvXMBNode root = qvXMBNode::Open(bytes.data(), bytes.size());
    for (auto _ : state) {
        float sum = 0;
        for (const std::string& name : TheImage().names) {
            sum += root.GetFloat(name.c_str(), 0.0f);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReadMembersInOrder);

void BM_ReadMembersReversed(benchmark::State& state) {
    std::vector<uint8_t> bytes = TheImage().bytes;
    const qvXMBNode root = qvXMBNode::Open(bytes.data(), bytes.size());
    for (auto _ : state) {
        float sum = 0;
        for (auto it = TheImage().names.rbegin(); it != TheImage().names.rend(); ++it) {
            sum += root.GetFloat(it->c_str(), 0.0f);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReadMembersReversed);

void BM_OpenChecksTheImage(benchmark::State& state) {
    std::vector<uint8_t> bytes = TheImage().bytes;
    for (auto _ : state) {
        // Using the result keeps the compiler from dropping the open.
        benchmark::DoNotOptimize(qvXMBNode::Open(bytes.data(), bytes.size()).GetRawData());
    }
}
BENCHMARK(BM_OpenChecksTheImage);

}  // namespace

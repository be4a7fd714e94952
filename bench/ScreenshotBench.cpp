// The high-resolution screenshot's assembly: 25 sample files of a 640 x 480 capture interleaved into a
// 3200 x 2400 BMP, beside writing the same bytes in one stream. The goal: the ratio stays at 3 or less.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "BenchPair.h"
#include "data/GSFile.h"
#include "qvFile/qvFile.h"
#include "render/GSRender.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr int32_t kIncrease = 5;
// 921,600 bytes, the size of each full write on the stream side.
constexpr size_t kStreamBlock = 640 * 480 * 3;

void BM_HighResAssemblyAgainstOneStream(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / "mrv_bench_screenshot";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path previous = fs::current_path();
    // Both sides open their files by bare name, so the working directory must be this folder while
    // they run; the previous one is kept for the way out.
    fs::current_path(folder);
    GetFileService().Init(nullptr);
    std::vector<char> sample(static_cast<size_t>(kWidth) * kHeight * 12);
    for (size_t i = 0; i < sample.size(); ++i) {
        sample[i] = static_cast<char>(i * 13);
    }
    // Writes HRFB0 to HRFB24, each 640 x 480 x 12 = 3,686,400 bytes from the same buffer. The
    // temporary stream closes at the end of the statement, so every file is complete before the
    // assembly reads it.
    for (int32_t s = 0; s < kIncrease * kIncrease; ++s) {
        std::ofstream(folder / ("HRFB" + std::to_string(s)), std::ios::binary).write(sample.data(),
                                                                                      static_cast<std::streamsize>(sample.size()));
    }
    const uint64_t total = GSRenderBmpFileSize(kWidth * kIncrease, kHeight * kIncrease);
    std::vector<uint8_t> block(kStreamBlock, 0x5A);
    bench::MeasurePair(
        state, "assembly", [] { GSRender::AssembleHighResBmp(kWidth, kHeight, kIncrease, "assembled.bmp"); },
        "stream",
        [&] {
            qvFileDirectAccess out;
            out.Open("streamed.bmp", false, true);
            for (uint64_t written = 0; written < total;) {
                // The last write shrinks to what is left, so the file ends at exactly total bytes
                // even when total is no multiple of the block.
                const uint32_t part = static_cast<uint32_t>(std::min<uint64_t>(block.size(), total - written));
                out.Write(block.data(), part);
                written += part;
            }
            out.Close();
        });
    GetFileService().Term();
    // Leave the folder before deleting it, since some systems refuse to remove a process's current
    // directory.
    fs::current_path(previous);
    fs::remove_all(folder);
}

}  // namespace

// The count is fixed at 15 because every iteration writes whole 3200 x 2400 pictures to disk.
BENCHMARK(BM_HighResAssemblyAgainstOneStream)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

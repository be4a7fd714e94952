// Player values in enciphered cells: reading and updating 10,000 values through the cell operations,
// beside the raw XTEA block operations the same work needs (a decipher to read; a decipher and an
// encipher to update). The goal: a ratio of at most 3.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "BenchPair.h"
#include "player/CCipherArea.h"
#include "qvFile/qvXtea.h"

namespace {

constexpr int32_t kValues = 10000;

// An area header followed by 10,000 cells, one value in the first word of each.
struct ValueArea {
    ValueArea() {
        area.Bind(words, sizeof words);
        memset(words, 0, sizeof words);
        area.EncipherAll();
    }
    CCipherArea area;
    alignas(8) int32_t words[2 * kValues];
};

void BM_PlayerCells(benchmark::State& state) {
    auto cells = std::make_unique<ValueArea>();
    std::vector<uint8_t> raw(kCipherCellSize * kValues, 0);
    int64_t sink = 0;
    auto throughCells = [&] {
        for (int32_t i = 0; i < kValues; ++i) {
            int32_t* field = &cells->words[2 * i];
            sink += cells->area.GetInt(field);
            cells->area.AddInt(field, 1);
        }
    };
    auto rawBlocks = [&] {
        uint8_t plain[kCipherCellSize];
        for (int32_t i = 0; i < kValues; ++i) {
            uint8_t* cell = raw.data() + kCipherCellSize * i;
            qvXteaDecipherBlock(cell, kXteaValueKey, plain);
            sink += plain[0];
            qvXteaDecipherBlock(cell, kXteaValueKey, plain);
            plain[0] = static_cast<uint8_t>(plain[0] + 1);
            qvXteaEncipherBlock(plain, kXteaValueKey, cell);
        }
    };
    bench::MeasurePair(state, "cells", throughCells, "xtea", rawBlocks);
    benchmark::DoNotOptimize(sink);
}

}  // namespace

BENCHMARK(BM_PlayerCells)->UseManualTime();

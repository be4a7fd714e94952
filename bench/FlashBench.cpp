// The movie player's hot paths: an action list of arithmetic on variables, against the same work
// written in C++ in the same run (the list should stay within 10 times), and a frame step of a movie
// of 200 clips, which must allocate nothing.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "AllocationCounter.h"
#include "qvFlash/qvFlash.h"
#include "vmfwriter/VMFWriter.h"

namespace {

// The native loop uses the same repeat count, so the two item rates compare directly: 111 repeats
// of 9 actions make 999 items an iteration on either side.
constexpr int kRepeats = 111;       // 9 actions each: 999 actions a list
constexpr int kActionsPerRepeat = 9;
constexpr int kClips = 200;

// The time the host's GetTime callback returns. It moves only in Frame(), so playback follows the
// benchmark's steps and not real time.
float g_clock = 0.0f;

// Owns a movie image, the memory its player lives in and the player itself. The handle stays null
// when the source does not build or the player is not created, so callers test it before stepping.
struct Player {
    std::vector<uint8_t> image;
    std::vector<uint64_t> block;
    qvFlashHandle handle = nullptr;

    explicit Player(const std::string& source) {
        qvFlashHost host;
        host.GetTime = [] { return g_clock; };
        qvFlashInstallHost(&host);
        std::string error;
        if (!VMFWriter::Build(source, image, &error)) {
            return;
        }
        const size_t size = kFlashHandleWordSize + qvFlashGetPlayerObjectSize() +
                            qvFlashGetMemorySize(qvFlashGetLibrary().settings, image.data(), image.size());
        // Words of 64 bits keep the block aligned for the player, and the extra one covers the
        // remainder: a size of 20 gives 3 words, 24 bytes.
        block.assign(size / 8 + 1, 0);
        handle = qvFlashCreatePlayer(qvFlashGetLibrary(), block.data(), size, image.data(), image.size(), "bench");
        if (handle) {
            qvFlashAdvance(handle, 0, true, false);
        }
    }
    ~Player() {
        if (handle) {
            // The player goes first, while its host is still installed and before the members
            // holding its memory and image are released.
            qvFlashDestroyPlayer(handle);
        }
        qvFlashInstallHost(nullptr);
    }
    // One frame at 4 frames a second.
    void Frame() {
        g_clock += 0.25f;
        qvFlashAdvance(handle, 0, false, false);
    }
};

std::string ArithmeticList() {
    std::string list = "actions\n";
    for (int i = 0; i < kRepeats; ++i) {
        // The first push leaves the name twice: getvar turns the upper one into the value, and
        // setvar uses the lower one to store the result. From 1 a repeat gives (1 * 3 + 7) / 2 =
        // 5, the next 11.
        list += " push \"v\" \"v\"\n getvar\n push 3\n mul\n push 7\n add\n push 2\n div\n setvar\n";
    }
    return list + "end\n";
}

// The same work in C++: the variable found by name in a small table, then the arithmetic.
struct NamedValue {
    char name[32];
    float value;
};

// Ignores case and scans from the front. The result points into the table, so it holds only until
// the table is resized.
float* Find(std::vector<NamedValue>& table, const char* name) {
    for (NamedValue& v : table) {
        if (strcasecmp(v.name, name) == 0) {
            return &v.value;
        }
    }
    return nullptr;
}

}  // namespace

static void BM_FlashActionList(benchmark::State& state) {
    const std::string list = ArithmeticList();
    // Both frames carry the list, so a step runs it whichever of the two it lands on.
    Player player("stage 320 240\nrate 4\n" + list + "frame\n" + list + "frame\n");
    if (!player.handle) {
        state.SkipWithError("the movie did not load");
        return;
    }
    for (auto _ : state) {
        // The value grows about 1.5 times a repeat, to roughly 2.8e20 after 111. Starting again
        // from 1 keeps it finite; a second list on top would pass the range of a float.
        qvFlashSetVariableFloat(player.handle, "/:v", 1.0f);
        player.Frame();
    }
    state.SetItemsProcessed(state.iterations() * kRepeats * kActionsPerRepeat);
}
BENCHMARK(BM_FlashActionList);

static void BM_NativeArithmeticOnNamedValues(benchmark::State& state) {
    std::vector<NamedValue> table(64);
    for (size_t i = 0; i < table.size(); ++i) {
        snprintf(table[i].name, sizeof table[i].name, "w%zu", i);
    }
    // Entry 17 takes the name looked up, so a Find compares 18 names before it returns.
    strcpy(table[17].name, "v");
    for (auto _ : state) {
        *Find(table, "v") = 1.0f;
        for (int i = 0; i < kRepeats; ++i) {
            const float v = *Find(table, "v");
            // Makes the compiler produce the loaded value in each repeat, so the chain of repeats
            // cannot be folded together.
            benchmark::DoNotOptimize(v);
            *Find(table, "v") = (v * 3.0f + 7.0f) / 2.0f;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRepeats * kActionsPerRepeat);
}
BENCHMARK(BM_NativeArithmeticOnNamedValues);

static void BM_FlashStep200Clips(benchmark::State& state) {
    // Sprite 9 adds 1 to its own n in the first of its two frames, which gives the placed clips
    // script work as well as a timeline to step.
    std::string source = "stage 320 240\nrate 4\nclips 256\nentries 256\nsprite 9\n"
                         " actions\n  push \"n\" \"n\"\n  getvar\n  push 1\n  add\n  setvar\n end\n frame\n frame\nend\n";
    for (int i = 1; i <= kClips; ++i) {
        source += "place " + std::to_string(i) + " 9 name=c" + std::to_string(i) + " x=" + std::to_string(i) + "\n";
    }
    source += "frame\nframe\n";
    Player player(source);
    if (!player.handle) {
        state.SkipWithError("the movie did not load");
        return;
    }
    // One step is taken before the count starts, so that what the first one sets up is not charged
    // to the loop.
    player.Frame();
    const uint64_t before = BenchAllocationCount();
    for (auto _ : state) {
        player.Frame();
    }
    const uint64_t allocations = BenchAllocationCount() - before;
    state.counters["allocations"] = static_cast<double>(allocations);
    // A single allocation over the whole run fails the benchmark, not just an average above zero.
    if (allocations != 0) {
        state.SkipWithError("stepping the movie allocated");
    }
}
BENCHMARK(BM_FlashStep200Clips);

#pragma once
// What every fuzz harness shares: the property check, a scratch folder for readers that take a path,
// and the splitting of one input into the several files some readers need.
//
// A harness is a function that feeds one input to a reader and checks what the reader did with it:
// a refusal leaves nothing half-made, an acceptance round-trips through the writer where one exists.
// It runs under libFuzzer (fuzz/FuzzMain.cpp) and under the regression replay test alike.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using FuzzBytes = std::vector<uint8_t>;

// A seed of a target's corpus: a file name and its bytes, made by the project's own writers.
struct FuzzSeed {
    std::string name;
    FuzzBytes bytes;
    bool whole = true;  // the harness takes it through every check, round trip included
};
using FuzzSeeds = std::vector<FuzzSeed>;

// True when the input went through every check of the harness, the round trip included: the reader
// accepted it and, where a writer exists, wrote it back. Valid seeds must answer true.
using FuzzEntry = bool (*)(const uint8_t* data, size_t size);
using FuzzSeedMaker = void (*)(FuzzSeeds& out);

struct FuzzTarget {
    const char* name;  // also the folder of its regressions and the stem of its dictionary
    FuzzEntry entry;
    FuzzSeedMaker seeds;
};

// Every target, from FuzzTargetList.h; ends with a null name.
extern const FuzzTarget kFuzzTargets[];

// Writes the seeds into a fresh folder, one file each; false (printed) when a file cannot be written.
bool FuzzWriteSeeds(FuzzSeedMaker seeds, const char* folder);

// A violated property. By default it prints the text and aborts, which libFuzzer reports as a crash
// with the input kept; the replay test installs a handler that records a test failure instead.
using FuzzFailHandler = void (*)(const char* text);
void FuzzSetFailHandler(FuzzFailHandler handler);  // null restores the default
[[gnu::format(printf, 3, 4)]] void FuzzFail(const char* file, int line, const char* format, ...);

#define FUZZ_CHECK(cond, ...)                          \
    do {                                               \
        if (!(cond)) {                                 \
            FuzzFail(__FILE__, __LINE__, __VA_ARGS__); \
        }                                              \
    } while (0)

// A folder of this process for the files a harness writes ($XDG_DATA_HOME, else the working folder,
// then "fuzz-<pid>"); made at first use, removed at exit. Ends without a separator.
const std::string& FuzzScratch();
// Writes bytes to a file of the scratch folder (sub-folders are made) and answers its full path.
std::string FuzzWriteScratch(const std::string& name, const uint8_t* data, size_t size);
inline std::string FuzzWriteScratch(const std::string& name, const FuzzBytes& bytes) {
    return FuzzWriteScratch(name, bytes.data(), bytes.size());
}

// Inputs of several files are the files joined by this marker (it is in each such target's dictionary).
constexpr const char* kFuzzPartMarker = "@PART@";
// Exactly count parts: missing ones are empty, the last takes the rest of the input.
std::vector<FuzzBytes> FuzzSplit(const uint8_t* data, size_t size, size_t count);
FuzzBytes FuzzJoin(const std::vector<FuzzBytes>& parts);

inline FuzzBytes FuzzText(const std::string& text) { return FuzzBytes(text.begin(), text.end()); }
// Whether the text (length bytes) occurs in the input, without regard to ASCII case.
bool FuzzContainsFolded(const uint8_t* data, size_t size, const char* text, size_t length);

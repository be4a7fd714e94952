// The libFuzzer program of every reader (fuzz_readers): MRV_FUZZ_TARGET=<name> picks the target it
// fuzzes, by its name in FuzzTargetList.h. With MRV_FUZZ_WRITE_SEEDS=<folder> set instead, the program
// writes the seed corpus of every target into <folder>/<name>/ and exits.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "FuzzHarness.h"

namespace {

const FuzzTarget* g_target = nullptr;

bool WriteEverySeedCorpus(const char* folder) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    bool written = true;
    for (const FuzzTarget* target = kFuzzTargets; target->name; ++target) {
        written = FuzzWriteSeeds(target->seeds, (std::string(folder) + "/" + target->name).c_str()) && written;
    }
    return written;
}

const FuzzTarget* FindTarget(const char* name) {
    for (const FuzzTarget* target = kFuzzTargets; name && target->name; ++target) {
        if (strcmp(target->name, name) == 0) {
            return target;
        }
    }
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* folder = getenv("MRV_FUZZ_WRITE_SEEDS")) {
        exit(WriteEverySeedCorpus(folder) ? 0 : 1);
    }
    const char* name = getenv("MRV_FUZZ_TARGET");
    g_target = FindTarget(name);
    if (!g_target) {
        fprintf(stderr, "fuzz: MRV_FUZZ_TARGET names no target (%s); the targets:", name ? name : "not set");
        for (const FuzzTarget* target = kFuzzTargets; target->name; ++target) {
            fprintf(stderr, " %s", target->name);
        }
        fprintf(stderr, "\n");
        exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_target->entry(data, size);
    return 0;
}

// The libFuzzer entry of one target; the build names its harness and seed maker in MRV_FUZZ_ENTRY
// and MRV_FUZZ_SEEDS. With MRV_FUZZ_WRITE_SEEDS=<folder> set, the program writes its seed corpus
// there and exits instead of fuzzing.
#include <cstdlib>

#include "FuzzHarness.h"

bool MRV_FUZZ_ENTRY(const uint8_t* data, size_t size);
void MRV_FUZZ_SEEDS(FuzzSeeds& out);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* folder = getenv("MRV_FUZZ_WRITE_SEEDS")) {
        exit(FuzzWriteSeeds(&MRV_FUZZ_SEEDS, folder) ? 0 : 1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MRV_FUZZ_ENTRY(data, size);
    return 0;
}

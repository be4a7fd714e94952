/*
 * Expands the target list twice, first into declarations, then into a table of names and function
 * pointers ended by nulls.
 */
#include "FuzzHarness.h"

#define MRV_FUZZ_TARGET(name, entry, seeds) \
    bool entry(const uint8_t* data, size_t size); \
    void seeds(FuzzSeeds& out);
#include "FuzzTargetList.h"
#undef MRV_FUZZ_TARGET

const FuzzTarget kFuzzTargets[] = {
#define MRV_FUZZ_TARGET(name, entry, seeds) {#name, &entry, &seeds},
#include "FuzzTargetList.h"
#undef MRV_FUZZ_TARGET
    {nullptr, nullptr, nullptr},
};

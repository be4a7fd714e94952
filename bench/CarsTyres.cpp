// The sample tyre bank for the cars bench (its writer's names clash with the physics service's).
#include <cstdint>
#include <vector>

#include "vehicledatawriter/TyreRecordWriter.h"

std::vector<uint8_t> BenchTyreBankBytes() {
    ByteBuffer bytes;
    if (!BuildTyreBank(SampleTyres(), bytes)) {
        bytes.clear();
    }
    return bytes;
}

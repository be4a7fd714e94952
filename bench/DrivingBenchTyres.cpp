// The sample tyre bank as bytes, kept apart from the physics service's own tyre-bank names.
#include <cstdint>
#include <vector>

#include "vehicledatawriter/TyreRecordWriter.h"

std::vector<uint8_t> DrivingBenchTyreBank() {
    ByteBuffer bytes;
    if (!BuildTyreBank(SampleTyres(), bytes)) {
        bytes.clear();
    }
    return bytes;
}

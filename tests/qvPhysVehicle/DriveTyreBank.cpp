// The sample tyre bank as bytes, for tests that run the physics service with real tyres.
#include <cstdint>
#include <vector>

#include "vehicledatawriter/TyreRecordWriter.h"

std::vector<uint8_t> SampleTyreBankBytes() {
    ByteBuffer bytes;
    if (!BuildTyreBank(SampleTyres(), bytes)) {
        bytes.clear();
    }
    return bytes;
}

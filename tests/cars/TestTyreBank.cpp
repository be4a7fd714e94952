/*
 * Builds the sample tyres' bank as bytes, empty when building fails.
 */
#include <cstdint>
#include <vector>

#include "vehicledatawriter/TyreRecordWriter.h"

std::vector<uint8_t> CarsTyreBankBytes() {
    ByteBuffer bytes;
    if (!BuildTyreBank(SampleTyres(), bytes)) {
        bytes.clear();
    }
    return bytes;
}

#include <gtest/gtest.h>

#include <cstdint>

#include "qvSys/qvSysBytes.h"

namespace {

// The least significant byte comes first, at any offset, and a write reads back as the same bytes.
TEST(qvSysBytes, FieldsAreLittleEndianAtAnyOffset) {
    const uint8_t bytes[] = {0xEE, 0x01, 0x02, 0x03, 0x84, 0x00, 0x00, 0x80, 0x3F};
    EXPECT_EQ(qvSysReadLE16(bytes + 1), 0x0201u);
    EXPECT_EQ(qvSysReadLE32(bytes, 1), 0x84030201u);
    EXPECT_EQ(qvSysReadLE64(bytes + 1), 0x3F80000084030201ull);
    EXPECT_EQ(qvSysReadLEFloat(bytes, 5), 1.0f);

    uint8_t out[7] = {};
    qvSysWriteLE32(out, 1, 0x84030201u);
    qvSysWriteLE16(out, 5, 0xBEEF);
    const uint8_t expected[] = {0x00, 0x01, 0x02, 0x03, 0x84, 0xEF, 0xBE};
    for (size_t i = 0; i < sizeof out; ++i) {
        EXPECT_EQ(out[i], expected[i]) << i;
    }
}

}  // namespace

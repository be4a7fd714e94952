/*
 * Runs the zc tool on files and compares its results with the library's ZCCompress, called
 * directly in the test. Packing must give the library's exact bytes and unpacking must restore the
 * input; then broken files, some cut or altered from a good one, must be refused with a single
 * line. The inputs are generated from a fixed seed, so each run sees the same data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "qvFile/qvFileZC.h"

namespace {

// Half noise, half runs of one byte: chunks that compress and chunks that do not.
ByteBuffer MixedBytes(size_t size) {
    ByteBuffer bytes(size);
    uint32_t state = 12345;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        // Blocks of 4096 bytes alternate: the first is noise from the state's top byte, the second
        // (4096 to 8191) is all 1, the third is noise again, the fourth all 3.
        bytes[i] = (i / 4096) % 2 ? static_cast<uint8_t>(i / 4096) : static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

// Reads four bytes, highest first: 0, 0, 0, 1 gives 1. The caller makes sure that at + 3 is inside
// the buffer.
uint32_t BE32(const ByteBuffer& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

TEST(ZCTool, PackThenUnpackGivesBackTheInput) {
    // Empty, a single byte, both sides of 64 KiB, and several times that.
    for (const size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{300000}}) {
        ScratchFolder scratch;
        const ByteBuffer input = MixedBytes(size);
        scratch.Write("in.bin", input);

        const ToolResult packed = RunTool("zc", {"pack", scratch / "in.bin", scratch / "in.zc"});
        ASSERT_EQ(packed.exitCode, 0) << size << ": " << packed.err;
        const ByteBuffer zc = scratch.Read("in.zc");
        ByteBuffer expected;
        ASSERT_TRUE(ZCCompress(input.data(), input.size(), expected));
        EXPECT_EQ(zc, expected) << size;
        // Fatal, since the magic and the size are read from the header next.
        ASSERT_GE(zc.size(), kZCHeaderSize) << size;
        EXPECT_TRUE(std::equal(kZCMagic, kZCMagic + 4, zc.begin())) << size;
        EXPECT_EQ(BE32(zc, 4), size);

        const ToolResult unpacked = RunTool("zc", {"unpack", scratch / "in.zc", scratch / "out.bin"});
        EXPECT_EQ(unpacked.exitCode, 0) << size << ": " << unpacked.err;
        EXPECT_EQ(scratch.Read("out.bin"), input) << size;
    }
}

TEST(ZCTool, RefusedFilesExitWithOneLineNamingTheFile) {
    ByteBuffer good;
    const ByteBuffer input = MixedBytes(100000);
    ASSERT_TRUE(ZCCompress(input.data(), input.size(), good));
    // Altered in a copy, because the cut cases below still need the good bytes.
    ByteBuffer corrupt = good;
    corrupt[kZCHeaderSize + 2] ^= 0xFF;  // the first zlib stream's header
    const struct Case {
        const char* what;
        ByteBuffer bytes;
        const char* message;
    } cases[] = {
        {"not ZC", ByteBuffer{'P', 'K', 3, 4, 0, 0, 0, 0}, "not a ZC file"},
        {"header only, total 1", ByteBuffer{0x2E, 0x5A, 0x43, 0, 0, 0, 0, 1}, "larger than its chunks"},
        {"huge total", ByteBuffer{0x2E, 0x5A, 0x43, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0}, "larger than its chunks"},
        {"chunk cut short", ByteBuffer(good.begin(), good.begin() + 20), "damaged"},
        {"damaged stream", corrupt, "damaged"},
        {"chunks end early", ByteBuffer(good.begin(), good.end() - 1), "damaged"},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so no output of an earlier one is left in the folder.
        ScratchFolder scratch;
        scratch.Write("bad.zc", c.bytes);
        const ToolResult r = RunTool("zc", {"unpack", scratch / "bad.zc", scratch / "bad.out"});
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_EQ(r.err.rfind("zc: " + scratch / "bad.zc" + ": ", 0), 0u) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
    }
}

}  // namespace

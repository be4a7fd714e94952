// Inputs past what a format can hold: every tool refuses them before reading, with one message, and
// zc unpack grows its output as it inflates instead of taking the header's word for it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "ToolRun.h"
#include "qvFile/qvFileZC.h"

namespace {

constexpr off_t kFiveGiB = off_t{5} << 30;
// What a refusal may hold beyond the tool's own start-up (its code and the sanitizers' runtime): far
// less than the file, so a tool that read it first would fail.
constexpr long kMemoryMarginKiB = 64 * 1024;

// A file of 5 GiB that takes no room on the disc.
void MakeSparse(const std::string& path, off_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(ftruncate(fd, size), 0) << path;
    close(fd);
}

TEST(ToolInput, EveryToolRefusesAnInputPastItsFormatsLimitBeforeReadingIt) {
    ScratchFolder scratch;
    const std::string big = scratch / "big.bin";
    MakeSparse(big, kFiveGiB);
    scratch.Write("manifest.txt", "0\t0\tbig\t" + big + "\n");
    scratch.Write("tables/MRV_Brands.db", std::string("x"));
    const struct Case {
        const char* tool;
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {"zc", {"pack", big, scratch / "out.zc"}, 1},
        {"bnk", {"list", big}, 1},
        {"bnk", {"create", scratch / "out.bnk", scratch / "manifest.txt"}, 1},
        {"dbtool", {"dump", big}, 1},
        {"resimage", {"dump", big}, 1},
        {"xmb", {"dump", big}, 1},
        {"iniscramble", {big, "Big", scratch / "out.cpp"}, 1},
        {"sampledata", {"boot", scratch / "out.bnk", scratch.path, "big.bin"}, 1},
    };
    for (const Case& c : cases) {
        const long startKiB = RunTool(c.tool, {"--help"}).maxResidentKiB;
        const ToolResult r = RunTool(c.tool, c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.tool << " " << c.args[0] << ": " << r.err;
        EXPECT_EQ(r.err.rfind(std::string(c.tool) + ": ", 0), 0u) << c.tool << ": " << r.err;
        EXPECT_NE(r.err.find("big.bin"), std::string::npos) << c.tool << ": " << r.err;
        EXPECT_NE(r.err.find("larger than the format's limit of "), std::string::npos)
            << c.tool << ": " << r.err;
        EXPECT_LT(r.maxResidentKiB, startKiB + kMemoryMarginKiB) << c.tool;
    }
}

ByteBuffer Chunk(const ByteBuffer& plain) {
    uLongf size = compressBound(plain.size());
    ByteBuffer packed(size);
    EXPECT_EQ(compress(packed.data(), &size, plain.data(), plain.size()), Z_OK);
    ByteBuffer chunk = {static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
    chunk.insert(chunk.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(size));
    return chunk;
}

// A small stream that claims `total` bytes: ten chunks of 65535 zeros, then as many empty chunks as
// the file needs to be able to claim that much.
ByteBuffer ClaimingStream(uint32_t total) {
    ByteBuffer stream(kZCMagic, kZCMagic + 4);
    for (int shift = 24; shift >= 0; shift -= 8) {
        stream.push_back(static_cast<uint8_t>(total >> shift));
    }
    const ByteBuffer full = Chunk(ByteBuffer(kZCChunkMax, 0));
    for (int i = 0; i < 10; ++i) {
        stream.insert(stream.end(), full.begin(), full.end());
    }
    const ByteBuffer empty = Chunk(ByteBuffer{});
    while ((stream.size() - kZCHeaderSize) / 3 * uint64_t{kZCChunkMax} < total) {
        stream.insert(stream.end(), empty.begin(), empty.end());
    }
    return stream;
}

TEST(ToolInput, ZCUnpackHoldsOnlyWhatTheStreamInflatesTo) {
    const struct Case {
        uint32_t total;
        const char* message;
    } cases[] = {
        {0xFFFFFFFFu, "past zc's limit of 1073741824 bytes"},
        {512u << 20, "the stream ends before its total size"},
    };
    const long startKiB = RunTool("zc", {"--help"}).maxResidentKiB;
    for (const Case& c : cases) {
        ScratchFolder scratch;
        scratch.Write("claim.zc", ClaimingStream(c.total));
        const ToolResult r = RunTool("zc", {"unpack", scratch / "claim.zc", scratch / "out.bin"});
        EXPECT_EQ(r.exitCode, 1) << c.total;
        EXPECT_EQ(r.err.rfind("zc: " + scratch / "claim.zc" + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_LT(r.maxResidentKiB, startKiB + kMemoryMarginKiB) << c.total;
    }
}

TEST(ToolInput, ATableTextWithAZeroByteIsRefusedNamingItsFileAndLine) {
    ScratchFolder scratch;
    const std::string text = std::string("// MRV_Brands.db\r\n// Version: 1,0\r\n// Cat") + '\0' + "egories: 1\r\n";
    scratch.Write("src/MRV_Brands.db", text);
    const ToolResult r = RunTool("dbtool", {"build", scratch / "out", scratch / "src"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(scratch / "src/MRV_Brands.db" + ":3: the text holds a zero byte"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(scratch / "out/DB.bnk"));
}

}  // namespace

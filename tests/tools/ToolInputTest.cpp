// Inputs past what a format can hold: every tool refuses them before reading, with one message; a
// device or a pipe is read as it comes and refused at once when it passes its cap; and zc unpack grows
// its output as it inflates instead of taking the header's word for it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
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
// The watchdog's bound: the sanitizers' build takes up to a second to start on a busy machine; reading
// a large file or an endless device without a cap takes minutes.
constexpr int kWatchdogMs = 5000;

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
        const long startKiB = RunToolWatched(c.tool, {"--help"}, "", {}, kWatchdogMs).maxResidentKiB;
        const ToolResult r = RunToolWatched(c.tool, c.args, "", {}, kWatchdogMs);
        EXPECT_FALSE(r.killed) << c.tool << " " << c.args[0];
        EXPECT_EQ(r.exitCode, c.exitCode) << c.tool << " " << c.args[0] << ": " << r.err;
        EXPECT_EQ(r.err.rfind(std::string(c.tool) + ": ", 0), 0u) << c.tool << ": " << r.err;
        EXPECT_NE(r.err.find("big.bin"), std::string::npos) << c.tool << ": " << r.err;
        EXPECT_NE(r.err.find("larger than the format's limit of "), std::string::npos)
            << c.tool << ": " << r.err;
        EXPECT_LT(r.maxResidentKiB, startKiB + kMemoryMarginKiB) << c.tool;
    }
}

// One input of each data tool: "IN" in the arguments is the input itself, "DIR/" the scratch folder;
// `input` is where the input stands in the scratch folder: a file named on the command line, or one
// the tool finds in a folder it is given.
struct InputCase {
    const char* tool;
    std::vector<std::string> args;
    std::string input;
};

const InputCase kInputCases[] = {
    {"anim", {"dump", "IN"}, "in.anm"},
    {"avt", {"dump", "IN"}, "in.avt"},
    {"bnk", {"list", "IN"}, "in.bnk"},
    {"cameras", {"dump", "IN"}, "Cameras.bin"},
    {"cin", {"dump", "IN"}, "in.cin"},
    {"dbtool", {"build", "DIR/out", "DIR/src"}, "src/MRV_Brands.db"},
    {"ige", {"dump", "IN"}, "in.IGE"},
    {"iniscramble", {"IN", "Name", "DIR/out.cpp"}, "script.ini"},
    {"physpack", {"dump", "IN"}, "in.dhk"},
    {"playersave", {"dump", "IN"}, "playersave"},
    {"resimage", {"dump", "IN"}, "in.2dm"},
    {"roadsec", {"dump", "IN"}, "in.rdsc"},
    {"scbank", {"dump", "IN"}, "in.bnk"},
    {"scriptrun", {"IN"}, "script.ini"},
    {"soundwriter", {"entry", "IN", "DIR/out.xmb"}, "in.wav"},
    {"tyrebank", {"dump", "IN"}, "tires.bnk"},
    {"vmf", {"build", "DIR/out.vmf", "IN"}, "movie.vms"},
    {"xmb", {"dump", "IN"}, "in.xmb"},
    {"zc", {"unpack", "IN", "DIR/out.bin"}, "in.zc"},
    {"sampledata", {"island", "DIR/src", "DIR/data"}, "src/grid.txt"},
};

// What a refused stream may cost beyond the tool's own start (measured on its "--help", as the
// sanitizers' runtime and the tool's size change): the most it takes from a pipe and room for the
// sanitizers' bookkeeping, far less than the 4 GiB a tool would read from it without a cap.
constexpr long kStreamMarginKiB = static_cast<long>(kToolStreamMax / 1024) + 16 * 1024;

std::vector<std::string> Arguments(const InputCase& c, const ScratchFolder& scratch) {
    std::vector<std::string> args;
    for (const std::string& a : c.args) {
        args.push_back(a == "IN" ? scratch / c.input : a.rfind("DIR", 0) == 0 ? scratch.path + a.substr(3) : a);
    }
    return args;
}

TEST(ToolInput, EveryToolRefusesAnEndlessDeviceOrAnOverfedPipeAtOnce) {
    const ByteBuffer overfeed(kToolStreamMax + (1u << 20), 0);  // more than any tool takes from a pipe
    for (const bool pipe : {false, true}) {
        for (const InputCase& c : kInputCases) {
            ScratchFolder scratch;
            const std::string input = scratch / c.input;
            std::filesystem::create_directories(std::filesystem::path(input).parent_path());
            if (pipe) {
                ASSERT_EQ(mkfifo(input.c_str(), 0600), 0) << input;
            } else {
                std::filesystem::create_symlink("/dev/zero", input);
            }
            const std::vector<std::string> args = Arguments(c, scratch);
            const std::string what = std::string(c.tool) + " " + args[0] + (pipe ? " (pipe)" : " (/dev/zero)");
            const long startKiB = RunToolWatched(c.tool, {"--help"}, "", {}, kWatchdogMs).maxResidentKiB;
            const ToolResult r = RunToolWatched(c.tool, args, pipe ? input : "", overfeed, kWatchdogMs);
            EXPECT_FALSE(r.killed) << what << ": still running after " << kWatchdogMs << " ms";
            EXPECT_EQ(r.exitCode, 1) << what << ": " << r.err;
            EXPECT_EQ(r.err.rfind(std::string(c.tool) + ": ", 0), 0u) << what << ": " << r.err;
            EXPECT_NE(r.err.find(std::filesystem::path(c.input).filename().string()), std::string::npos)
                << what << ": " << r.err;
            EXPECT_LT(r.maxResidentKiB, startKiB + kStreamMarginKiB) << what;
        }
    }
}

// A tool reads a pipe once: a script or a ZC stream given on standard input is read whole, not opened
// a second time (a pipe's bytes come only once, and a FIFO's second open waits for a writer forever).
TEST(ToolInput, ATextOrStreamFromAPipeIsReadOnce) {
    const std::string script = "SETVALUE 7 \"seven\"\r\n";
    ByteBuffer plain(100000);
    for (size_t i = 0; i < plain.size(); ++i) {
        plain[i] = static_cast<uint8_t>(i * 7 / 3);
    }
    ByteBuffer packed;
    ASSERT_TRUE(ZCCompress(plain.data(), plain.size(), packed, kZCChunkMax, nullptr));
    ScratchFolder scratch;
    const ToolResult run = RunToolWatched("scriptrun", {"/dev/stdin"}, "", ByteBuffer(script.begin(), script.end()),
                                          kWatchdogMs);
    EXPECT_FALSE(run.killed);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "SETVALUE\tn|7|7|7\tt|0|seven\n");
    const ToolResult unpack = RunToolWatched("zc", {"unpack", "/dev/stdin", scratch / "out.bin"}, "", packed, kWatchdogMs);
    EXPECT_FALSE(unpack.killed);
    EXPECT_EQ(unpack.exitCode, 0) << unpack.err;
    EXPECT_EQ(scratch.Read("out.bin"), plain);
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

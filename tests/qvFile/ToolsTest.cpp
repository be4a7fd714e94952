/*
 * Runs the command line tools "bank" and "zc" as child processes and checks their exit codes and
 * what they print. Each test builds its input in memory, writes it to a scratch folder of its own
 * and starts the tool through the shell. Good input is checked against the in-process bank reader
 * or the original bytes, and damaged input must end in a nonzero code. The tools are looked for in
 * the folder of the running test program.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "FileTestSupport.h"
#include "qvFile/qvBank.h"

namespace {

// The data tools are built beside this test program.
std::string Tool(const char* name) {
    // readlink writes no terminator, so its count sets the length of the string.
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
    // "/build/tests" gives "/build/" plus the name. If the link can't be read the path is empty,
    // rfind gives npos, npos + 1 wraps to 0 and the bare name is left for the shell to find.
    return path.substr(0, path.rfind('/') + 1) + name;
}

// The exit code is -1 when the command could not be started or did not end by exiting; out holds
// standard output and standard error together.
struct ToolRun {
    int exitCode;
    std::string out;
};

ToolRun RunTool(const std::string& command) {
    ToolRun r{-1, ""};
    // The shell splits the command at blanks and the paths are not quoted, so the test home must
    // be a path without blanks or shell characters.
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) {
        return r;
    }
    char line[512];
    // Read to the end before pclose. A line longer than 511 characters comes in pieces that join
    // up again in out.
    while (fgets(line, sizeof line, p)) {
        r.out += line;
    }
    const int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(DataTools, BankListPrintsOneEntryALine) {
    ScratchFolder scratch;
    BankWriter w;
    w.Add("Cars\\Forge.bnk", "FORGE", 5);
    w.Add("readme", "r", 1);
    ByteBuffer image;
    ASSERT_TRUE(w.Build(image));
    ASSERT_TRUE(WriteFileBytes(scratch / "good.bnk", image));
    const ToolRun ok = RunTool(Tool("bank") + " list " + scratch / "good.bnk");
    EXPECT_EQ(ok.exitCode, 0) << ok.out;
    qvBank bank;
    ASSERT_EQ(bank.Open(image.data(), static_cast<uint32_t>(image.size()), true), QV_BANK_OK);
    qvBankEntry e0;
    qvBankEntry e1;
    bank.GetEntry(0, e0);
    bank.GetEntry(1, e1);
    // One line is index, name, offset of the data in the file and size, parted by tabs. The
    // offsets come from the reader, so a change of layout in the writer does not break this test.
    EXPECT_EQ(ok.out, "0\tCars\\Forge.bnk\t" + std::to_string(e0.GetData() - image.data()) + "\t5\n1\treadme\t" +
                          std::to_string(e1.GetData() - image.data()) + "\t1\n");

    // Cut before the magic is changed below, so the short length is its only damage.
    ByteBuffer cut(image.begin(), image.begin() + 30);
    image[8] = 'B';
    image[9] = 'A';
    image[10] = 'N';
    image[11] = 'K';
    ASSERT_TRUE(WriteFileBytes(scratch / "swapped.bnk", image));
    const ToolRun swapped = RunTool(Tool("bank") + " list " + scratch / "swapped.bnk");
    // The tool's exit code is the reader's own result code.
    EXPECT_EQ(swapped.exitCode, QV_BANK_SWAPPED);
    EXPECT_NE(swapped.out.find("big-endian"), std::string::npos);
    ASSERT_TRUE(WriteFileBytes(scratch / "cut.bnk", cut));
    EXPECT_EQ(RunTool(Tool("bank") + " list " + scratch / "cut.bnk").exitCode, QV_BANK_TRUNCATED);
    EXPECT_NE(RunTool(Tool("bank") + " list " + scratch / "missing.bnk").exitCode, 0);
}

TEST(DataTools, ZCUnpackRestoresTheFile) {
    ScratchFolder scratch;
    const std::string text(100000, 'q');
    ByteBuffer zc;
    ASSERT_TRUE(ZCCompress(text.data(), text.size(), zc));
    ASSERT_TRUE(WriteFileBytes(scratch / "a.zc", zc));
    const ToolRun ok = RunTool(Tool("zc") + " unpack " + scratch / "a.zc" + " " + scratch / "a.out");
    EXPECT_EQ(ok.exitCode, 0) << ok.out;
    EXPECT_EQ(ReadBytes(scratch / "a.out"), ByteBuffer(text.begin(), text.end()));

    struct Hostile {
        const char* what;
        ByteBuffer bytes;
        const char* message;
    } cases[] = {
        {"not ZC", ByteBuffer{'P', 'K', 3, 4, 0, 0, 0, 0}, "not a ZC file"},
        {"huge total", ByteBuffer{0x2E, 0x5A, 0x43, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0}, "larger than its chunks"},
        {"damaged chunk", ByteBuffer(zc.begin(), zc.begin() + 20), "damaged"},
    };
    for (const Hostile& h : cases) {
        ASSERT_TRUE(WriteFileBytes(scratch / "bad.zc", h.bytes));
        const ToolRun bad = RunTool(Tool("zc") + " unpack " + scratch / "bad.zc" + " " + scratch / "bad.out");
        EXPECT_NE(bad.exitCode, 0) << h.what;
        // The text is checked as well as the code, because a crash would also give a nonzero code.
        EXPECT_NE(bad.out.find(h.message), std::string::npos) << h.what << ": " << bad.out;
    }
}

}  // namespace

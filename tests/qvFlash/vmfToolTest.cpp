// The vmf data tool: its build and dump commands, their lines and exit codes.

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "FlashTestHost.h"

namespace {

struct ToolRun {
    int code;
    std::string out;
};

ToolRun Tool(const std::string& arguments) {
    const std::string command = std::string(MRV_VMF_TOOL) + " " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ToolRun r{-1, ""};
    if (!pipe) {
        return r;
    }
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) {
        r.out += buffer;
    }
    const int status = pclose(pipe);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string Scratch(const char* name) {
    const std::filesystem::path folder = std::filesystem::path(MRV_TEST_SCRATCH) / "vmf";
    std::filesystem::create_directories(folder);
    return (folder / name).string();
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace

TEST_F(FlashTest, VmfBuildsAndDumpsASource) {
    const std::string src = Scratch("dump.txt"), out = Scratch("dump.vmf");
    WriteText(src, "# a small movie\nstage 320 240\nrate 4\nsprite 5\n frame\nend\nlabel go\n"
                   "place 1 5 name=kid\nremove 1\nframe\n");
    ASSERT_EQ(0, Tool("build " + out + " " + src).code);
    const ToolRun dump = Tool("dump " + out);
    EXPECT_EQ(0, dump.code);
    EXPECT_EQ("header\t2.8\t320\t240\t4\t5\t256\t64\n"
              "0\t39\t72\t24\t0\n"
              "0\t39\t96\t24\t5\n"
              "1\t1\t120\t8\t-\n"
              "1\t0\t128\t8\t-\n"
              "0\t43\t136\t12\tgo\n"
              "0\t26\t148\t20\tkid\n"
              "0\t28\t168\t12\t1\n"
              "0\t1\t180\t8\t-\n"
              "0\t0\t188\t16\t-\n"
              "frames\t2\n",
              dump.out);
}

TEST_F(FlashTest, VmfExitsWithTheReadersCode) {
    const std::string src = Scratch("bad.txt"), out = Scratch("bad.vmf");
    WriteText(src, "stage 320 240\nframe\n");
    ASSERT_EQ(0, Tool("build " + out + " " + src).code);
    std::vector<char> bytes;
    {
        std::ifstream in(out, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    struct Case {
        size_t at;
        int code;
    } cases[] = {{1, kFlashImageBadMagic}, {20, kFlashImageBadChecksum}};
    for (const Case& c : cases) {
        std::vector<char> b = bytes;
        b[c.at] ^= 1;
        std::ofstream(out, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
        EXPECT_EQ(c.code, Tool("dump " + out).code) << c.at;
    }
    std::ofstream(out, std::ios::binary).write(bytes.data(), 80);  // cut inside the chain
    const ToolRun cut = Tool("dump " + out);
    EXPECT_EQ(kFlashImageBadStructure, cut.code);
    EXPECT_EQ("", cut.out);
    WriteText(src, "stage 320 240\nplace 1\n");
    EXPECT_NE(0, Tool("build " + out + " " + src).code);
}

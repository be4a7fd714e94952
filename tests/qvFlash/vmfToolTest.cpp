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

TEST_F(FlashTest, VmfWritesAMovieBankTheBankToolLists) {
    const std::string src = Scratch("menu.txt"), out = Scratch("menu.bnk");
    WriteText(src, "stage 64 64\nfont 1 2 \"DejaVu Sans\" 8 \"AB\"\ntext 3 1 8 0 0 0 255 1,9 \"BA\"\nplace 1 3\nframe\n");
    ASSERT_EQ(0, Tool("bank " + out + " " + src).code);
    const std::string list = std::string(MRV_BNK_TOOL) + " list " + out;
    FILE* pipe = popen(list.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string lines;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) {
        // Index, kind, type and name; the sizes depend on the rasteriser.
        std::string line = buffer;
        const size_t lastTab = line.rfind('\t');
        const size_t sizeTab = line.rfind('\t', lastTab - 1);
        lines += line.substr(0, sizeTab) + line.substr(lastTab);
    }
    EXPECT_EQ(0, pclose(pipe));
    EXPECT_EQ("0\t3\t0\tmenu.vmf\n1\t3\t2\tF00_2.2DB\n2\t3\t1\tmenu.2DM\n", lines);
    EXPECT_EQ(66, Tool("bank " + out + " " + Scratch("missing-source.txt")).code);
    WriteText(src, "stage 64 64\nshape 1\nrect 1 0,0 1,1\nend\n");  // a fill index without fills
    EXPECT_EQ(65, Tool("bank " + out + " " + src).code);
}

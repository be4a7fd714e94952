// The vmf data tool: its build and dump commands, their lines and exit codes.

#include <cstdio>
#include <cstring>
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

// Little-endian words into a byte image.
void VmfPut16(std::string& image, size_t at, uint32_t value) {
    image[at] = static_cast<char>(value & 0xFF);
    image[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void VmfPut32(std::string& image, size_t at, uint32_t value) {
    VmfPut16(image, at, value & 0xFFFF);
    VmfPut16(image, at + 2, value >> 16);
}

void VmfPutFloat(std::string& image, size_t at, float value) {
    uint32_t bits = 0;
    memcpy(&bits, &value, sizeof bits);
    VmfPut32(image, at, bits);
}

// The usual CRC-32 (reflected 0xEDB88320, register from 0xFFFFFFFF, final complement).
uint32_t VmfCrc32(const std::string& bytes, size_t count) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; ++i) {
        crc ^= static_cast<uint8_t>(bytes[i]);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// A movie written byte by byte from the stored form: the 72-byte header (version 2.8, the stage in
// twips), a root record of the given kind word with character id 7 and one frame, then a DefineFont
// of the given id word and glyph count, a ShowFrame and the root's End record with an empty binding
// table.
std::string HandMadeMovie(float widthTwips, float heightTwips, uint32_t rootKind, uint16_t fontId, uint16_t glyphs) {
    std::string image(72 + 24 + 12 + 8 + 16, '\0');
    image.replace(0, 4, std::string("VMF\0", 4));
    image[5] = 2;
    VmfPut16(image, 6, 8);
    VmfPutFloat(image, 48, widthTwips);
    VmfPutFloat(image, 56, heightTwips);
    VmfPut16(image, 60, 30);  // frame rate
    VmfPut16(image, 62, 7);   // highest character id
    VmfPut16(image, 64, 16);  // display entries
    VmfPut16(image, 66, 4);   // clips
    VmfPut32(image, 68, VmfCrc32(image, 68));
    const size_t root = 72, font = 96, show = 108, end = 116;
    VmfPut32(image, root, rootKind);
    VmfPut32(image, root + 4, font - root);
    VmfPut32(image, root + 8, 7);
    VmfPut16(image, root + 12, 1);                // one frame
    VmfPut16(image, root + 14, 0xFFFF);           // depth limit
    VmfPut32(image, root + 16, end - root);       // frame offset 0: the End record
    VmfPut32(image, root + 20, font - root);      // frame 1 starts at the font
    VmfPut32(image, font, 10);
    VmfPut32(image, font + 4, show - font);
    VmfPut16(image, font + 8, fontId);
    VmfPut16(image, font + 10, glyphs);
    VmfPut32(image, show, 1);
    VmfPut32(image, show + 4, end - show);
    VmfPut32(image, end, 0);                      // End, last of the chain: next offset 0
    return image;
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

// The dump reads the stored form as the player does: a font's id is 16 bits followed by its 16-bit
// glyph count, the stage is taken as whole pixels (trunc(twips / 20)), and the root record is a
// sprite whatever its kind word.
TEST_F(FlashTest, VmfDumpReadsTheRecordsAsThePlayerDoes) {
    const struct Case {
        const char* what;
        float width, height;
        uint32_t rootKind;
        uint16_t fontId, glyphs;
        const char* header;
        const char* root;
        const char* font;
    } cases[] = {
        {"whole pixels", 6400.0f, 4800.0f, 39, 1, 69, "header\t2.8\t320\t240\t30\t7\t16\t4\n",
         "0\t39\t72\t24\t7\n", "0\t10\t96\t12\t1\t69\n"},
        {"fractions of a pixel cut", 6419.5f, 4799.0f, 39, 2, 0, "header\t2.8\t320\t239\t30\t7\t16\t4\n",
         "0\t39\t72\t24\t7\n", "0\t10\t96\t12\t2\t0\n"},
        {"root of kind End", 6400.0f, 4800.0f, 0, 65535, 1, "header\t2.8\t320\t240\t30\t7\t16\t4\n",
         "0\t39\t72\t24\t7\n", "0\t10\t96\t12\t65535\t1\n"},
        {"root of an unknown kind", 6400.0f, 4800.0f, 1234, 7, 300, "header\t2.8\t320\t240\t30\t7\t16\t4\n",
         "0\t39\t72\t24\t7\n", "0\t10\t96\t12\t7\t300\n"},
    };
    for (const Case& c : cases) {
        const std::string path = Scratch("handmade.vmf");
        WriteText(path, HandMadeMovie(c.width, c.height, c.rootKind, c.fontId, c.glyphs));
        const ToolRun dump = Tool("dump " + path);
        EXPECT_EQ(0, dump.code) << c.what;
        EXPECT_EQ(std::string(c.header) + c.root + c.font + "0\t1\t108\t8\t-\n0\t0\t116\t16\t-\nframes\t1\n", dump.out)
            << c.what;
    }
}

TEST_F(FlashTest, VmfRefusesADamagedImageWithExitOne) {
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
    } cases[] = {{1, 1}, {20, 1}};
    for (const Case& c : cases) {
        std::vector<char> b = bytes;
        b[c.at] ^= 1;
        std::ofstream(out, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
        EXPECT_EQ(c.code, Tool("dump " + out).code) << c.at;
    }
    std::ofstream(out, std::ios::binary).write(bytes.data(), 80);  // cut inside the chain
    const ToolRun cut = Tool("dump " + out);
    EXPECT_EQ(1, cut.code);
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
    EXPECT_EQ(1, Tool("bank " + out + " " + Scratch("missing-source.txt")).code);
    WriteText(src, "stage 64 64\nshape 1\nrect 1 0,0 1,1\nend\n");  // a fill index without fills
    EXPECT_EQ(1, Tool("bank " + out + " " + src).code);
}

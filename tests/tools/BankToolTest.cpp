#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "qvFile/qvBank.h"

namespace {

namespace fs = std::filesystem;

struct ManifestEntry {
    uint16_t kind;
    uint16_t type;
    std::string name;
    std::string file;  // relative to the manifest's folder
    std::string bytes;
};

std::string ManifestLine(const ManifestEntry& e, const std::string& lineEnd) {
    return std::to_string(e.kind) + "\t" + std::to_string(e.type) + "\t" + e.name + "\t" + e.file + lineEnd;
}

// The image the bank writer makes of the same entries, in the same order.
ByteBuffer WriterImage(const std::vector<ManifestEntry>& entries) {
    BankWriter writer;
    for (const ManifestEntry& e : entries) {
        writer.Add(e.name, e.bytes.data(), e.bytes.size(), e.kind, e.type);
    }
    ByteBuffer image;
    EXPECT_TRUE(writer.Build(image));
    return image;
}

// Every regular file under the folder, as paths relative to it.
std::set<std::string> FilesUnder(const std::string& folder) {
    std::set<std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file()) {
            files.insert(fs::relative(it->path(), folder).string());
        }
    }
    return files;
}

TEST(BankTool, CreateThenListAndExtractGiveBackTheManifest) {
    const std::string binary("\x00\x01\xFF\r\n\x7F", 6);
    const struct Case {
        const char* what;
        std::vector<ManifestEntry> entries;
        const char* lineEnd;
    } cases[] = {
        {"no entry", {}, "\n"},
        {"one entry", {{0, 0, "readme", "readme.txt", "hello"}}, "\n"},
        {"folders, kinds, an empty file, CRLF lines",
         {{7, 2, "Cars\\Forge.bnk", "src/forge.bin", binary},
          {65535, 65535, "FX\\FX.ini", "fx.ini", "FOG 1\r\n"},
          {1, 0, "empty.dat", "empty.dat", ""},
          {0, 9, "Cars\\Ghost\\Ghost.bnk", "sub/dir/ghost", std::string(70000, 'g')}},
         "\r\n"},
    };
    for (const Case& c : cases) {
        ScratchFolder scratch;
        std::string manifest;
        for (const ManifestEntry& e : c.entries) {
            scratch.Write("in/" + e.file, e.bytes);
            manifest += ManifestLine(e, c.lineEnd);
        }
        scratch.Write("in/manifest.txt", manifest);

        const ToolResult created = RunTool("bnk", {"create", scratch / "out.bnk", scratch / "in/manifest.txt"});
        ASSERT_EQ(created.exitCode, 0) << c.what << ": " << created.err;
        EXPECT_EQ(scratch.Read("out.bnk"), WriterImage(c.entries)) << c.what;

        std::string expected;
        for (size_t i = 0; i < c.entries.size(); ++i) {
            const ManifestEntry& e = c.entries[i];
            expected += std::to_string(i) + "\t" + std::to_string(e.kind) + "\t" + std::to_string(e.type) + "\t" +
                        std::to_string(e.bytes.size()) + "\t" + e.name + "\n";
        }
        const ToolResult listed = RunTool("bnk", {"list", scratch / "out.bnk"});
        EXPECT_EQ(listed.exitCode, 0) << c.what << ": " << listed.err;
        EXPECT_EQ(listed.out, expected) << c.what;

        const ToolResult extracted = RunTool("bnk", {"extract", scratch / "out.bnk", scratch / "x"});
        ASSERT_EQ(extracted.exitCode, 0) << c.what << ": " << extracted.err;
        std::set<std::string> expectedFiles;
        for (const ManifestEntry& e : c.entries) {
            std::string path = e.name;
            std::replace(path.begin(), path.end(), '\\', '/');
            expectedFiles.insert(path);
            EXPECT_EQ(scratch.Read("x/" + path), ByteBuffer(e.bytes.begin(), e.bytes.end())) << c.what << ": " << path;
        }
        EXPECT_TRUE(fs::is_directory(scratch / "x")) << c.what;
        EXPECT_EQ(FilesUnder(scratch / "x"), expectedFiles) << c.what;
    }
}

TEST(BankTool, ExtractKeepsEveryFileUnderTheFolder) {
    ScratchFolder scratch;
    BankWriter writer;
    writer.Add("a/../../evil.txt", "E", 1);
    writer.Add("/abs/x.bin", "X", 1);
    writer.Add("C:\\Data\\c.bin", "C", 1);
    writer.Add("y/./z.bin", "Z", 1);
    ByteBuffer image;
    ASSERT_TRUE(writer.Build(image));
    scratch.Write("hostile.bnk", image);

    const ToolResult r = RunTool("bnk", {"extract", scratch / "hostile.bnk", scratch / "x"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(FilesUnder(scratch.path), (std::set<std::string>{"hostile.bnk", "x/a/evil.txt", "x/abs/x.bin",
                                                                "x/C:/Data/c.bin", "x/y/z.bin"}));
    EXPECT_EQ(scratch.Read("x/a/evil.txt"), ByteBuffer{'E'});
}

TEST(BankTool, ExtractRefusesToOverwriteOneEntryWithAnother) {
    ScratchFolder scratch;
    BankWriter writer;
    writer.Add("Dir\\same.txt", "first", 5);
    writer.Add("Dir/same.txt", "second", 6);
    ByteBuffer image;
    ASSERT_TRUE(writer.Build(image));
    scratch.Write("twins.bnk", image);

    const ToolResult r = RunTool("bnk", {"extract", scratch / "twins.bnk", scratch / "x"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("entry 1"), std::string::npos) << r.err;
    EXPECT_EQ(scratch.Read("x/Dir/same.txt"), (ByteBuffer{'f', 'i', 'r', 's', 't'}));
}

void PutLE32(ByteBuffer& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

uint32_t LE32(const ByteBuffer& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// Recomputes the CRC of the chunk at the offset after its payload was changed.
void Reseal(ByteBuffer& image, uint32_t chunk) {
    const uint32_t length = LE32(image, chunk);
    PutLE32(image, chunk + 4, BankChunkCrc(image.data() + chunk + kBankChunkHeaderSize, length));
}

TEST(BankTool, RefusedBanksExitWithTheReadersCode) {
    BankWriter writer;
    writer.Add("Cars\\Forge.bnk", "FORGE", 5);
    writer.Add("readme", "r", 1);
    ByteBuffer good;
    ASSERT_TRUE(writer.Build(good));
    const uint32_t entryTable = LE32(good, kBankChunkHeaderSize + QV_BANK_HDR_ENTRY_TABLE);

    ByteBuffer swapped = good;
    std::copy(kBankSwappedMagic, kBankSwappedMagic + 4, swapped.begin() + kBankChunkHeaderSize);
    ByteBuffer badCrc = good;
    badCrc[kBankChunkHeaderSize + QV_BANK_HDR_COUNT] ^= 1;
    ByteBuffer badFormat = good;
    badFormat[kBankChunkHeaderSize + QV_BANK_HDR_FORMAT] = 1;
    Reseal(badFormat, 0);
    ByteBuffer pastTheEnd = good;
    PutLE32(pastTheEnd, entryTable + kBankChunkHeaderSize + 4, 0x00FFFFFF);  // entry 0's size
    Reseal(pastTheEnd, entryTable);

    const struct Case {
        const char* what;
        ByteBuffer bytes;
        int code;
        const char* message;
    } cases[] = {
        {"big-endian", swapped, QV_BANK_SWAPPED, "big-endian"},
        {"cut", ByteBuffer(good.begin(), good.begin() + 30), QV_BANK_TRUNCATED, "past the end"},
        {"bad CRC", badCrc, QV_BANK_BAD_CRC, "CRC"},
        {"format word", badFormat, QV_BANK_BAD_FORMAT, "format"},
        {"entry past the end", pastTheEnd, QV_BANK_TRUNCATED, "entry 0"},
        {"empty file", {}, QV_BANK_TRUNCATED, "past the end"},
    };
    for (const Case& c : cases) {
        ScratchFolder scratch;
        scratch.Write("bad.bnk", c.bytes);
        const std::vector<std::vector<std::string>> commands = {{"list", scratch / "bad.bnk"},
                                                                {"extract", scratch / "bad.bnk", scratch / "x"}};
        for (const std::vector<std::string>& args : commands) {
            const ToolResult r = RunTool("bnk", args);
            EXPECT_EQ(r.exitCode, c.code) << c.what << " " << args[0];
            EXPECT_EQ(r.out, "") << c.what << " " << args[0];
            EXPECT_EQ(r.err.rfind("bnk: " + scratch / "bad.bnk" + ": ", 0), 0u) << c.what << ": " << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
        }
        EXPECT_TRUE(FilesUnder(scratch / "x").empty()) << c.what;
    }
}

TEST(BankTool, BadManifestsAreRefusedNamingTheLine) {
    const struct Case {
        const char* what;
        std::string manifest;
        const char* message;
    } cases[] = {
        {"three fields", "0\t0\tname\n", "manifest.txt:1:"},
        {"kind above 16 bits", "0\t0\ta\tdata\n65536\t0\tb\tdata\n", "manifest.txt:2:"},
        {"type not a number", "0\tx\ta\tdata\n", "manifest.txt:1:"},
        {"missing input", "0\t0\ta\tnope\n", "nope: cannot read"},
        {"the same name twice", "0\t0\ta\tdata\n0\t0\ta\tdata\n", "two entries named 'a'"},
    };
    for (const Case& c : cases) {
        ScratchFolder scratch;
        scratch.Write("data", std::string("d"));
        scratch.Write("manifest.txt", c.manifest);
        const ToolResult r = RunTool("bnk", {"create", scratch / "out.bnk", scratch / "manifest.txt"});
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        EXPECT_FALSE(fs::exists(scratch / "out.bnk")) << c.what;
    }
}

}  // namespace

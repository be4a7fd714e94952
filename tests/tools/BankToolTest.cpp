/*
 * Runs the bnk tool as a separate command on banks and manifests written to a scratch folder, and
 * checks its exit code, its output and the files it leaves. Good banks come from BankWriter, which
 * also gives the image that the tool's own output must equal byte for byte. Damaged banks are good
 * ones with a few bytes changed, resealed where the fault lies behind the CRC check. HandMadeBank
 * builds its image without the writer, so that the reader is also tested on stored names laid out
 * by hand.
 */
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

// One manifest line together with the contents of its input file. The name inside the bank and the
// file on disk are independent: "Cars\Forge.bnk" may come from "src/forge.bin".
struct ManifestEntry {
    uint16_t kind;
    uint16_t type;
    std::string name;
    std::string file;  // relative to the manifest's folder
    std::string bytes;
};

// Tabs separate the fields, so names and paths may hold spaces. The line end is passed in to try
// CRLF manifests too.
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
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns void.
    EXPECT_TRUE(writer.Build(image));
    return image;
}

// Every regular file under the folder, as paths relative to it.
std::set<std::string> FilesUnder(const std::string& folder) {
    std::set<std::string> files;
    std::error_code error;
    // With the error_code overloads a missing folder yields an empty set instead of an exception;
    // the tests of refused banks count on this.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // Folders are left out, so an empty folder does not show in the result.
        if (it->is_regular_file()) {
            files.insert(fs::relative(it->path(), folder).string());
        }
    }
    return files;
}

TEST(BankTool, CreateThenListAndExtractGiveBackTheManifest) {
    // The length is given because the first byte is zero; built from the literal alone, the string
    // would be empty.
    const std::string binary("\x00\x01\xFF\r\n\x7F", 6);
    // The cases reach for the limits: a bank without entries, 65535 as the largest 16-bit kind and
    // type, an entry of no bytes, and one of 70000 bytes, whose size needs more than 16 bits.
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
            // Inputs lie beside the manifest in "in/", while the manifest names them without that
            // folder, so the tool has to resolve them from the manifest's place.
            scratch.Write("in/" + e.file, e.bytes);
            manifest += ManifestLine(e, c.lineEnd);
        }
        scratch.Write("in/manifest.txt", manifest);

        const ToolResult created = RunTool("bnk", {"create", scratch / "out.bnk", scratch / "in/manifest.txt"});
        ASSERT_EQ(created.exitCode, 0) << c.what << ": " << created.err;
        // Comparing whole images also fixes the order of the entries, which must be that of the
        // manifest.
        EXPECT_EQ(scratch.Read("out.bnk"), WriterImage(c.entries)) << c.what;

        // The columns are index, kind, type, size and name. The first entry of the third case
        // gives 0, 7, 2, 6 and "Cars\Forge.bnk", and the line ends in a plain line feed even when
        // the manifest had CRLF.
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
            // Backslashes in a bank name separate folders, which on disk become real ones:
            // "Cars\Ghost\Ghost.bnk" is extracted as "Cars/Ghost/Ghost.bnk".
            std::replace(path.begin(), path.end(), '\\', '/');
            expectedFiles.insert(path);
            EXPECT_EQ(scratch.Read("x/" + path), ByteBuffer(e.bytes.begin(), e.bytes.end())) << c.what << ": " << path;
        }
        // Even a bank without entries makes the output folder. This needs its own check, as
        // FilesUnder gives the same empty set for a missing folder and an empty one.
        EXPECT_TRUE(fs::is_directory(scratch / "x")) << c.what;
        EXPECT_EQ(FilesUnder(scratch / "x"), expectedFiles) << c.what;
    }
}

TEST(BankTool, ExtractKeepsEveryFileUnderTheFolder) {
    ScratchFolder scratch;
    BankWriter writer;
    // Steps up are dropped, not resolved: the file lands at "x/a/evil.txt", whereas resolving the
    // name would put it beside "x".
    writer.Add("a/../../evil.txt", "E", 1);
    writer.Add("/abs/x.bin", "X", 1);
    // The drive part stays as a folder called "C:", an ordinary name on this platform.
    writer.Add("C:\\Data\\c.bin", "C", 1);
    writer.Add("y/./z.bin", "Z", 1);
    ByteBuffer image;
    ASSERT_TRUE(writer.Build(image));
    scratch.Write("hostile.bnk", image);

    const ToolResult r = RunTool("bnk", {"extract", scratch / "hostile.bnk", scratch / "x"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Lists the whole scratch folder and not just "x", so a file written one level too high would
    // show up as well.
    EXPECT_EQ(FilesUnder(scratch.path), (std::set<std::string>{"hostile.bnk", "x/a/evil.txt", "x/abs/x.bin",
                                                                "x/C:/Data/c.bin", "x/y/z.bin"}));
    EXPECT_EQ(scratch.Read("x/a/evil.txt"), ByteBuffer{'E'});
}

TEST(BankTool, ExtractRefusesToOverwriteOneEntryWithAnother) {
    ScratchFolder scratch;
    BankWriter writer;
    writer.Add("Dir\\same.txt", "first", 5);
    // A different name from the first to the bank writer, but the same path on disk once the
    // backslash has become a slash.
    writer.Add("Dir/same.txt", "second", 6);
    ByteBuffer image;
    ASSERT_TRUE(writer.Build(image));
    scratch.Write("twins.bnk", image);

    const ToolResult r = RunTool("bnk", {"extract", scratch / "twins.bnk", scratch / "x"});
    EXPECT_EQ(r.exitCode, 1);
    // Entries count from 0, so this names the second one. The first has been written by then and
    // must keep its contents.
    EXPECT_NE(r.err.find("entry 1"), std::string::npos) << r.err;
    EXPECT_EQ(scratch.Read("x/Dir/same.txt"), (ByteBuffer{'f', 'i', 'r', 's', 't'}));
}

// Stores the lowest byte first, over four bytes that must already exist: 0x00FFFFFF becomes FF FF
// FF 00.
void PutLE32(ByteBuffer& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

uint32_t LE32(const ByteBuffer& b, size_t at) {
    // Each byte is widened before its shift; left to the usual promotion to int, a top byte of
    // 0x80 or more would be shifted into the sign bit.
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// Recomputes the CRC of the chunk at the offset after its payload was changed.
void Reseal(ByteBuffer& image, uint32_t chunk) {
    // A chunk starts with its payload length, then the CRC, then the payload. The CRC covers the
    // payload alone, so the length word has to be right before this runs.
    const uint32_t length = LE32(image, chunk);
    PutLE32(image, chunk + 4, BankChunkCrc(image.data() + chunk + kBankChunkHeaderSize, length));
}

TEST(BankTool, RefusedBanksExitOneNamingTheReadersReasonAndCode) {
    BankWriter writer;
    writer.Add("Cars\\Forge.bnk", "FORGE", 5);
    writer.Add("readme", "r", 1);
    ByteBuffer good;
    ASSERT_TRUE(writer.Build(good));
    // The root chunk lies at offset 0, and its payload holds the offsets of the other chunks,
    // counted from the start of the file.
    const uint32_t entryTable = LE32(good, kBankChunkHeaderSize + QV_BANK_HDR_ENTRY_TABLE);

    ByteBuffer swapped = good;
    // Left unsealed on purpose: the root's CRC no longer fits, yet the expected code is the one
    // for swapped order, so the magic has to be judged before the CRC.
    std::copy(kBankSwappedMagic, kBankSwappedMagic + 4, swapped.begin() + kBankChunkHeaderSize);
    ByteBuffer badCrc = good;
    // One bit of the entry count is flipped and the old CRC kept, so the checksum is what fails.
    badCrc[kBankChunkHeaderSize + QV_BANK_HDR_COUNT] ^= 1;
    ByteBuffer badFormat = good;
    badFormat[kBankChunkHeaderSize + QV_BANK_HDR_FORMAT] = 1;
    // Without a fresh CRC the reader would stop at the checksum and never reach the format word.
    Reseal(badFormat, 0);
    ByteBuffer pastTheEnd = good;
    // Claims 16,777,215 bytes for an entry of five, far beyond the end of this small file.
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
        // Both commands open the bank first, so each has to refuse it with the same code and
        // message.
        const std::vector<std::vector<std::string>> commands = {{"list", scratch / "bad.bnk"},
                                                                {"extract", scratch / "bad.bnk", scratch / "x"}};
        for (const std::vector<std::string>& args : commands) {
            const ToolResult r = RunTool("bnk", args);
            EXPECT_EQ(r.exitCode, 1) << c.what << " " << args[0];
            EXPECT_NE(r.err.find("(code " + std::to_string(c.code) + ")"), std::string::npos) << c.what << ": " << r.err;
            EXPECT_EQ(r.out, "") << c.what << " " << args[0];
            // rfind with position 0 matches at the start only, which makes this a prefix test: the
            // message opens with the tool's name and the bank's path.
            EXPECT_EQ(r.err.rfind("bnk: " + scratch / "bad.bnk" + ": ", 0), 0u) << c.what << ": " << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
            // A single line feed means that the reason is reported once, on one line.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
        }
        // Holds whether extract never made the folder or left it empty.
        EXPECT_TRUE(FilesUnder(scratch / "x").empty()) << c.what;
    }
}

// A bank of one entry written byte by byte from the stored form: the root chunk and its header, the
// entry table (with its closing record), the name tree of the stored name's folders and leaf, and index
// tables A and B of one byte.
class HandMadeBank {
public:
    // `stored` is the name as the tree holds it, folders split at backslashes.
    static ByteBuffer Make(const std::string& stored, const std::string& data) {
        ByteBuffer tree;
        std::vector<std::string> parts;
        size_t start = 0;
        // Cuts off a folder at each backslash; what follows the last one is the leaf.
        // "Cars\.bnk\Forge" gives the folders "Cars" and ".bnk" and the leaf "Forge".
        for (size_t slash; (slash = stored.find('\\', start)) != std::string::npos; start = slash + 1) {
            parts.push_back(stored.substr(start, slash - start));
        }
        const std::string leaf = stored.substr(start);
        for (const std::string& folder : parts) {
            // An inner node: minus its length (-128 and the rest for 128 or more), one child, its text.
            if (folder.size() < 128) {
                // As a byte, minus the length has its top bit set, which tells a folder from a
                // leaf: "Cars" has length 4 and is stored as 0xFC.
                tree.push_back(static_cast<uint8_t>(-static_cast<int>(folder.size())));
            } else {
                // 0x80 is -128 as a signed byte, and the next byte adds the rest: a folder of 200
                // characters is stored as 0x80, 72.
                tree.push_back(0x80);
                tree.push_back(static_cast<uint8_t>(folder.size() - 128));
            }
            tree.push_back(1);
            tree.insert(tree.end(), folder.begin(), folder.end());
        }
        // A leaf: its length (127 and the rest for 127 or more), its text.
        if (leaf.size() < 127) {
            tree.push_back(static_cast<uint8_t>(leaf.size()));
        } else {
            // A first byte of 127 says that a second one follows, even when it adds nothing:
            // length 127 is stored as 127, 0 and length 130 as 127, 3.
            tree.push_back(127);
            tree.push_back(static_cast<uint8_t>(leaf.size() - 127));
        }
        tree.insert(tree.end(), leaf.begin(), leaf.end());
        tree.push_back(0);

        // The root's place is reserved first and filled in last, since the offsets it holds are
        // known only after the other chunks have been appended. Bytes not set later stay zero.
        ByteBuffer image(8 + 0x40, 0);
        // Two records of 16 bytes, the entry and the closing one. Kind and type stay zero, which
        // is why the listing below expects "0" for both.
        const uint32_t entryTable = Chunk(image, ByteBuffer(32, 0));
        const uint32_t nameTree = Chunk(image, tree);
        const uint32_t indexA = Chunk(image, ByteBuffer{0});
        const uint32_t indexB = Chunk(image, ByteBuffer{0});
        const uint32_t dataAt = static_cast<uint32_t>(image.size());
        image.insert(image.end(), data.begin(), data.end());
        // Has to be in place before the root is sealed, because Seal reads the length from here.
        PutLE32(image, 0, 0x40);
        image[8] = 'K';
        image[9] = 'N';
        image[10] = 'A';
        image[11] = 'B';
        PutLE32(image, 8 + 0x20, 1);     // one entry
        PutLE32(image, 8 + 0x24, 2000);  // base year
        PutLE32(image, 8 + 0x28, entryTable);
        PutLE32(image, 8 + 0x30, nameTree);
        PutLE32(image, 8 + 0x34, indexA);
        PutLE32(image, 8 + 0x38, indexB);
        PutLE32(image, 8 + 0x3C, static_cast<uint32_t>(image.size()));
        // The first word of a record is the data's offset in the file and the second its size,
        // both counted from behind the chunk's 8-byte header.
        PutLE32(image, entryTable + 8, dataAt);
        PutLE32(image, entryTable + 12, static_cast<uint32_t>(data.size()));
        // The closing record's offset is the end of the data, which here is also the end of the
        // file.
        PutLE32(image, entryTable + 8 + 16, static_cast<uint32_t>(image.size()));
        // Chunk sealed this table while it was still all zeros, so its CRC has to be computed
        // again now that the records are filled in.
        Seal(image, entryTable);
        Seal(image, 0);
        return image;
    }

private:
    // The reflected CRC-32 of 0xEDB88320 from 0xFFFFFFFF, with no final inversion.
    static uint32_t Crc(const uint8_t* bytes, uint32_t length) {
        // Worked out here rather than with BankChunkCrc, so that the hand-made image does not
        // depend on the library's own checksum.
        uint32_t crc = 0xFFFFFFFFu;
        for (uint32_t i = 0; i < length; ++i) {
            crc ^= bytes[i];
            for (int bit = 0; bit < 8; ++bit) {
                // The subtraction gives all ones when the low bit is set and zero otherwise, so
                // the polynomial is applied only for a set bit, without a branch.
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
            }
        }
        return crc;
    }

    // Appends a sealed chunk and returns its offset. An offset stays valid while later chunks make
    // the buffer grow and move; a pointer would not.
    static uint32_t Chunk(ByteBuffer& image, const ByteBuffer& payload) {
        const uint32_t at = static_cast<uint32_t>(image.size());
        image.resize(image.size() + 8);
        PutLE32(image, at, static_cast<uint32_t>(payload.size()));
        image.insert(image.end(), payload.begin(), payload.end());
        Seal(image, at);
        return at;
    }

    static void Seal(ByteBuffer& image, uint32_t chunk) {
        const uint32_t length = LE32(image, chunk);
        PutLE32(image, chunk + 4, Crc(image.data() + chunk + 8, length));
    }
};

// A name of up to the name field's 511 characters comes back whole, its stored form one backslash
// longer per segment with a dot; a longer one comes back empty and extracts as "entry<index>".
TEST(BankTool, NamesUpToTheFieldsFullLengthListAndExtractWhole) {
    // The lengths add up from these: 200 + 1 + 200 + 1 is 402, and 105 + 4 for "nnn….bin" or 109
    // without a dot makes 511. With the dot the stored form has 512, as ".bin" is a folder of its
    // own there.
    const std::string f(200, 'F'), g(200, 'G');
    const struct Case {
        const char* what;
        std::string stored;
        std::string name;  // as listed; empty when the name does not fit
        std::string path;  // as extracted
    } cases[] = {
        {"short", "Cars\\.bnk\\Forge", "Cars\\Forge.bnk", "Cars/Forge.bnk"},
        {"511 characters with a dot", f + "\\" + g + "\\.bin\\" + std::string(105, 'n'),
         f + "\\" + g + "\\" + std::string(105, 'n') + ".bin", f + "/" + g + "/" + std::string(105, 'n') + ".bin"},
        {"511 characters without a dot", f + "\\" + g + "\\" + std::string(109, 'h'),
         f + "\\" + g + "\\" + std::string(109, 'h'), f + "/" + g + "/" + std::string(109, 'h')},
        {"510 characters", f + "\\" + g + "\\" + std::string(108, 'h'), f + "\\" + g + "\\" + std::string(108, 'h'),
         f + "/" + g + "/" + std::string(108, 'h')},
        {"512 characters", f + "\\" + g + "\\" + std::string(110, 'h'), "", "entry0"},
    };
    for (const Case& c : cases) {
        ScratchFolder scratch;
        scratch.Write("one.bnk", HandMadeBank::Make(c.stored, "DATA"));
        const ToolResult list = RunTool("bnk", {"list", scratch / "one.bnk"});
        EXPECT_EQ(list.exitCode, 0) << c.what << ": " << list.err;
        // A name that does not fit leaves its column empty, but the entry is still listed with its
        // size of 4 and the exit code stays 0.
        EXPECT_EQ(list.out, "0\t0\t0\t4\t" + c.name + "\n") << c.what;
        const ToolResult extract = RunTool("bnk", {"extract", scratch / "one.bnk", scratch / "x"});
        EXPECT_EQ(extract.exitCode, 0) << c.what << ": " << extract.err;
        EXPECT_EQ(FilesUnder(scratch / "x"), std::set<std::string>{c.path}) << c.what;
    }
}

// Lines count from 1, and 65536 is the first kind that no longer fits in 16 bits. Faults that are
// not in a line's form name the missing input file or the repeated entry instead.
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
        // The input that the manifests refer to exists, so each case fails for its own fault and
        // not for a missing file.
        scratch.Write("data", std::string("d"));
        scratch.Write("manifest.txt", c.manifest);
        const ToolResult r = RunTool("bnk", {"create", scratch / "out.bnk", scratch / "manifest.txt"});
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        // A refused manifest must leave no bank behind, not even a partial one.
        EXPECT_FALSE(fs::exists(scratch / "out.bnk")) << c.what;
    }
}

}  // namespace

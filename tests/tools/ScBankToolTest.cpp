// scbank dump: the header of a scenaric bank (version, key, entry count), then one line an object of
// its object table and of its extra object tables (table, index, type code, name, key), a checkpoint's
// with its gate key, kind, index and width class; a bank that cannot be read is refused.

#include <gtest/gtest.h>

#include "ToolRun.h"
#include "scenaricbankwriter/ScenaricBankWriter.h"
#include "scenaricbankwriter/ScenaricWorldRecords.h"

namespace {

ScenaricObjectSpec Object(const char* name, const char (&code)[5], uint64_t key, uint32_t version) {
    ScenaricObjectSpec spec;
    spec.name = name;
    spec.typeCode = static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24 |
                    static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16 |
                    static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8 | static_cast<uint8_t>(code[3]);
    spec.key = key;
    spec.record = EncodeEntityFields(version);
    return spec;
}

TEST(ScBankTool, DumpPrintsTheHeaderThenEachObject) {
    struct Case {
        uint32_t version;
        bool headerKey;
        const char* header;
    };
    // Object headers of 52 bytes before version 5, 56 from it; a 20-byte header entry has no key.
    const Case cases[] = {
        {4, true, "header\t4\t00000000C0FFEE01\t2\n"},
        {20, true, "header\t20\t00000000C0FFEE01\t2\n"},
        {20, false, "header\t20\t0000000000000000\t2\n"},
    };
    for (const Case& c : cases) {
        ScenaricBankWriter writer;
        writer.version = c.version;
        writer.key = 0xC0FFEE01;
        writer.headerKey = c.headerKey;
        writer.Add(Object("Gate", "_ENT", 0x100, c.version));
        writer.Add(Object("ShopZone", "ZONE", 0xABCDEF0123456789ull, c.version));
        ByteBuffer image;
        ASSERT_TRUE(writer.Build(image));
        ScratchFolder scratch;
        scratch.Write("spot.bnk", image);
        const ToolResult r = RunTool("scbank", {"dump", scratch / "spot.bnk"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, std::string(c.header) +
                             "objects\t0\t_ENT\tGate\t0000000000000100\n"
                             "objects\t1\tZONE\tShopZone\tABCDEF0123456789\n")
            << "version " << c.version;
    }
}

TEST(ScBankTool, DumpPrintsTheExtraObjectTablesAfterTheObjects) {
    ScenaricBankWriter writer;
    writer.key = 0xC0FFEE01;
    writer.Add(Object("Gate", "_ENT", 0x100, writer.version));
    writer.AddExtra(0, Object("Early", "_ENT", 0x200, writer.version));
    writer.AddExtra(1, Object("Late", "ZONE", 0x300, writer.version));
    writer.AddExtra(1, Object("Later", "_ENT", 0x301, writer.version));
    ByteBuffer image;
    ASSERT_TRUE(writer.Build(image));
    ScratchFolder scratch;
    scratch.Write("extras.bnk", image);
    const ToolResult r = RunTool("scbank", {"dump", scratch / "extras.bnk"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "header\t" + std::to_string(writer.version) + "\t00000000C0FFEE01\t3\n"
                     "objects\t0\t_ENT\tGate\t0000000000000100\n"
                     "extraA\t0\t_ENT\tEarly\t0000000000000200\n"
                     "extraB\t0\tZONE\tLate\t0000000000000300\n"
                     "extraB\t1\t_ENT\tLater\t0000000000000301\n");
}

// A checkpoint's line adds its gate template's key, its kind, its index and its width class, at the
// versions before and after the side posts and references joined its element.
TEST(ScBankTool, DumpPrintsACheckpointsGateKindIndexAndWidthClass) {
    for (const uint32_t version : {14u, 15u, 24u}) {
        ScenaricBankWriter writer;
        writer.version = version;
        writer.key = 0xC0FFEE01;
        CheckpointSpec narrow;
        narrow.gateKey = 0x1122334455667788ull;
        narrow.groupKey = 3;
        narrow.index = 7;
        narrow.postKeys[0] = 0x51;
        narrow.refA = 0x61;
        CheckpointSpec wide = narrow;
        wide.groupKey = 1;
        wide.index = -1;
        wide.taken = 1;
        ScenaricObjectSpec first = Object("Cp_narrow", "CHPT", 0x700, version);
        first.record = EncodeCheckpoint(narrow, version);
        ScenaricObjectSpec second = Object("Cp_wide", "CHPT", 0x701, version);
        second.record = EncodeCheckpoint(wide, version);
        writer.Add(first);
        writer.Add(second);
        ByteBuffer image;
        ASSERT_TRUE(writer.Build(image));
        ScratchFolder scratch;
        scratch.Write("cp.bnk", image);
        const ToolResult r = RunTool("scbank", {"dump", scratch / "cp.bnk"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "header\t" + std::to_string(version) + "\t00000000C0FFEE01\t2\n"
                         "objects\t0\tCHPT\tCp_narrow\t0000000000000700\t1122334455667788\t3\t7\t0\n"
                         "objects\t1\tCHPT\tCp_wide\t0000000000000701\t1122334455667788\t1\t-1\t1\n")
            << "version " << version;
    }
}

TEST(ScBankTool, RefusesABankItCannotRead) {
    ScenaricBankWriter writer;
    writer.Add(Object("Gate", "_ENT", 0x100, writer.version));
    ByteBuffer image;
    ASSERT_TRUE(writer.Build(image));
    ByteBuffer badCrc = image;
    badCrc[20] ^= 0xFF;  // inside the archive's root chunk

    BankWriter headless;  // the scenaric entries without their header
    for (const ScenaricEntrySpec& e : writer.BuildEntries()) {
        if (e.type != 1) {
            headless.Add(e.name, e.data.data(), e.data.size(), e.kind, e.type);
        }
    }
    ByteBuffer noHeader;
    ASSERT_TRUE(headless.Build(noHeader));

    BankWriter cut;  // the object table cut short inside its element
    for (ScenaricEntrySpec e : writer.BuildEntries()) {
        if (e.type == 2) {
            e.data.resize(e.data.size() / 2);
        }
        cut.Add(e.name, e.data.data(), e.data.size(), e.kind, e.type);
    }
    ByteBuffer shortTable;
    ASSERT_TRUE(cut.Build(shortTable));

    struct Case {
        const char* what;
        ByteBuffer bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"a byte changed", badCrc, "CRC"},
        {"no header entry", noHeader, "no scenaric bank header"},
        {"an object table cut short", shortTable, "object table runs past its entry"},
    };
    for (const Case& c : cases) {
        ScratchFolder scratch;
        scratch.Write("bad.bnk", c.bytes);
        const ToolResult r = RunTool("scbank", {"dump", scratch / "bad.bnk"});
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.what << ": " << r.err;
    }
}

}  // namespace

// tyrebank dump: one line per tyre record (kind 11, type 2) with its fields, other entries skipped;
// a refused record names its entry; and the sample-data builder's tyre bank dumps its six tyres.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "vehicledatawriter/TyreRecordWriter.h"

namespace {

std::string G(float v) {
    char text[32];
    snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

// Builds the line from the spec itself instead of reading the record back, so a field lost or
// swapped on the way through the bank shows up as a difference. The order of the appends is the
// tool's column order, and the index is the entry's place in the bank.
std::string ExpectedLine(int index, const std::string& name, const TyreRecordSpec& t) {
    std::string line = std::to_string(index) + "\t" + name;
    for (float v : {t.maxSlipRatio, t.maxSlipAngle, t.slipRatioStartLooseLateral, t.maxLateralLoss}) {
        line += "\t" + G(v);
    }
    line += "\t" + std::to_string(t.peakTableCount) + "\t" + G(t.peakTableLoadRange);
    for (float v : t.b) line += "\t" + G(v);
    for (float v : t.a) line += "\t" + G(v);
    // Only the slots in use are printed, all angles before the first ratio: with a count of 2 the
    // line ends in two angles and then two ratios.
    for (int i = 0; i < t.peakTableCount; ++i) line += "\t" + G(t.peakSlipAngle[i]);
    for (int i = 0; i < t.peakTableCount; ++i) line += "\t" + G(t.peakSlipRatio[i]);
    return line + "\n";
}

TEST(TyreBankTool, DumpPrintsEachTyreRecordAndSkipsOtherEntries) {
    ScratchFolder scratch;
    TyreRecordSpec first;
    first.peakTableCount = 2;
    first.peakSlipAngle[0] = 4.5f;
    first.peakSlipAngle[1] = 6.25f;
    first.peakSlipRatio[1] = 0.125f;
    first.b[0] = 1.65f;
    first.a[14] = -2.5f;
    TyreRecordSpec second = SampleTyres()[5];
    const ByteBuffer a = SerialiseTyreRecord(first);
    const ByteBuffer b = SerialiseTyreRecord(second);
    BankWriter writer;
    writer.Add("road", a.data(), a.size(), 11, 2);
    // This entry has another kind and gets no line, but it still takes index 1, which is why
    // "heavy" is expected with index 2.
    writer.Add("readme", "text", 4, 3, 0);
    writer.Add("heavy", b.data(), b.size(), 11, 2);
    ByteBuffer image;
    ASSERT_TRUE(writer.Build(image));
    scratch.Write("tires.bnk", image);
    const ToolResult r = RunTool("tyrebank", {"dump", scratch / "tires.bnk"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, ExpectedLine(0, "road", first) + ExpectedLine(2, "heavy", second));
}

TEST(TyreBankTool, ARecordOutsideTheTableLimitsIsRefusedByName) {
    ScratchFolder scratch;
    TyreRecordSpec bad;
    // The record goes into the bank as the serialiser gives it, and the bank itself must build, so
    // the refusal comes from the dump.
    bad.peakTableCount = 33;
    const ByteBuffer record = SerialiseTyreRecord(bad);
    BankWriter writer;
    writer.Add("wide", record.data(), record.size(), 11, 2);
    ByteBuffer image;
    ASSERT_TRUE(writer.Build(image));
    scratch.Write("bad.bnk", image);
    const ToolResult r = RunTool("tyrebank", {"dump", scratch / "bad.bnk"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("entry 0 (wide) is not a tyre record"), std::string::npos) << r.err;
    // The same existing file with a command the tool does not know: 2 stands for a wrong command
    // line, 1 for refused content.
    EXPECT_EQ(RunTool("tyrebank", {"list", scratch / "bad.bnk"}).exitCode, 2);
}

TEST(TyreBankTool, TheSampleTyreBankHoldsSixTyresWithTheHeavyOneFifth) {
    ScratchFolder scratch;
    const ToolResult built = RunTool("sampledata", {"tyres", scratch / "tires.bnk"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    const ToolResult r = RunTool("tyrebank", {"dump", scratch / "tires.bnk"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string expected;
    const std::vector<TyreRecordSpec> tyres = SampleTyres();
    // Fatal on a mismatch, because tyres[5] is read below.
    ASSERT_EQ(tyres.size(), 6u);
    for (size_t i = 0; i < tyres.size(); ++i) {
        char name[16];
        // Names count from zero in two digits, tyre00 to tyre05.
        snprintf(name, sizeof name, "tyre%02d", static_cast<int>(i));
        expected += ExpectedLine(static_cast<int>(i), name, tyres[i]);
    }
    // The whole output is compared, so an extra, missing or reordered line fails too.
    EXPECT_EQ(r.out, expected);
    EXPECT_GT(tyres[5].peakTableLoadRange, tyres[0].peakTableLoadRange * 3.0f);  // loads of a heavy vehicle
}

}  // namespace

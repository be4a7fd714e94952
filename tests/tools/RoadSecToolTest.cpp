// roadsec dump: one line a road-section record with its stored values, in either byte order, and one
// line naming the record and the reason for the first record it refuses.

#include <gtest/gtest.h>

#include "ToolRun.h"
#include "physics/RoadSectorData.h"
#include "roadsectionwriter/RoadSectionWriter.h"

namespace {

// A straight section along x from x0, 30 long, on a road 8 wide.
ByteBuffer Section(float x0, uint16_t id, bool swap) {
    RoadSectionWriter writer(swap);
    qvMathVec curve[4];
    for (int i = 0; i < 4; ++i) {
        curve[i] = qvMathVec{x0 + 10.0f * static_cast<float>(i), 1.5f, -2.0f, 1.0f};
    }
    const uint8_t data[6] = {3, 1, 0, 0, 0, 0xAB};
    EXPECT_TRUE(writer.Add(id, curve, {{-4.0f, 0.0f, 4.0f}, {0.25f, 0.0f, 0.25f}}, data));
    return ByteBuffer(writer.Bytes().begin(), writer.Bytes().end());
}

TEST(RoadSecTool, DumpPrintsEachRecordAsStoredInEitherByteOrder) {
    ScratchFolder scratch;
    ByteBuffer file = Section(0.0f, 7, false);
    const ByteBuffer swapped = Section(100.0f, 300, true);
    file.insert(file.end(), swapped.begin(), swapped.end());
    scratch.Write("road.rsec", file);
    const ToolResult r = RunTool("roadsec", {"dump", scratch / "road.rsec"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "0\t7\tle\t3\t8\t0,1.5,-2\t30,1.5,-2\t-4,1.5,-6\t34,1.5,2\t0301000000AB\n"
              "1\t300\tbe\t3\t8\t100,1.5,-2\t130,1.5,-2\t96,1.5,-6\t134,1.5,2\t0301000000AB\n");
    EXPECT_EQ(scratch.Read("road.rsec"), file) << "a dump changes nothing";

    // The same records in a sector's road data, behind its header and before its surface package.
    const std::vector<uint8_t> road = RoadSectorData::Write(file, {1, 2, 3, 4});
    scratch.Write("road.sector", ByteBuffer(road.begin(), road.end()));
    const ToolResult inSector = RunTool("roadsec", {"dump", scratch / "road.sector"});
    EXPECT_EQ(inSector.exitCode, 0) << inSector.err;
    EXPECT_EQ(inSector.out, r.out);
    ByteBuffer badHeader(road.begin(), road.end());
    badHeader[12] = 0xFF;  // the records' size reaches past the end
    scratch.Write("bad.sector", badHeader);
    const ToolResult refused = RunTool("roadsec", {"dump", scratch / "bad.sector"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("lies outside the"), std::string::npos) << refused.err;
}

TEST(RoadSecTool, RefusesTheFirstBadRecordByItsOffset) {
    ScratchFolder scratch;
    ByteBuffer file = Section(0.0f, 1, false);
    const size_t second = file.size();
    const ByteBuffer next = Section(30.0f, 2, false);
    file.insert(file.end(), next.begin(), next.end());
    file[second + RoadSectionRecordSize(3) - 4] = 'X';  // its "ER20"
    scratch.Write("bad.rsec", file);
    const ToolResult r = RunTool("roadsec", {"dump", scratch / "bad.rsec"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out.find("0\t1\tle\t"), 0u) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line: the good record";
    EXPECT_EQ(r.err, "roadsec: " + (scratch / "bad.rsec") + ": record 1 at " + std::to_string(second) +
                         ": no \"ER20\" at " + std::to_string(RoadSectionRecordSize(3) - 4) + "\n");
    EXPECT_EQ(RunTool("roadsec", {"list", scratch / "bad.rsec"}).exitCode, 2);
}

}  // namespace

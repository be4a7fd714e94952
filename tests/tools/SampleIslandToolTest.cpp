// sampledata island: one line per file of the island (path under the data folder, size, written or
// unchanged), the tyre bank among them with the bytes of "sampledata tyres"; the sample data folder holds
// the island the build made from sample/island; sources that cannot be read end the tool with a
// non-zero code and the reason, and nothing written.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "ToolRun.h"

namespace {

TEST(SampleIslandTool, TheBuiltIslandIsListedAndOnDisk) {
    const std::string listing = std::string(MRV_DATA_DIR) + "/../tools/sampledata/sample_island.txt";
    ByteBuffer bytes;
    ASSERT_TRUE(ReadFileBytes(listing, bytes)) << listing;
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    int files = 0;
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const size_t tab2 = line.find('\t', tab + 1);
        ASSERT_NE(tab2, std::string::npos) << line;
        const std::string path = std::string(MRV_DATA_DIR) + "/" + line.substr(0, tab);
        EXPECT_EQ(std::to_string(std::filesystem::file_size(path)), line.substr(tab + 1, tab2 - tab - 1)) << line;
        const std::string state = line.substr(tab2 + 1);
        EXPECT_TRUE(state == "written" || state == "unchanged") << line;
        ++files;
    }
    EXPECT_GT(files, 20) << "the level's banks, the area, the sectors and the car";
}

TEST(SampleIslandTool, TheIslandsTyreBankIsTheTyreCommandsBank) {
    ScratchFolder scratch;
    const ToolResult tyres = RunTool("sampledata", {"tyres", scratch / "tires.bnk"});
    ASSERT_EQ(tyres.exitCode, 0) << tyres.err;
    const ToolResult island = RunTool("sampledata", {"island", MRV_ISLAND_SOURCES, scratch / "Data"});
    ASSERT_EQ(island.exitCode, 0) << island.err;
    EXPECT_NE(island.out.find("Physics/tires.bnk\t"), std::string::npos) << island.out;
    const ByteBuffer alone = scratch.Read("tires.bnk");
    EXPECT_FALSE(alone.empty());
    EXPECT_EQ(scratch.Read("Data/Physics/tires.bnk"), alone);
}

TEST(SampleIslandTool, UnreadableSourcesFailWithTheReason) {
    ScratchFolder scratch;
    const ToolResult run = RunTool("sampledata", {"island", scratch / "nothing", scratch / "Data"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("grid.txt"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("cannot read the file"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(scratch / "Data"));
}

}  // namespace

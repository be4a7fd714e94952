// The build's Data/ holds at least one file of each format a data tool reads, and each tool reads it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolRun.h"

#ifndef MRV_DATA_DIR
#error "MRV_DATA_DIR names the build's sample data folder"
#endif

namespace {

TEST(SampleDataFormats, EveryToolReadsItsFormatFromTheBuildsData) {
    const std::string data = MRV_DATA_DIR;
    const struct Case {
        const char* tool;
        std::vector<std::string> args;
        const char* firstLine;  // the start of the first line printed
    } cases[] = {
        {"bnk", {"list", data + "/Boot/Datas.bnk"}, "0\t"},
        {"dbtool", {"dump", data + "/Database/DB.bnk"}, "MRV_"},
        {"scriptrun", {"Data/Sound/Radio/Radio.ini", "Radio"}, "ADDSTATION\t"},
        {"xmb", {"dump", data + "/Samples/Sample.xmb"}, "Sample\tOBJECT\t"},
        {"resimage", {"dump", data + "/Samples/Sample.2dm"}, "header\t"},
        {"physpack", {"dump", data + "/Samples/Sample.dhk"}, "entry\t0\tCRATE\t"},
        {"vmf", {"dump", data + "/Samples/Sample.vmf"}, "header\t"},
        {"anim", {"dump", data + "/Samples/Sample.xsb"}, "skeleton\t4\t0\n0\t"},
        {"anim", {"dump", data + "/Samples/Sample.anm"}, "clip\t2\t1\t1.25\n00000000\tt\t0,2,0\t1.25\n"},
        {"cameras", {"dump", data + "/Database/Cameras.bin"}, "views\t20 1 2 3 24\n"},
    };
    for (const Case& c : cases) {
        // The third argument is the folder the tool runs in. The scriptrun case needs it: its path
        // starts at Data/, so it is found from the folder above the data folder.
        const ToolResult r = RunTool(c.tool, c.args, data + "/..");
        EXPECT_EQ(r.exitCode, 0) << c.tool << ": " << r.err;
        EXPECT_FALSE(r.out.empty()) << c.tool;
        // rfind from position 0 can match only at the start, so this is a prefix test. A prefix
        // may cross a line end: the skeleton case fixes the whole first line and the first field
        // of the second.
        EXPECT_EQ(r.out.rfind(c.firstLine, 0), 0u) << c.tool << ": " << r.out.substr(0, 80);
    }
    // The result of zc unpack is a file, which the table's stdout checks cannot cover; the scratch
    // folder keeps it out of the build's data.
    ScratchFolder scratch;
    const ToolResult unpacked = RunTool("zc", {"unpack", data + "/Samples/Sample.zc", scratch / "FX.ini"});
    EXPECT_EQ(unpacked.exitCode, 0) << unpacked.err;
    EXPECT_FALSE(scratch.Read("FX.ini").empty());
}

}  // namespace

// Every writer of the sample data gives the same bytes from the same sources, from one run to the next
// (a format that needs a random draw takes it from a fixed seed).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ToolRun.h"

namespace {

namespace fs = std::filesystem;

// Every regular file under the folder, by its path relative to it.
std::vector<std::string> WrittenFiles(const std::string& folder) {
    std::vector<std::string> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
        if (e.is_regular_file()) {
            files.push_back(fs::relative(e.path(), folder).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Waits for the clock's next second: a writer that seeds with the time then draws other numbers.
void NextSecond() {
    const time_t start = time(nullptr);
    while (time(nullptr) == start) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST(ReproducibleWriters, TwoBuildsOfTheSampleDataAreByteIdentical) {
    const std::string sample = MRV_SAMPLE_DIR;
    ScratchFolder scratch;
    // Each command writes under the folder OUT.
    const struct Writer {
        const char* tool;
        std::vector<std::string> args;
    } writers[] = {
        {"dbtool", {"build", "OUT/Database", sample + "/database"}},
        {"sampledata", {"island", sample + "/island", "OUT/"}},
        {"sampledata", {"flash", sample + "/flash", "OUT/Flash"}},
        {"sampledata", {"blueprints", sample + "/blueprints/blueprints.txt", "OUT/blueprints.bnk"}},
        {"sampledata", {"formats", "OUT"}},
        {"sampledata", {"fx", sample + "/fx", "OUT/"}},
        {"sampledata", {"particles", sample + "/fx/particles", "OUT/"}},
        {"sampledata", {"tyres", "OUT/tires.bnk"}},
        {"sampledata", {"voices", sample + "/voices", "OUT/"}},
        {"sampledata", {"boot", "OUT/Datas.bnk", sample + "/scripts", "FX/FX.ini", "FX/Weather.ini"}},
        {"cameras", {"build", "OUT/Cameras.bin", sample + "/cameras/Cameras.txt"}},
        {"ikdb", {"build", "OUT/IKOffsetDB.bin", sample + "/ik/IKOffsetDB.txt"}},
        {"vmf", {"build", "OUT/Sample.vmf", sample + "/formats/Sample.vmf.txt"}},
        {"zc", {"pack", sample + "/scripts/FX/FX.ini", "OUT/Sample.zc"}},
    };
    const std::string builds[2] = {scratch / "first", scratch / "second"};
    for (int b = 0; b < 2; ++b) {
        if (b == 1) {
            NextSecond();
        }
        fs::create_directories(builds[b]);
        for (const Writer& w : writers) {
            std::vector<std::string> args;
            for (const std::string& a : w.args) {
                args.push_back(a.rfind("OUT", 0) == 0 ? builds[b] + a.substr(3) : a);
            }
            fs::create_directories(builds[b] + "/Database");
            fs::create_directories(builds[b] + "/Flash");
            const ToolResult r = RunTool(w.tool, args);
            ASSERT_EQ(r.exitCode, 0) << w.tool << " " << w.args[0] << ": " << r.err;
        }
    }
    const std::vector<std::string> files = WrittenFiles(builds[0]);
    EXPECT_EQ(files, WrittenFiles(builds[1]));
    EXPECT_GT(files.size(), 20u);
    for (const std::string& f : files) {
        std::ifstream first(builds[0] + "/" + f, std::ios::binary), second(builds[1] + "/" + f, std::ios::binary);
        const std::string a((std::istreambuf_iterator<char>(first)), std::istreambuf_iterator<char>());
        const std::string c((std::istreambuf_iterator<char>(second)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(a == c) << f << " differs between two builds (" << a.size() << " and " << c.size() << " bytes)";
    }
}

}  // namespace

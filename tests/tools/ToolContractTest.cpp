// The one contract of every data tool, row by row: help exits 0 and prints on stdout; wrong arguments
// print the usage on stderr and exit 2, and only they do; a file the tool cannot read or its reader
// refuses (missing, empty, not of the format, larger than the format can describe) prints one line
// "tool: FILE: reason" on stderr and exits 1; a file of the format exits 0.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "avatar/AvatarConfiguration.h"
#include "cinwriter/CinSource.h"
#include "roadsectionwriter/RoadSectionWriter.h"

namespace {

enum class Row { kHelp, kUsage, kMissing, kEmpty, kJunk, kOversized, kGood };

const char* RowName(Row row) {
    switch (row) {
    case Row::kHelp: return "help";
    case Row::kUsage: return "usage";
    case Row::kMissing: return "missing file";
    case Row::kEmpty: return "empty file";
    case Row::kJunk: return "not of the format";
    case Row::kOversized: return "larger than the format";
    case Row::kGood: return "a file of the format";
    }
    return "?";
}

constexpr off_t kOversizedBytes = off_t{5} << 30;
const char* const kFilePlaceholder = "FILE";

// One tool: the arguments of its reading command (FILE is replaced by each row's file), wrong
// arguments, its good input and the rows in which a file is not refused (a script with no
// commands or a text of any words is a script).
struct ToolCase {
    const char* tool;
    std::vector<std::string> read;
    std::vector<std::string> wrong;
    std::string good;
    std::vector<Row> accepted;
    bool namedInScratch = false;  // FILE is given by its name in the scratch folder, the folder before it
};

std::string Replace(const std::string& arg, const std::string& file) { return arg == kFilePlaceholder ? file : arg; }

std::vector<std::string> WithFile(const std::vector<std::string>& args, const std::string& file) {
    std::vector<std::string> out;
    for (const std::string& a : args) {
        out.push_back(Replace(a, file));
    }
    return out;
}

size_t ErrLines(const std::string& text) {
    size_t n = 0;
    for (char c : text) {
        n += c == '\n';
    }
    return n;
}

ByteBuffer ContractRoadSections() {
    RoadSectionWriter writer(false);
    qvMathVec curve[4];
    for (int i = 0; i < 4; ++i) {
        curve[i] = qvMathVec{10.0f * static_cast<float>(i), 0.0f, 0.0f, 1.0f};
    }
    const uint8_t data[6] = {};
    EXPECT_TRUE(writer.Add(1, curve, {{-4.0f, 0.0f, 4.0f}, {0.25f, 0.0f, 0.25f}}, data));
    return ByteBuffer(writer.Bytes().begin(), writer.Bytes().end());
}

TEST(ToolContract, EveryToolKeepsTheContractInEveryRow) {
    ScratchFolder scratch;
    const std::string data = MRV_DATA_DIR;
    scratch.Write("empty.bin", std::string());
    scratch.Write("junk.bin", std::string("this is not any of the game's formats, only text\n"));
    scratch.Write("road.rsec", ContractRoadSections());
    qvStore avatar;
    AvatarConfiguration().SerializeTagged(avatar);
    scratch.Write("config.avt", ByteBuffer(avatar.data, avatar.data + avatar.size));
    const std::string big = scratch / "big.bin";
    {
        const int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, kOversizedBytes), 0);  // takes no room on the disc
        close(fd);
    }
    std::vector<uint8_t> cinematic;
    ASSERT_TRUE(CinBuildFromSource("cinematic\nduration 2\n", cinematic, nullptr));
    scratch.Write("intro.cin", ByteBuffer(cinematic.begin(), cinematic.end()));
    const std::string out = scratch / "out.bin";
    const std::vector<ToolCase> tools = {
        {"anim", {"dump", "FILE"}, {"dump"}, data + "/Samples/Sample.xsb", {}},
        {"avt", {"dump", "FILE"}, {"dump"}, scratch / "config.avt", {}},
        {"bnk", {"list", "FILE"}, {"list"}, data + "/Boot/Datas.bnk", {}},
        {"cameras", {"dump", "FILE"}, {"dump"}, data + "/Database/Cameras.bin", {}},
        {"cin", {"dump", "FILE"}, {"dump"}, scratch / "intro.cin", {}},
        {"dbtool", {"dump", "FILE"}, {"dump"}, data + "/Database/DB.bnk", {}},
        {"iniscramble", {"FILE", "Name", out}, {"FILE", "9name", out}, MRV_SAMPLE_SCRIPTS "/FX/FX.ini", {}},
        {"physpack", {"dump", "FILE"}, {"dump"}, data + "/Samples/Sample.dhk", {}},
        {"playersave", {"dump", "FILE"}, {"dump", "a", "b"}, "", {}},
        {"resimage", {"dump", "FILE"}, {"dump"}, data + "/Samples/Sample.2dm", {}},
        {"roadsec", {"dump", "FILE"}, {"dump"}, scratch / "road.rsec", {}},
        {"scbank", {"dump", "FILE"}, {"dump"}, data + "/Level/Level_0/Spots/SHOP_1.bnk", {}},
        {"sampledata", {"boot", out, scratch.path, "FILE"}, {"boot", out}, "", {Row::kEmpty, Row::kJunk}, true},
        {"soundwriter", {"entry", "FILE", out}, {"entry", "FILE"}, data + "/Samples/Sample.xmb", {Row::kJunk}},
        {"scriptrun", {"FILE"}, {"FILE", "a", "b"}, MRV_SAMPLE_SCRIPTS "/FX/FX.ini", {Row::kEmpty, Row::kJunk}},
        {"tyrebank", {"dump", "FILE"}, {"dump"}, data + "/Physics/tires.bnk", {}},
        {"vmf", {"dump", "FILE"}, {"dump"}, data + "/Samples/Sample.vmf", {}},
        {"xmb", {"dump", "FILE"}, {"dump"}, data + "/Samples/Sample.xmb", {}},
        {"zc", {"unpack", "FILE", out}, {"unpack", "FILE"}, data + "/Samples/Sample.zc", {}},
        {"hashcode", {}, {"--help", "name"}, "", {}},
    };
    const std::map<Row, std::string> files = {{Row::kMissing, scratch / "missing.bin"},
                                              {Row::kEmpty, scratch / "empty.bin"},
                                              {Row::kJunk, scratch / "junk.bin"},
                                              {Row::kOversized, big}};
    for (const ToolCase& t : tools) {
        for (Row row : {Row::kHelp, Row::kUsage, Row::kMissing, Row::kEmpty, Row::kJunk, Row::kOversized, Row::kGood}) {
            const std::string what = std::string(t.tool) + ", " + RowName(row);
            std::vector<std::string> args;
            std::string file;
            if (row == Row::kHelp) {
                args = {"--help"};
            } else if (row == Row::kUsage) {
                args = WithFile(t.wrong, scratch / "junk.bin");
            } else if (row == Row::kGood) {
                if (t.read.empty()) {
                    args = {"name"};  // hashcode reads no file: any name is its good input
                } else if (t.good.empty()) {
                    continue;  // no file of the format in the data (a save, the boot bank's sources)
                } else {
                    args = WithFile(t.read, t.good);
                }
            } else {
                if (t.read.empty()) {
                    continue;
                }
                file = files.at(row);
                args = WithFile(t.read, t.namedInScratch ? file.substr(scratch.path.size() + 1) : file);
            }
            const ToolResult r = RunTool(t.tool, args);
            const bool accepted = row == Row::kGood || row == Row::kHelp ||
                                  std::find(t.accepted.begin(), t.accepted.end(), row) != t.accepted.end();
            if (row == Row::kHelp) {
                EXPECT_EQ(r.exitCode, 0) << what;
                EXPECT_EQ(r.out.rfind("usage: " + std::string(t.tool) + " ", 0), 0u) << what << ": " << r.out;
            } else if (row == Row::kUsage) {
                EXPECT_EQ(r.exitCode, 2) << what << ": " << r.err;
                EXPECT_EQ(r.err.rfind("usage: " + std::string(t.tool), 0), 0u) << what << ": " << r.err;
                EXPECT_EQ(r.out, "") << what;
            } else if (accepted) {
                EXPECT_EQ(r.exitCode, 0) << what << ": " << r.err;
            } else {
                EXPECT_EQ(r.exitCode, 1) << what << ": " << r.err;
                EXPECT_EQ(r.err.rfind(std::string(t.tool) + ": " + file + ": ", 0), 0u) << what << ": " << r.err;
                EXPECT_EQ(ErrLines(r.err), 1u) << what << ": " << r.err;
                EXPECT_EQ(r.out, "") << what;
                if (row == Row::kOversized) {
                    EXPECT_NE(r.err.find("larger than the format's limit of "), std::string::npos) << what << ": " << r.err;
                }
            }
        }
    }
}

// A bank that the reader opens but that holds no record the tool prints is refused, not printed as
// nothing at all.
TEST(ToolContract, ABankWithoutTheToolsRecordsIsRefused) {
    ScratchFolder scratch;
    BankWriter bank;
    bank.Add("readme.txt", "text", 4);
    ByteBuffer image;
    ASSERT_TRUE(bank.Build(image));
    scratch.Write("other.bnk", image);
    const struct Case {
        const char* tool;
        const char* reason;
    } cases[] = {
        {"tyrebank", "no tyre record"},
        {"dbtool", "not a database bank"},
    };
    for (const Case& c : cases) {
        const ToolResult r = RunTool(c.tool, {"dump", scratch / "other.bnk"});
        EXPECT_EQ(r.exitCode, 1) << c.tool;
        EXPECT_EQ(r.out, "") << c.tool;
        EXPECT_EQ(r.err.rfind(std::string(c.tool) + ": " + scratch / "other.bnk" + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
}

}  // namespace

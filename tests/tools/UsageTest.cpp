#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolRun.h"

namespace {

TEST(DataTools, WrongArgumentsPrintUsageAndExitTwo) {
    const struct Case {
        const char* tool;
        std::vector<std::string> args;
    } cases[] = {
        {"bnk", {}},
        {"bnk", {"list"}},
        {"bnk", {"list", "a", "b"}},
        {"bnk", {"extract", "a"}},
        {"bnk", {"create", "a"}},
        {"bnk", {"unpack", "a", "b"}},
        {"zc", {}},
        {"zc", {"pack", "a"}},
        {"zc", {"unpack", "a", "b", "c"}},
        {"zc", {"squeeze", "a", "b"}},
        {"scriptrun", {}},
        {"scriptrun", {"a", "b", "c"}},
        {"hashcode", {}},
        {"xmb", {"list", "a"}},
        {"resimage", {"dump"}},
        {"dbtool", {"dump"}},
    };
    for (const Case& c : cases) {
        const ToolResult r = RunTool(c.tool, c.args);
        EXPECT_EQ(r.exitCode, 2) << c.tool << " with " << c.args.size() << " arguments";
        EXPECT_EQ(r.err.rfind("usage: " + std::string(c.tool), 0), 0u) << r.err;
        EXPECT_EQ(r.out, "") << c.tool;
    }
}

}  // namespace

// The gauge bank's file: "LowRes" on a screen at most 640 pixels wide, "HiRes" above; a bank name without
// a file at that resolution (or no name) takes "Hud01.bnk".

#include <gtest/gtest.h>

#include <string>

#include "../data/DataTestSupport.h"
#include "hud/HudGaugesBank.h"

namespace {

using HudGaugesBankPathTest = FileServiceTest;

TEST_F(HudGaugesBankPathTest, TheResolutionByWidthAndTheDefaultBank) {
    Write(DataRoot() + "FrontEnd/LowRes/Gauges/Sport.bnk", std::string("bank"));
    const struct {
        const char* name;
        float width;
        const char* path;
    } cases[] = {
        {"Sport", 640.0f, "FrontEnd/LowRes/Gauges/Sport.bnk"},
        {"Sport", 641.0f, "FrontEnd/HiRes/Gauges/Hud01.bnk"},  // no high-resolution Sport
        {"Missing", 320.0f, "FrontEnd/LowRes/Gauges/Hud01.bnk"},
        {"", 1024.0f, "FrontEnd/HiRes/Gauges/Hud01.bnk"},
        {nullptr, 640.0f, "FrontEnd/LowRes/Gauges/Hud01.bnk"},
    };
    for (const auto& c : cases) {
        char path[kHudGaugesPathSize];
        HudGaugesBank::MakePath(c.name, c.width, path);
        EXPECT_EQ(std::string(path), DataRoot() + c.path) << (c.name ? c.name : "(none)") << " " << c.width;
    }
}

}  // namespace

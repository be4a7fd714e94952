/*
 * Checks the configuration commands for Flash movies, the HUD, screenshots, replays, physics and
 * driving. Run hands script lines to the command code with the fixture's own GSConfig, and a test
 * then reads the result from the service or settings object that the command wrote to. Those
 * objects are shared by the whole process, so the fixture resets them around each test. What the
 * commands log goes to a capture on the configuration's library, which some tests search.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "ConfigCommandRunner.h"
#include "app/GSConfig.h"
#include "flash/GServiceFlash.h"
#include "frame/GApplication.h"
#include "frame/GameModeNames.h"
#include "frame/HudSettings.h"
#include "physics/GServicePhysics.h"
#include "player/GSDevice.h"
#include "render/GSRender.h"
#include "render/ScreenshotTools.h"
#include "qvPhysVehicle/DrivingGlobals.h"

namespace {

// A bare application that puts a forced game mode in place. It is not handed to Run: the
// PHYSICSTHREAD command sees the mode merely because the object exists.
class ForcedModeApplication : public GApplication {
public:
    explicit ForcedModeApplication(int32_t mode) : GApplication(GApplicationDesc{}) { forcedModeId = mode; }
    bool InitGame() override { return true; }
    void FrameHook() override {}
};

// The configuration is private to a test, while flash and physics refer to shared services. config
// has to be declared before capture, which is built from config.library and must end before it.
class ConfigTool : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // Runs from both SetUp and TearDown, so values neither arrive from earlier code nor leak into
    // later tests. A command that writes to another shared field needs that field reset here.
    void Reset() {
        GServiceFlash& flash = GetFlashService();
        flash.initialised = false;
        flash.descCount = 0;
        flash.maxDescs = kFlashDefaultMaxMovies;
        flash.resourcePath[0] = flash.moviePath[0] = flash.bootMovieName[0] = '\0';
        GetHudSettings() = HudSettings{};
        GetScreenshotTools() = ScreenshotTools{};
        GetRenderService().screenWidth = 0;
        GServicePhysics& physics = GetPhysicsService();
        physics.remoteDebugger = physics.debugInfo = false;
        physics.physicsThreadMode = kPhysicsThreadOff;
        physics.physicsFrequency = kPhysicsDefaultFrequency;
        physics.memorySettings = PhysicsMemorySettings{};
        GetDrivingGlobals().grassAsTarmac = false;
        GSDevice& device = GetDeviceService();
        device.replayMode = GREPLAY_OFF;
        device.replayFileName[0] = '\0';
        device.replayCount = 0;
    }
    void Run(const std::vector<std::string>& lines) { RunConfigLines(config, lines); }

    GSConfig config;
    ScopedLogCapture capture{*config.library};
    GServiceFlash& flash = GetFlashService();
    GServicePhysics& physics = GetPhysicsService();
};

// Both paths are the data root, the argument and a backslash; the movie path adds a folder chosen
// by screen width. 640 is the last width for LowRes and 641 the first for HiRes. The width is read
// when the command runs, so the loop repeats the command for each one.
TEST_F(ConfigTool, FlashPathsFollowTheDataRootAndTheScreenWidth) {
    snprintf(config.settings.resourcePath, sizeof config.settings.resourcePath, "Data/");
    Run({"SETFLASHCOMMONPATH Flash"});
    EXPECT_STREQ(flash.resourcePath, "Data/Flash\\");
    struct Case {
        int32_t width;
        const char* root;
    };
    const Case cases[] = {{0, "Data/Menus\\LowRes\\"},  // no screen yet
                          {640, "Data/Menus\\LowRes\\"},
                          {641, "Data/Menus\\HiRes\\"},
                          {1280, "Data/Menus\\HiRes\\"}};
    for (const Case& c : cases) {
        GetRenderService().screenWidth = c.width;
        Run({"SETFLASHROOTPATH Menus"});
        EXPECT_STREQ(flash.moviePath, c.root) << c.width;
    }
}

// A movie with a missing or non-numeric value is dropped whole and takes no place in the table, so
// HEX lands at index 1. Values may be hexadecimal, bracketed or whole-number expressions: 0x10
// gives 16, [2*3] gives 6, 7/2 gives 3 and +4 gives 4.
TEST_F(ConfigTool, FlashMoviesNeedFourNumbers) {
    Run({"ADDFLASHMOVIE GENERAL -1 0 4096 2048", "ADDFLASHMOVIE TEXTED 1 2 three 4", "ADDFLASHMOVIE SHORT 1 2 3",
         "ADDFLASHMOVIE HEX 0x10 [2*3] 7/2 +4"});
    ASSERT_EQ(flash.descCount, 2);
    EXPECT_STREQ(flash.descs[0].name, "GENERAL");
    const FlashMovieDesc& general = flash.descs[0];
    EXPECT_EQ(std::vector<int32_t>({general.key, general.param, general.batchSize1, general.batchSize2}),
              std::vector<int32_t>({-1, 0, 4096, 2048}));
    EXPECT_STREQ(flash.descs[1].name, "HEX");
    const FlashMovieDesc& hex = flash.descs[1];
    EXPECT_EQ(std::vector<int32_t>({hex.key, hex.param, hex.batchSize1, hex.batchSize2}),
              std::vector<int32_t>({16, 6, 3, 4}));
}

// BOOT is a placeholder name. The movie is stored under a name drawn from the boot menu list, or
// as "boot" when the list is empty, and the same name goes to bootMovieName.
TEST_F(ConfigTool, BootMovieComesFromTheBootMenuListOfTheSameRun) {
    Run({"ADDFLASHMOVIE BOOT 0 0 4096 2048"});
    ASSERT_EQ(flash.descCount, 1);
    EXPECT_STREQ(flash.descs[0].name, "boot");
    EXPECT_STREQ(flash.bootMovieName, "boot");

    // One name: always that one. The list lives only as long as the table.
    Run({"BOOTMENULIST BOOTLONGNAME", "ADDFLASHMOVIE BOOT 0 0 1 1", "ADDFLASHMOVIE BOOT 0 0 1 1"});
    // The count goes on from the first run, since the movies stay in the service. The listed name
    // is cut to seven characters.
    ASSERT_EQ(flash.descCount, 3);
    EXPECT_STREQ(flash.descs[1].name, "BOOTLON");
    EXPECT_STREQ(flash.descs[2].name, "BOOTLON");
    EXPECT_STREQ(flash.bootMovieName, "BOOTLON");
    Run({"ADDFLASHMOVIE BOOT 0 0 1 1"});
    EXPECT_STREQ(flash.descs[3].name, "boot");
}

TEST_F(ConfigTool, BootMenuListKeepsTenNamesAndDrawsFromTheClock) {
    GSConfigCommandTable table(config);
    EXPECT_STREQ(table.PickBootMovieName(12345), "boot");
    // Lines add up: the first fills entries 0 to 2, the second 3 to 9, which leaves no room for
    // its last two names.
    const std::string text = "BOOTMENULIST a b c\r\nBOOTMENULIST d e f g h i j k l\r\n";
    qvScriptRun(&table, text.data(), static_cast<uint32_t>(text.size()), "");
    EXPECT_STREQ(table.bootMenu[9], "j");  // "k" and "l" found the list full
    // Blanks entries 3 to 9, so three names are left and the draw below divides by 3.
    memset(table.bootMenu[3], 0, sizeof table.bootMenu[3] * 7);
    // r = t * 0x7FF8A3ED + 0x2AA01D31 (mod 2^32); name r mod 3 of "a", "b", "c".
    struct Case {
        uint32_t tick;
        const char* name;
    };
    // For tick 2 the sum is 0x12A91650B, which wraps to 0x2A91650B and leaves 2 when divided by 3,
    // hence "c". Without the wrap the remainder would be 0 and the name "a", so the arithmetic
    // must stay in 32 unsigned bits.
    const Case cases[] = {{0, "b"}, {1, "c"}, {2, "c"}, {1000, "a"}};
    for (const Case& c : cases) {
        EXPECT_STREQ(table.PickBootMovieName(c.tick), c.name) << c.tick;
    }
}

TEST_F(ConfigTool, MovieTableMaximum) {
    Run({"SETMAXFLASHMOVIES 2", "ADDFLASHMOVIE A 0 0 0 0", "ADDFLASHMOVIE B 0 0 0 0", "ADDFLASHMOVIE C 0 0 0 0"});
    EXPECT_EQ(flash.maxDescs, 2);
    EXPECT_EQ(flash.descCount, 2);
    // A word, a number above the storage of 64 and a negative number each leave the old maximum of
    // 2 in place.
    Run({"SETMAXFLASHMOVIES three", "SETMAXFLASHMOVIES 65", "SETMAXFLASHMOVIES -1"});
    EXPECT_EQ(flash.maxDescs, 2);
    EXPECT_TRUE(capture.channel.Contains("kFlashMovieStorage = 64"));
    // Once the service counts as initialised, even a number that would fit is refused.
    flash.initialised = true;
    Run({"SETMAXFLASHMOVIES 10"});
    EXPECT_EQ(flash.maxDescs, 2);
}

TEST_F(ConfigTool, HudAndMinimapOptions) {
    HudSettings& hud = GetHudSettings();
    Run({"SETTRACESIZE = 64", "SETAUTOSAVEBOOKMARKLENGTH = 30", "ENABLEMINIMAPDENSITY = TRUE",
         "ENABLEMINIMAPIA = TRUE", "ENABLEMINIMAPNETPLAYER = TRUE"});
    EXPECT_EQ(hud.traceSize, 64);
    EXPECT_EQ(hud.autoSaveBookmarkLength, 30);
    EXPECT_TRUE(hud.minimapDensity);
    EXPECT_TRUE(hud.minimapAI);
    EXPECT_TRUE(hud.minimapNetPlayer);
    // Only "FALSE" on a line of exactly two arguments clears.
    Run({"ENABLEMINIMAPDENSITY = false", "ENABLEMINIMAPIA = FALSE extra", "ENABLEMINIMAPNETPLAYER = FALSE"});
    // The equals sign is one of the two arguments, so the word extra makes three and the line no
    // longer clears. The comparison is case-sensitive, which is why lowercase false leaves the
    // option on too.
    EXPECT_TRUE(hud.minimapDensity);
    EXPECT_TRUE(hud.minimapAI);
    EXPECT_FALSE(hud.minimapNetPlayer);
}

TEST_F(ConfigTool, ScreenshotTools) {
    ScreenshotTools& tools = GetScreenshotTools();
    Run({"CUBEMAPSHOOTING = TRUE", "HIGHRESSCREENENABLED = yes", "SIZEINCREASE = 4", "SAMPLEMINSPACE = 0.5",
         "PIXSAMPLINGWIDTH = 0.125"});
    EXPECT_TRUE(tools.cubeMapShooting);
    EXPECT_TRUE(tools.highResEnabled);
    EXPECT_EQ(tools.sizeIncrease, 4);
    EXPECT_FLOAT_EQ(tools.sampleMinSpace, 0.5f);
    EXPECT_DOUBLE_EQ(tools.pixSamplingWidth, 0.125);
    Run({"CUBEMAPSHOOTING = FALSE", "HIGHRESSCREENENABLED = False"});
    EXPECT_FALSE(tools.cubeMapShooting);
    EXPECT_TRUE(tools.highResEnabled);  // only "FALSE" switches off
}

TEST_F(ConfigTool, ReplayRecorderSwitches) {
    GSDevice& device = GetDeviceService();
    Run({"SAVEREPLAY = run1.rpl 300"});
    EXPECT_EQ(device.replayMode, GREPLAY_RECORD);
    EXPECT_STREQ(device.replayFileName, "run1.rpl");
    EXPECT_EQ(device.replayCount, 300);
    Run({"LOADREPLAY = run2.rpl 20"});
    EXPECT_EQ(device.replayMode, GREPLAY_PLAYBACK);
    EXPECT_STREQ(device.replayFileName, "run2.rpl");
    EXPECT_EQ(device.replayCount, 20);
}

TEST_F(ConfigTool, PhysicsAndDrivingSwitches) {
    Run({"REMOTEDEBUGGER = 1", "PHYSICSDEBUGINFO = 2", "GRASSASTARMAC = -1"});
    EXPECT_TRUE(physics.remoteDebugger);
    EXPECT_TRUE(physics.debugInfo);
    EXPECT_TRUE(GetDrivingGlobals().grassAsTarmac);
    Run({"REMOTEDEBUGGER = 0", "PHYSICSDEBUGINFO = 0", "GRASSASTARMAC = 0"});
    EXPECT_FALSE(physics.remoteDebugger);
    EXPECT_FALSE(physics.debugInfo);
    EXPECT_FALSE(GetDrivingGlobals().grassAsTarmac);
}

TEST_F(ConfigTool, PhysicsThreadModeAndFrequency) {
    struct Case {
        const char* line;
        int32_t mode;
        int32_t frequency;
    };
    // Mode words match in any letter case, and an unknown word falls back to the normal mode.
    // Leaving out the frequency stores 0, not the default set by the fixture.
    const Case cases[] = {
        {"PHYSICSTHREAD = NORMAL 60", kPhysicsThreadNormal, 60},
        {"PHYSICSTHREAD = realtime 90", kPhysicsThreadRealtime, 90},
        {"PHYSICSTHREAD = Off 30", kPhysicsThreadOff, 30},
        {"PHYSICSTHREAD = Sometimes 45", kPhysicsThreadNormal, 45},
        {"PHYSICSTHREAD = REALTIME", kPhysicsThreadRealtime, 0},
    };
    for (const Case& c : cases) {
        // No row expects -1, so a case cannot pass on the mode left by the previous one.
        physics.physicsThreadMode = -1;
        Run({c.line});
        EXPECT_EQ(physics.physicsThreadMode, c.mode) << c.line;
        EXPECT_EQ(physics.physicsFrequency, c.frequency) << c.line;
    }
    // The AI trainer as the forced mode runs without a physics thread.
    ForcedModeApplication app(GAME_MODE_AITRAINER);
    // The application is created after the loop because its mode overrides the word on the line:
    // REALTIME turns into off, yet the frequency 75 is still stored.
    Run({"PHYSICSTHREAD = REALTIME 75"});
    EXPECT_EQ(physics.physicsThreadMode, kPhysicsThreadOff);
    EXPECT_EQ(physics.physicsFrequency, 75);
}

TEST_F(ConfigTool, FullVisibilityTestRaisesThePhysicsLimits) {
    // The three limits move together: 512 to 4096, 0x500000 to 0x900000 and 1 to 10.
    Run({"FULLVISIBILITYTEST = 0"});
    EXPECT_EQ(physics.memorySettings.mechanismTableSize, 512);
    EXPECT_EQ(physics.memorySettings.furtherLimit, 0x500000);
    EXPECT_EQ(physics.memorySettings.furtherCount, 1);
    Run({"FULLVISIBILITYTEST = 1"});
    EXPECT_EQ(physics.memorySettings.mechanismTableSize, 4096);
    EXPECT_EQ(physics.memorySettings.furtherLimit, 0x900000);
    EXPECT_EQ(physics.memorySettings.furtherCount, 10);
}

// The system, game and audio scripts know every command of these groups.
TEST_F(ConfigTool, BuiltInScriptsHaveNoUnknownToolCommands) {
    RunBuiltInScript(config, "SystemPC.ini",
                     {"Router", "Video", "Devices", "System", "3D", "DList", "Movie", "Sound", "Flash", "Screenshot"});
    RunBuiltInScript(config, "GamePC.ini",
                     {"Router", "Video", "System", "3D", "Movie", "DList", "Flash", "AI", "CarStateConfig", "Online",
                      "Weather", "Woosh", "PostFX", "Grass", "Physics", "Devices", "Ocean"});
    const char* const ours[] = {"SETFLASHCOMMONPATH", "SETFLASHROOTPATH", "BOOTMENULIST", "ADDFLASHMOVIE",
                                "SETMAXFLASHMOVIES", "SETTRACESIZE", "SETAUTOSAVEBOOKMARKLENGTH", "CUBEMAPSHOOTING",
                                "HIGHRESSCREENENABLED", "SIZEINCREASE", "SAMPLEMINSPACE", "PIXSAMPLINGWIDTH",
                                "REMOTEDEBUGGER", "PHYSICSDEBUGINFO", "GRASSASTARMAC", "PHYSICSTHREAD",
                                "FULLVISIBILITYTEST", "VEHICLEMAXCOUNT", "CULLINGCONFIG", "SPAWNCONFIG",
                                "SPAWNDISTANCES", "ENABLEBOTS", "ENABLEJAIL"};
    // Both scripts log to the same capture. Other unknown words are tolerated; only the listed
    // ones must not turn up.
    const std::vector<std::string> unknown = UnknownCommands(capture.channel);
    for (const char* word : ours) {
        EXPECT_EQ(std::count(unknown.begin(), unknown.end(), word), 0) << word;
    }
    EXPECT_EQ(physics.physicsThreadMode, kPhysicsThreadNormal);
    EXPECT_GE(flash.descCount, 2);
    EXPECT_STREQ(flash.bootMovieName, "boot");
}

}  // namespace

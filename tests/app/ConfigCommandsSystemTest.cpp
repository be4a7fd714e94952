// The system, video and start-up commands run through the real configuration table: each value lands
// in the component that owns it, texts match exactly, counts and numeric-only rows are honoured, and
// values that would break their reader are refused and logged.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "../support/TestLog.h"
#include "app/GGameApplication.h"
#include "app/GSConfig.h"
#include "app/GSConfigCommands.h"
#include "app/IniFile.h"
#include "app/Startup.h"
#include "challenge/ChallengeRoads.h"
#include "data/GSBootDatas.h"
#include "data/GServiceDatabase.h"
#include "p2p/FreeRideVersion.h"
#include "player/GServicePlayerData.h"
#include "player/PlayerCreationDefaults.h"
#include "qvStore/qvStore.h"
#include "render/GSRender.h"

namespace {

// Many of these commands write to globals and services that outlive the test. There is no SetUp,
// so a test relies on TearDown having put back what the one before it changed; a new command that
// writes elsewhere needs its target added there.
class ConfigSystemCommands : public ::testing::Test {
protected:
    void TearDown() override {
        g_qvNetProtocolVersion = 1;
        g_bootDataFirst = true;
        GetFreeRideVersion() = FreeRideVersion{};
        GetChallengeRoads() = ChallengeRoads{};
        // Takes the one field from a default-constructed object, so the test follows the default
        // if it changes, and leaves the other fields alone.
        GetPlayerCreationDefaults().unlockAllRoads = PlayerCreationDefaults{}.unlockAllRoads;
        GetDatabaseService().challengeNameCount = 160;
        GetDatabaseService().challengeDescriptionCount = 56;
        GetPlayerDataService().SetLanguage("us", false);
    }

    // Runs the lines (CRLF added) as the leading block of a script.
    void Run(GSConfig& target, const std::string& lines) {
        // The table lives for one call only. What carries over between calls is in the target and
        // in the global components.
        GSConfigCommandTable table(target);
        // A fatal check in a helper leaves the helper only, so the calling test goes on and its
        // own checks then run on unchanged values.
        ASSERT_TRUE(table.ready);
        // Only the last line gets its ending here; callers put \r\n between lines themselves.
        const std::string text = lines + "\r\n";
        qvScriptRun(&table, text.data(), static_cast<uint32_t>(text.size()), "");
    }
    void Run(const std::string& lines) { Run(config, lines); }

    GSConfig config;
    ScopedLogCapture capture{*config.library};
};

TEST_F(ConfigSystemCommands, VideoStandardsSetTheirFrameAndLanguage) {
    struct Case {
        const char* standard;
        uint8_t id;
        int16_t offsetY;
        uint8_t refresh;
        const char* language;
    };
    const Case cases[] = {
        {"PAL50", 0, 0, 50, "us"},
        {"PAL60", 1, 0, 60, "us"},
        {"NTSC", 2, -10, 60, "us"},
        {"NTSCJ", 3, -10, 60, "ja"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.standard);
        GSConfig fresh;
        // Width 1 and language fr are values no standard sets, so each check below proves that the
        // command wrote the field.
        fresh.settings.fullScreenWidth = 1;
        snprintf(fresh.settings.language, sizeof fresh.settings.language, "fr");
        Run(fresh, std::string("SETVIDEO = ") + c.standard);
        EXPECT_EQ(fresh.settings.videoStandard, c.id);
        EXPECT_EQ(fresh.settings.screenOffsetX, 0);
        EXPECT_EQ(fresh.settings.screenOffsetY, c.offsetY);
        EXPECT_EQ(fresh.settings.fullScreenWidth, 640);
        EXPECT_EQ(fresh.settings.fullScreenHeight, 480);
        EXPECT_EQ(fresh.settings.refreshRate, c.refresh);
        // The frame period is the inverse of the refresh rate, for example 1 / 50 = 0.02 seconds.
        EXPECT_FLOAT_EQ(fresh.settings.framePeriod, 1.0f / c.refresh);
        EXPECT_STREQ(fresh.settings.language, c.language);
    }
    GSConfig other;
    // Neither text matches, so the settings keep what they started with. Ignoring case would have
    // given standard 2 and 60 Hz.
    Run(other, "SETVIDEO = ntsc\r\nSETVIDEO = SECAM");
    EXPECT_EQ(other.settings.videoStandard, 0);
    EXPECT_EQ(other.settings.refreshRate, 50);
}

// Each line runs on fresh settings; the value read back is compared as an integer.
TEST_F(ConfigSystemCommands, SettingsTakeExactTextsAndNumbers) {
    using Read = int (*)(const GSConfigSettings&);
    struct Case {
        const char* line;
        Read read;
        int expected;
    };
    // Lambdas without captures convert to the plain function pointer Read, so several rows can
    // share one reader.
    const Read wide = [](const GSConfigSettings& s) { return static_cast<int>(s.wideScreen); };
    const Read windowed = [](const GSConfigSettings& s) { return static_cast<int>(s.windowed); };
    const Read antialias = [](const GSConfigSettings& s) { return s.antialias; };
    const Read resolution = [](const GSConfigSettings& s) { return s.fullScreenResolutionMode; };
    const Read width = [](const GSConfigSettings& s) { return static_cast<int>(s.fullScreenWidth); };
    const Read winHeight = [](const GSConfigSettings& s) { return static_cast<int>(s.windowHeight); };
    const Read fixedTime = [](const GSConfigSettings& s) { return static_cast<int>(s.fixedTime); };
    const Read vblWait = [](const GSConfigSettings& s) { return static_cast<int>(s.vblWait); };
    const Read vblCount = [](const GSConfigSettings& s) { return s.vblCount; };
    const Read hdr = [](const GSConfigSettings& s) { return static_cast<int>(s.hdrRendering); };
    const Read movies = [](const GSConfigSettings& s) { return static_cast<int>(s.moviesEnabled); };
    const Read instances = [](const GSConfigSettings& s) { return s.maxRenderInstances; };
    const Read nodes = [](const GSConfigSettings& s) { return s.maxHierarchyNodes; };
    const Read areaRow = [](const GSConfigSettings& s) { return s.startAreaRow; };
    const Read mapCol = [](const GSConfigSettings& s) { return s.startHeightMapColumn; };
    // An unmatched text has no common effect, so rows that set a value first show which rule
    // holds: Auto and real_time keep the earlier choice, while True for SETSYNCTOVBL switches it
    // off. Numbers are cut to the width of their field: 70000 becomes 70000 - 65536 = 4464, and
    // 0x102 becomes 2. The antialias setting stores a level and not the sample count, so 2 gives 1
    // and 4 gives 2.
    const Case cases[] = {
        {"SETSCREENRATIO = RATIO_16_9", wide, 1},
        {"SETSCREENRATIO = ratio_16_9", wide, 0},
        {"SETSCREENRATIO = RATIO_16_9\r\nSETSCREENRATIO = RATIO_4_3", wide, 0},
        {"SETWINDOWED = FALSE", windowed, 0},
        {"SETWINDOWED = false", windowed, 1},  // only FALSE keeps full screen
        {"SETWINDOWED = TRUE", windowed, 1},
        {"SETANTIALIAS = 4", antialias, 2},
        {"SETANTIALIAS = 2", antialias, 1},
        {"SETANTIALIAS = 4.0", antialias, 0},  // its text is 4.000
        {"SETANTIALIAS = 8", antialias, 0},
        {"SETFULLSCREENRESOLUTION = DESKTOP", resolution, 1},
        {"SETFULLSCREENRESOLUTION = MANUAL", resolution, 2},
        {"SETFULLSCREENRESOLUTION = MANUAL\r\nSETFULLSCREENRESOLUTION = Auto", resolution, 2},
        {"SETFULLSCREENRESOLUTION = MANUAL\r\nSETFULLSCREENRESOLUTION = AUTO", resolution, 0},
        {"SETWIDTH = 1024", width, 1024},
        {"SETWIDTH = \"1024\"", width, 640},  // numbers only
        {"SETWIDTH = 70000", width, 70000 & 0xFFFF},
        {"SETWINHEIGHT = 600", winHeight, 600},
        {"SETTIMER = FIXED_TIME", fixedTime, 1},
        {"SETTIMER = FIXED_TIME\r\nSETTIMER = real_time", fixedTime, 1},
        {"SETTIMER = FIXED_TIME\r\nSETTIMER = REAL_TIME", fixedTime, 0},
        {"SETSYNCTOVBL = TRUE", vblWait, 1},
        {"SETSYNCTOVBL = TRUE\r\nSETSYNCTOVBL = True", vblWait, 0},
        {"SETNBVBL = 0x102", vblCount, 2},  // the low byte
        {"SETNBVBL = 3", vblCount, 3},
        {"SETHDRI = 1", hdr, 1},
        {"SETHDRI = 1\r\nSETHDRI = 0", hdr, 0},
        {"SETMOVIE = OFF", movies, 0},
        {"SETMOVIE = on", movies, 0},
        {"SETMOVIE = OFF\r\nSETMOVIE = ON", movies, 1},
        {"SETNBMAXINSTANCE = 2000", instances, 2000},
        {"SETNBMAXHIERNODE = 300", nodes, 300},
        {"SETSTARTAREAROW = -3", areaRow, -3},
        {"SETSTARTAREAROW = \"5\"", areaRow, 0},
        {"SETSTARTHEIGHTMAPCOL = 12", mapCol, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // New settings for each row, so a row that expects a default is not misled by the row
        // before it.
        GSConfig fresh;
        Run(fresh, c.line);
        EXPECT_EQ(c.read(fresh.settings), c.expected);
    }
}

TEST_F(ConfigSystemCommands, PathsAndLevelNameAreCopiedAndCut) {
    Run("SETRESPATH = \"Data/\"\r\nSETDVDPATH = D:/Data/\r\nADDLEVEL = Level_2");
    EXPECT_STREQ(config.settings.resourcePath, "Data/");
    EXPECT_STREQ(config.settings.dvdPath, "D:/Data/");
    // With both paths set, the data root is the resource path and not the DVD path.
    EXPECT_STREQ(config.GetDataRoot(), "Data/");
    EXPECT_STREQ(config.settings.levelName, "Level_2");

    struct Case {
        const char* line;
        const char* level;
    };
    // Trimming drops two characters in front and one at the end, so xxLevel_3y becomes Level_3,
    // and names of three characters or fewer become empty. The quoted "07" stays text and begins
    // with 0, so it triggers the trim; the bare 07 is a number printed as 7, which does not, and
    // the second argument itself becomes the name.
    const Case cases[] = {
        {"ADDLEVEL xxLevel_3y 0", "Level_3"},  // a second argument beginning with 0: the first, trimmed
        {"ADDLEVEL xxLevel_4y \"07\"", "Level_4"},
        {"ADDLEVEL xxLevel_5y 07", "7"},  // a number's text is printed back without the leading 0
        {"ADDLEVEL xxL 0", ""},
        {"ADDLEVEL x 0", ""},
        {"ADDLEVEL = ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"},  // 31 characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The rows share one config, so the empty results also show that the earlier name is
        // cleared and not kept.
        Run(c.line);
        EXPECT_STREQ(config.settings.levelName, c.level);
    }
}

TEST_F(ConfigSystemCommands, ValuesOfOtherComponentsLandInThem) {
    // The protocol id is the CRC-32 of the text folded to 16 bits: 0xCBF43926 gives 0x3926 ^ 0xCBF4.
    Run("SETPROTOCOLVERSION = 123456789\r\nSETFREERIDEVERSION = FR_1.02");
    // The argument looks like a number but is hashed as its nine digits, the usual check input for
    // CRC-32. The exclusive or of the two halves gives 0xF2D2.
    EXPECT_EQ(g_qvNetProtocolVersion, 0xF2D2);
    EXPECT_STREQ(GetFreeRideVersion().text, "FR_1.02");
    // Either with another argument count changes nothing.
    Run("SETPROTOCOLVERSION = abc def\r\nSETFREERIDEVERSION FR_2\r\nSETPROTOCOLVERSION abc");
    // The equals sign counts as an argument, so the commands expect two: "= abc def" has three and
    // "FR_2" alone has one.
    EXPECT_EQ(g_qvNetProtocolVersion, 0xF2D2);
    EXPECT_STREQ(GetFreeRideVersion().text, "FR_1.02");

    Run("SEARCHINBOOTFIRST = FALSE extra");  // three arguments
    // The flag must be true on entry, as TearDown leaves it; only then does this show that the
    // extra argument cancelled the line.
    EXPECT_TRUE(g_bootDataFirst);
    Run("SEARCHINBOOTFIRST = false");
    EXPECT_TRUE(g_bootDataFirst);
    Run("SEARCHINBOOTFIRST = FALSE");
    EXPECT_FALSE(g_bootDataFirst);
    Run("SEARCHINBOOTFIRST = TRUE");
    EXPECT_TRUE(g_bootDataFirst);

    GServiceDatabase& database = GetDatabaseService();
    // The last line lacks the equals sign and so has one argument only, which leaves the 200 in
    // place.
    Run("NBOFCHALLENGENAMES = 200\r\nNBOFCHALLENGEDESC = 70\r\nNBOFCHALLENGENAMES 5");
    EXPECT_EQ(database.challengeNameCount, 200);
    EXPECT_EQ(database.challengeDescriptionCount, 70);
    Run("NBOFCHALLENGEDESC = -1");
    // The refused count leaves the earlier 70 standing.
    EXPECT_EQ(database.challengeDescriptionCount, 70);
    EXPECT_TRUE(capture.channel.Contains("NBOFCHALLENGEDESC: a count of -1 is refused"));

    // Set to true first, so the false below can come only from the command.
    GetPlayerCreationDefaults().unlockAllRoads = true;
    Run("UNLOCKALLROADS\r\nDELOCKCHALLENGESROADS");
    EXPECT_FALSE(GetPlayerCreationDefaults().unlockAllRoads);
    EXPECT_FALSE(GetChallengeRoads().unlockOnChallenge);

    // The language is argument 1: written with an equals sign the code is that sign.
    Run("SETDEFAULTLANGUAGE german");
    // The language code holds two characters, so german is cut to ge.
    EXPECT_STREQ(GetPlayerDataService().options.language, "ge");
    EXPECT_TRUE(GetPlayerDataService().languageChanged);
    Run("SETDEFAULTLANGUAGE = it");
    EXPECT_STREQ(GetPlayerDataService().options.language, "=");
}

TEST_F(ConfigSystemCommands, ApplicationSwitchesAndRefusedValues) {
    // Runs before the application below exists, so the commands must cope with having no object to
    // write to.
    Run("SETCURGAMEMODE = 19\r\nSETPROFILE = TRUE");  // without an application nothing is written
    GGameApplication app{GApplicationDesc{}};
    Run("SETCURGAMEMODE = 0\r\nSETCURGAMEMODE = -4");
    // The mode and profile lines that ran before the application existed were not kept for it, and
    // neither 0 nor a negative mode forces one.
    EXPECT_FALSE(app.forcedMode);
    EXPECT_FALSE(app.profileFlag);
    Run("SETCURGAMEMODE = 19\r\nSETPROFILE = TRUE\r\nSETMEMCHECK = TRUE\r\nSETMEMCHECKSIZE = 20");
    EXPECT_TRUE(app.forcedMode);
    EXPECT_EQ(app.forcedModeId, 19);
    EXPECT_TRUE(app.profileFlag);
    EXPECT_TRUE(app.guardsOn);
    // The size is written in KiB and kept in bytes: 20 * 1024 = 20480.
    EXPECT_EQ(app.guardSize, 20u * 1024u);

    // Two kinds of bad input meet here. Out-of-range numbers are refused and logged, so mode 19
    // and the 20 KiB stay, whereas a switch text other than the exact TRUE is taken as off and
    // clears the flag. Mode ids run from 0 to 30, so 31 is the first one past the end.
    Run("SETCURGAMEMODE = 31\r\nSETMEMCHECKSIZE = -1\r\nSETPROFILE = True\r\nSETMEMCHECK = true");
    EXPECT_EQ(app.forcedModeId, 19);
    EXPECT_EQ(app.guardSize, 20u * 1024u);
    EXPECT_FALSE(app.profileFlag);
    EXPECT_FALSE(app.guardsOn);
    EXPECT_TRUE(capture.channel.Contains("SETCURGAMEMODE: mode 31 is refused, kGameModeCount=31"));
    EXPECT_TRUE(capture.channel.Contains("SETMEMCHECKSIZE: -1 KiB is refused"));

    // Once a service holds guard buffers their size is what the guard test reads.
    GService guarded;
    // One byte is enough, because the test needs only a guardBefore pointer that is not null.
    uint8_t before[1] = {};
    guarded.guardBefore = before;
    app.services[0] = &guarded;
    app.serviceCount = 1;
    // A new size would no longer match buffers that were made with the old one. Repeating 20
    // changes nothing, and 40 is refused with the existing size in the log.
    Run("SETMEMCHECKSIZE = 20\r\nSETMEMCHECKSIZE = 40");
    EXPECT_EQ(app.guardSize, 20u * 1024u);
    EXPECT_TRUE(capture.channel.Contains("SETMEMCHECKSIZE: guard buffers of 20480 bytes exist already"));
    // The guard buffer and the service are destroyed before app, being declared after it, so they
    // are unhooked here to leave app no pointer to dead objects.
    guarded.guardBefore = nullptr;
    app.services[0] = nullptr;
    app.serviceCount = 0;
}

TEST_F(ConfigSystemCommands, TheRenderServiceTakesTheDisplayChoices) {
    struct Case {
        int32_t mode;
        uint8_t wideScreen;
        int32_t width;
        int32_t height;
    };
    // TearDown does not restore the desktop size, so the test does it at the end. The loop
    // therefore uses only non-fatal checks, as a fatal one would skip that step.
    const int32_t savedDesktop[2] = {g_desktopWidth, g_desktopHeight};
    g_desktopWidth = 1920;
    g_desktopHeight = 1080;
    // In 4:3 the height is kept and the width becomes height * 4 / 3: 1080 gives 1440 and 720
    // gives 960. 800 by 600 is 4:3 already and passes unchanged.
    const Case cases[] = {
        {0, 1, 800, 600},    // the renderer's best mode stays
        {1, 1, 1920, 1080},  // the desktop
        {2, 1, 1280, 720},   // the configured size
        // The 4:3 screen ratio: the largest 4:3 size within the chosen one, never a stretch.
        {0, 0, 800, 600},
        {1, 0, 1440, 1080},
        {2, 0, 960, 720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << (c.wideScreen ? " 16:9" : " 4:3"));
        GSConfigSettings settings;
        settings.wideScreen = c.wideScreen;
        settings.fullScreenResolutionMode = c.mode;
        settings.fullScreenWidth = 1280;
        settings.fullScreenHeight = 720;
        // The full-screen size is worked out even when the game starts in a window, and the window
        // size is passed on as configured.
        settings.windowed = true;
        settings.windowWidth = 1024;
        settings.windowHeight = 768;
        settings.vblWait = true;
        settings.antialias = 2;
        settings.hdrRendering = true;
        settings.maxRenderInstances = 100;
        settings.maxHierarchyNodes = 200;
        GSRenderVideoSettings video;
        // Stands for the size the renderer has already picked. Mode 0 must leave it alone, so it
        // differs from both the desktop and the configured size.
        video.fullScreenWidth = 800;
        video.fullScreenHeight = 600;
        PushVideoSettings(settings, video);
        EXPECT_EQ(video.fullScreenWidth, c.width);
        EXPECT_EQ(video.fullScreenHeight, c.height);
        EXPECT_TRUE(video.windowed);
        EXPECT_EQ(video.windowWidth, 1024);
        EXPECT_EQ(video.windowHeight, 768);
        EXPECT_TRUE(video.vblWait);
        EXPECT_EQ(video.antialias, 2);
        EXPECT_TRUE(video.hdrRendering);
        EXPECT_EQ(video.maxRenderInstances, 100);
        EXPECT_EQ(video.maxHierarchyNodes, 200);
    }
    g_desktopWidth = savedDesktop[0];
    g_desktopHeight = savedDesktop[1];
}

// Every section of every built-in script runs: none of the system and device commands is unknown.
TEST_F(ConfigSystemCommands, BuiltInScriptsKnowEverySystemAndDeviceCommand) {
    // These names must be in the command table. The scripts also contain commands outside this
    // list, and those are not judged here.
    const std::set<std::string> ours = {
        "SETVERSION", "SETPROTOCOLVERSION", "SETFREERIDEVERSION", "SETVIDEO", "SETSCREENRATIO", "SETWINDOWED",
        "SETANTIALIAS", "SETWIDTH", "SETHEIGHT", "SETWINWIDTH", "SETWINHEIGHT", "SETFULLSCREENRESOLUTION",
        "SETHDSYNCTOVBL", "SETHDNBVBL", "SETHDWIDTH", "SETHDHEIGHT", "SETHDANTIALIAS", "SETDEFAULTLANGUAGE",
        "NBOFCHALLENGENAMES", "NBOFCHALLENGEDESC", "UNLOCKALLROADS", "DELOCKCHALLENGESROADS", "SETRESPATH",
        "SETDVDPATH", "SEARCHINBOOTFIRST", "ADDLEVEL", "BOOTMENU", "SETSTARTAREAROW", "SETSTARTAREACOL",
        "SETSTARTHEIGHTMAPROW", "SETSTARTHEIGHTMAPCOL", "SETCURGAMEMODE", "SETTIMER", "SETSYNCTOVBL", "SETNBVBL",
        "SETPROFILE", "SETNBMAXINSTANCE", "SETNBMAXHIERNODE", "SETHDRI", "SETMOVIE", "SETMEMCHECK",
        "SETMEMCHECKSIZE", "NBMAXKEYBOARDS", "NBMAXMICE", "NBMAXJOYSTICKS", "NBMAXACTIONSPERPLAYER",
        "NMAXCHANNELPERACTIONS", "NBMAXPLAYERS", "ADDACTION", "ADDACTIONAND", "SETINVERTMOUSE",
        "ACTIONSEXCLUSIONS", "FFB_FACTOR", "FFB_SLIPANGLE", "FFB_SPEEDFACTOR", "FFB_LOADFROMACCEL",
        "FFB_LOADFACTOR", "STEERINGDEADZONE", "ACCELDEADZONE", "BRAKEDEADZONE", "INVERTACCEL", "INVERTBRAKE",
        "CAMERADEADZONE", "PEDALSSEPARATED", "STEERINGLINEARITY", "STEERINGTURN",
    };
    // One table and one config serve all three scripts, so the settings of each script build on
    // those before it.
    GSConfigCommandTable table(config);
    ASSERT_TRUE(table.ready);
    for (const std::string& name : ours) {
        EXPECT_NE(table.Find(name.c_str()), nullptr) << name;
    }
    int known = 0;
    for (const char* script : {"SystemPC.ini", "GamePC.ini", "DevicesPC.ini"}) {
        IniText text;
        ASSERT_TRUE(IniFile::Load(script, &text, *config.library)) << script;
        const std::string plain(text.data, text.length);
        // Looks for a bracket at the start of a line, so a section on the very first line of a
        // script would not be found.
        for (size_t open = plain.find("\n["); open != std::string::npos; open = plain.find("\n[", open + 1)) {
            // Skips the line break and the bracket. For "\n[Video]" found at 0 the closing bracket
            // is at 7, so 7 - 0 - 2 = 5 characters are taken.
            const std::string section = plain.substr(open + 2, plain.find(']', open) - open - 2);
            qvScriptRun(&table, text.data, text.length, section.c_str());
        }
        for (const std::string& name : ours) {
            // Counts a name once per script, and only where it starts a line and a space follows.
            // A command used in two scripts counts twice, and one without arguments may not count
            // at all.
            known += plain.find("\n" + name + " ") != std::string::npos ? 1 : 0;
        }
        // The text must stay loaded while its sections run; plain is a copy of its own and does
        // not depend on it.
        IniFile::Release(text);
    }
    // Guards against an empty pass: with scripts that loaded but held none of these commands, the
    // check for unknown words would succeed without testing anything.
    EXPECT_GT(known, 30);  // the scripts do use these commands
    for (const TestLogChannel::Line& line : capture.channel.lines) {
        const std::string prefix = "Command unknown >>";
        // A search from position 0 that must match at 0 is a test for how the line begins.
        if (line.text.rfind(prefix, 0) == 0) {
            // The word ends at a blank, tab, carriage return or opening angle bracket. If none
            // follows, the length is very large and substr stops at the end of the line.
            const std::string word = line.text.substr(prefix.size(), line.text.find_first_of(" \t\r<", prefix.size()) -
                                                                         prefix.size());
            EXPECT_EQ(ours.count(word), 0u) << word;
        }
    }
    // Releases the player controls of this config once the device script has run and the table is
    // no longer used.
    config.FreePlayerControls();
}

}  // namespace

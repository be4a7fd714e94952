// System, video and start-up commands: display and timing settings of the configuration, the data
// paths, where the world starts, and a few values of other components (network protocol and free-ride
// versions, challenge counts, player defaults, the application's start-up and debug switches).

#include <cstdio>
#include <cstring>

#include "app/GSConfig.h"
#include "app/GSConfigCommands.h"
#include "app/Startup.h"
#include "challenge/ChallengeRoads.h"
#include "data/GSBootDatas.h"
#include "data/GServiceDatabase.h"
#include "frame/GApplication.h"
#include "frame/GameModeNames.h"
#include "p2p/FreeRideVersion.h"
#include "player/GServicePlayerData.h"
#include "player/PlayerCreationDefaults.h"
#include "qvStore/qvStore.h"
#include "qvStore/qvStoreCRC.h"
#include "qvSys/qvSysLog.h"
#include "render/GSRender.h"

namespace {

constexpr uint16_t kVideoWidth = 640;   // the full-screen size every video standard starts with
constexpr uint16_t kVideoHeight = 480;
// The upper limit below times this unit is 2^30, so a permitted size in bytes fits 32 bits.
constexpr int32_t kGuardSizeUnit = 1024;               // "SETMEMCHECKSIZE" counts KiB
constexpr int32_t kMaxGuardKiB = 1024 * 1024;          // a guard of 1 GiB per side is already absurd
constexpr size_t kLevelNameTrim = 3;                   // "ADDLEVEL" drops two leading and one trailing character

// The downcast holds only if the table that runs these commands really is a GSConfigCommandTable,
// although RegisterSystemCommands accepts the base type.
GSConfig& ConfigOf(void* object) { return *static_cast<GSConfigCommandTable&>(GConfigCommandTable::Of(object)).config; }
GSConfigSettings& SettingsOf(void* object) { return ConfigOf(object).settings; }
// The comparison is exact and case-sensitive: "true" does not match "TRUE".
bool TextIs(const qvScriptArg& arg, const char* literal) { return strcmp(arg.text, literal) == 0; }

// Gives a command name a handler that ignores its arguments and changes nothing, so scripts can
// keep such lines.
void NoEffect(void*, qvScriptArgs&) {}

void SetProtocolVersion(void*, qvScriptArgs& args) {
    if (args.Count() == 2) {
        // The version is a 16-bit checksum of the text, not a number read from it. The same text
        // gives the same version, and any edit to it, even in spacing or case, is meant to give
        // another.
        g_qvNetProtocolVersion = qvStoreCRC16Str(args[2].text);
    }
}

void SetFreeRideVersion(void*, qvScriptArgs& args) {
    // Only a line with exactly two arguments changes the text; with any other count the earlier
    // version stays.
    if (args.Count() == 2) {
        GConfigCopyText(GetFreeRideVersion().text, args[2].text);
    }
}

// One row holds everything that follows from the name of a standard, so SetVideo needs no branch
// of its own for each one.
struct VideoStandard {
    const char* name;
    uint8_t standard;
    int16_t offsetY;
    uint8_t refreshRate;
    const char* language;
};

constexpr VideoStandard kVideoStandards[] = {
    {"PAL50", 0, 0, 50, "us"},
    {"PAL60", 1, 0, 60, "us"},
    {"NTSC", 2, -10, 60, "us"},
    {"NTSCJ", 3, -10, 60, "ja"},
};

// Sets the display values as a group and overwrites the full-screen size and the language. A
// SETWIDTH or SETHEIGHT line therefore has to come after SETVIDEO to have an effect. An unknown
// name matches no row and leaves all settings as they were.
void SetVideo(void* object, qvScriptArgs& args) {
    GSConfigSettings& settings = SettingsOf(object);
    for (const VideoStandard& video : kVideoStandards) {
        if (!TextIs(args[2], video.name)) {
            continue;
        }
        settings.videoStandard = video.standard;
        settings.screenOffsetX = 0;
        settings.screenOffsetY = video.offsetY;
        settings.fullScreenWidth = kVideoWidth;
        settings.fullScreenHeight = kVideoHeight;
        settings.refreshRate = video.refreshRate;
        // The period is in seconds: 50 Hz gives 0.02 and 60 Hz about 0.0167.
        settings.framePeriod = 1.0f / static_cast<float>(video.refreshRate);
        GConfigCopyText(settings.language, video.language);
        return;
    }
}

// The flag decides in PushVideoSettings whether the full-screen size is cut down to 4:3. Any other
// word keeps the earlier choice.
void SetScreenRatio(void* object, qvScriptArgs& args) {
    if (TextIs(args[2], "RATIO_16_9")) {
        SettingsOf(object).wideScreen = 1;
    } else if (TextIs(args[2], "RATIO_4_3")) {
        SettingsOf(object).wideScreen = 0;
    }
}

// Any text except exactly "FALSE" selects the window, an empty one included.
void SetWindowed(void* object, qvScriptArgs& args) { SettingsOf(object).windowed = !TextIs(args[2], "FALSE"); }

void SetAntialias(void* object, qvScriptArgs& args) {
    // The setting is a level, not a sample count: "4" gives 2, "2" gives 1 and everything else
    // gives 0. PushVideoSettings passes the level on unchanged.
    SettingsOf(object).antialias = TextIs(args[2], "4") ? 2 : (TextIs(args[2], "2") ? 1 : 0);
}

// The sizes take only a value written as a number.
void SetSize(uint16_t& target, const qvScriptArg& arg) {
    // A word in place of a number keeps the earlier size. The target has 16 bits, so meaningful
    // values lie between 0 and 65535.
    if (arg.numeric) {
        target = static_cast<uint16_t>(arg.intValue);
    }
}
void SetWidth(void* object, qvScriptArgs& args) { SetSize(SettingsOf(object).fullScreenWidth, args[2]); }
void SetHeight(void* object, qvScriptArgs& args) { SetSize(SettingsOf(object).fullScreenHeight, args[2]); }
void SetWinWidth(void* object, qvScriptArgs& args) { SetSize(SettingsOf(object).windowWidth, args[2]); }
void SetWinHeight(void* object, qvScriptArgs& args) { SetSize(SettingsOf(object).windowHeight, args[2]); }

void SetFullScreenResolution(void* object, qvScriptArgs& args) {
    // The position in this list is the stored mode: AUTO 0, DESKTOP 1, MANUAL 2. PushVideoSettings
    // compares with 1 and 2, so reordering the names would change what scripts select. An unknown
    // word leaves the mode alone.
    const char* const modes[] = {"AUTO", "DESKTOP", "MANUAL"};
    for (int32_t mode = 0; mode < static_cast<int32_t>(sizeof modes / sizeof modes[0]); ++mode) {
        if (TextIs(args[2], modes[mode])) {
            SettingsOf(object).fullScreenResolutionMode = mode;
        }
    }
}

// Reads argument 1, unlike most commands here. The language goes to the player data service; the
// language in the configuration, which SetVideo writes, is not touched.
void SetDefaultLanguage(void*, qvScriptArgs& args) {
    if (args.Count() >= 1) {
        GetPlayerDataService().SetLanguage(args[1].text, true);
    }
}

// The challenge screens index their texts with these counts: a negative one is refused.
void SetChallengeCount(GSConfig& config, int32_t& target, const qvScriptArgs& args, const char* command) {
    // Without a second argument there is no count to take, so the old one stays and nothing is
    // reported.
    if (args.Count() < 2) {
        return;
    }
    // Zero is accepted. The command name is passed in so that the message tells which of the two
    // commands was refused.
    QV_GUARD_VOID(*config.library, args[2].intValue >= 0, "%s: a count of %d is refused", command,
                  args[2].intValue);
    target = args[2].intValue;
}
void SetChallengeNameCount(void* object, qvScriptArgs& args) {
    SetChallengeCount(ConfigOf(object), GetDatabaseService().challengeNameCount, args, "NBOFCHALLENGENAMES");
}
void SetChallengeDescCount(void* object, qvScriptArgs& args) {
    SetChallengeCount(ConfigOf(object), GetDatabaseService().challengeDescriptionCount, args, "NBOFCHALLENGEDESC");
}

void UnlockAllRoads(void*, qvScriptArgs&) { GetPlayerCreationDefaults().unlockAllRoads = false; }
void DelockChallengesRoads(void*, qvScriptArgs&) { GetChallengeRoads().unlockOnChallenge = false; }

void SetResPath(void* object, qvScriptArgs& args) { GConfigCopyText(SettingsOf(object).resourcePath, args[2].text); }
void SetDvdPath(void* object, qvScriptArgs& args) { GConfigCopyText(SettingsOf(object).dvdPath, args[2].text); }

// The flag changes only on a line of exactly two arguments with the exact word TRUE or FALSE;
// otherwise it keeps its value.
void SearchInBootFirst(void*, qvScriptArgs& args) {
    if (args.Count() != 2) {
        return;
    }
    if (TextIs(args[2], "TRUE")) {
        g_bootDataFirst = true;
    } else if (TextIs(args[2], "FALSE")) {
        g_bootDataFirst = false;
    }
}

// A second argument beginning with 0 says the name is the first one inside its two-character prefix
// and one-character suffix.
void AddLevel(void* object, qvScriptArgs& args) {
    GSConfigSettings& settings = SettingsOf(object);
    // Only the first character is looked at, so "0" and "07" both choose the name inside argument
    // 1. With any other text, argument 2 is itself the level name.
    if (args[2].text[0] != '0') {
        GConfigCopyText(settings.levelName, args[2].text);
        return;
    }
    const char* name = args[1].text;
    const size_t length = strlen(name);
    // With "L_CITY1" the length is 7, so 4 characters are kept from the third on, giving "CITY".
    // Names of three characters or fewer give an empty level name; the test here stops the
    // unsigned subtraction from wrapping.
    const int kept = length > kLevelNameTrim ? static_cast<int>(length - kLevelNameTrim) : 0;
    // The precision cuts off the trailing character. The length test keeps the start pointer
    // within the text when the name has fewer than two characters.
    snprintf(settings.levelName, sizeof settings.levelName, "%.*s", kept, length >= 2 ? name + 2 : "");
}

// Shared by the four start position commands. Unlike SetSize it keeps the full integer, so
// negative values pass through unchanged.
void SetStart(int32_t& target, const qvScriptArg& arg) {
    if (arg.numeric) {
        target = arg.intValue;
    }
}
void SetStartAreaRow(void* object, qvScriptArgs& args) { SetStart(SettingsOf(object).startAreaRow, args[2]); }
void SetStartAreaCol(void* object, qvScriptArgs& args) { SetStart(SettingsOf(object).startAreaColumn, args[2]); }
void SetStartHeightMapRow(void* object, qvScriptArgs& args) {
    SetStart(SettingsOf(object).startHeightMapRow, args[2]);
}
void SetStartHeightMapCol(void* object, qvScriptArgs& args) {
    SetStart(SettingsOf(object).startHeightMapColumn, args[2]);
}

// The forced mode must name a game mode: the login continues to it and the start may skip to it.
void SetCurGameMode(void* object, qvScriptArgs& args) {
    const int32_t id = args[2].intValue;
    GApplication* app = GetApplication();
    // Zero and negative ids are ignored without a message, so such a line does not cancel a mode
    // forced earlier. The same applies while there is no application object.
    if (id <= 0 || !app) {
        return;
    }
    // The upper bound is exclusive: the highest id accepted is kGameModeCount - 1.
    QV_GUARD_VOID(*ConfigOf(object).library, id < kGameModeCount,
                  "SETCURGAMEMODE: mode %d is refused, kGameModeCount=%d", id, kGameModeCount);
    // The flag and the id are set together, after both tests, so a refused line leaves the earlier
    // pair intact. The PHYSICSTHREAD command also looks at the id, so this line must run before
    // that one to influence it.
    app->forcedMode = true;
    app->forcedModeId = id;
}

// Selects between the real clock and a fixed time step; an unknown word keeps the current choice.
void SetTimer(void* object, qvScriptArgs& args) {
    if (TextIs(args[2], "REAL_TIME")) {
        SettingsOf(object).fixedTime = false;
    } else if (TextIs(args[2], "FIXED_TIME")) {
        SettingsOf(object).fixedTime = true;
    }
}

// Only the exact word "TRUE" turns waiting on; every other text turns it off, whereas SetTimer
// leaves its flag alone on an unknown word.
void SetSyncToVbl(void* object, qvScriptArgs& args) { SettingsOf(object).vblWait = TextIs(args[2], "TRUE"); }
// Only the low byte is kept, so 2 stays 2 and 256 becomes 0.
void SetNbVbl(void* object, qvScriptArgs& args) { SettingsOf(object).vblCount = args[2].intValue & 0xFF; }

void SetProfile(void*, qvScriptArgs& args) {
    // The flag lives in the application object, so the command does nothing while there is none.
    if (GApplication* app = GetApplication()) {
        app->profileFlag = TextIs(args[2], "TRUE");
    }
}

void SetNbMaxInstance(void* object, qvScriptArgs& args) { SettingsOf(object).maxRenderInstances = args[2].intValue; }
void SetNbMaxHierNode(void* object, qvScriptArgs& args) { SettingsOf(object).maxHierarchyNodes = args[2].intValue; }
// Takes a number, not a word: 0 turns it off and any other value turns it on.
void SetHdri(void* object, qvScriptArgs& args) { SettingsOf(object).hdrRendering = args[2].intValue != 0; }
void SetMovie(void* object, qvScriptArgs& args) { SettingsOf(object).moviesEnabled = TextIs(args[2], "ON"); }

// Switches the guards only; their size comes from SETMEMCHECKSIZE.
void SetMemCheck(void*, qvScriptArgs& args) {
    if (GApplication* app = GetApplication()) {
        app->guardsOn = TextIs(args[2], "TRUE");
    }
}

// Tells whether any service already owns a guard buffer on either side. Slots in the service table
// may be null and are skipped. SetMemCheckSize relies on this to know whether the size may still
// change.
bool AnyServiceGuarded(const GApplication& app) {
    for (int32_t i = 0; i < app.serviceCount; ++i) {
        if (app.services[i] && (app.services[i]->guardBefore || app.services[i]->guardAfter)) {
            return true;
        }
    }
    return false;
}

// The guard test reads guardSize bytes of every guard buffer: once one exists the size stays.
void SetMemCheckSize(void* object, qvScriptArgs& args) {
    GApplication* app = GetApplication();
    if (!app) {
        return;
    }
    qvLibrary& library = *ConfigOf(object).library;
    const int32_t kib = args[2].intValue;
    // The range is tested while the value is still signed. After the conversion below, a negative
    // count would look like a huge size, and a count above the limit could overflow the
    // multiplication.
    QV_GUARD_VOID(library, kib >= 0 && kib <= kMaxGuardKiB, "SETMEMCHECKSIZE: %d KiB is refused, kMaxGuardKiB=%d",
                  kib, kMaxGuardKiB);
    // Script value 16 gives 16384 bytes.
    const uint32_t size = static_cast<uint32_t>(kib) * kGuardSizeUnit;
    // Repeating the current size is accepted even when buffers exist, since nothing changes. A
    // different size has to be set before the first guard buffer is made; later, the guard test
    // would read a length that does not match the buffers.
    QV_GUARD_VOID(library, size == app->guardSize || !AnyServiceGuarded(*app),
                  "SETMEMCHECKSIZE: guard buffers of %u bytes exist already; %u is refused", app->guardSize, size);
    app->guardSize = size;
}

}  // namespace

// The number in a row counts the arguments from 1, so a handler that reads its value from argument
// 2 is entered with 2. SETDEFAULTLANGUAGE has 1 because it reads argument 1. This differs from the
// replay table, where only the values from argument 2 on are counted.
void RegisterSystemCommands(GConfigCommandTable& table) {
    GAddConfigCommands(table, {
        {"SETVERSION", NoEffect, 0},
        {"SETPROTOCOLVERSION", SetProtocolVersion, 2},
        {"SETFREERIDEVERSION", SetFreeRideVersion, 2},
        {"SETVIDEO", SetVideo, 2},
        {"SETSCREENRATIO", SetScreenRatio, 2},
        {"SETWINDOWED", SetWindowed, 2},
        {"SETANTIALIAS", SetAntialias, 2},
        {"SETWIDTH", SetWidth, 2},
        {"SETHEIGHT", SetHeight, 2},
        {"SETWINWIDTH", SetWinWidth, 2},
        {"SETWINHEIGHT", SetWinHeight, 2},
        {"SETFULLSCREENRESOLUTION", SetFullScreenResolution, 2},
        {"SETHDSYNCTOVBL", NoEffect, 2},
        {"SETHDNBVBL", NoEffect, 2},
        {"SETHDWIDTH", NoEffect, 2},
        {"SETHDHEIGHT", NoEffect, 2},
        {"SETHDANTIALIAS", NoEffect, 2},
        {"SETDEFAULTLANGUAGE", SetDefaultLanguage, 1},
        {"NBOFCHALLENGENAMES", SetChallengeNameCount, 2},
        {"NBOFCHALLENGEDESC", SetChallengeDescCount, 2},
        {"UNLOCKALLROADS", UnlockAllRoads, 0},
        {"DELOCKCHALLENGESROADS", DelockChallengesRoads, 0},
        {"SETRESPATH", SetResPath, 2},
        {"SETDVDPATH", SetDvdPath, 2},
        {"SEARCHINBOOTFIRST", SearchInBootFirst, 2},
        {"ADDLEVEL", AddLevel, 2},
        {"BOOTMENU", NoEffect, 0},
        {"SETSTARTAREAROW", SetStartAreaRow, 2},
        {"SETSTARTAREACOL", SetStartAreaCol, 2},
        {"SETSTARTHEIGHTMAPROW", SetStartHeightMapRow, 2},
        {"SETSTARTHEIGHTMAPCOL", SetStartHeightMapCol, 2},
        {"SETCURGAMEMODE", SetCurGameMode, 2},
        {"SETTIMER", SetTimer, 2},
        {"SETSYNCTOVBL", SetSyncToVbl, 2},
        {"SETNBVBL", SetNbVbl, 2},
        {"SETPROFILE", SetProfile, 2},
        {"SETNBMAXINSTANCE", SetNbMaxInstance, 2},
        {"SETNBMAXHIERNODE", SetNbMaxHierNode, 2},
        {"SETHDRI", SetHdri, 2},
        {"SETMOVIE", SetMovie, 2},
        {"SETMEMCHECK", SetMemCheck, 2},
        {"SETMEMCHECKSIZE", SetMemCheckSize, 2},
    });
}

// Carries the script's display settings over to the renderer's. The commands above change only the
// configuration, so this has to run after them for their values to arrive. The incoming
// full-screen size in video matters too, as it is kept in some modes.
void PushVideoSettings(const GSConfigSettings& settings, GSRenderVideoSettings& video) {
    video.windowed = settings.windowed;
    video.windowWidth = settings.windowWidth;
    video.windowHeight = settings.windowHeight;
    // The desktop size is used only if both sides are known. Otherwise, and in mode 0, video keeps
    // the full-screen size it came with.
    if (settings.fullScreenResolutionMode == 1 && g_desktopWidth > 0 && g_desktopHeight > 0) {
        video.fullScreenWidth = g_desktopWidth;
        video.fullScreenHeight = g_desktopHeight;
    } else if (settings.fullScreenResolutionMode == 2) {
        // Only the manual mode uses the sizes from SETVIDEO, SETWIDTH and SETHEIGHT.
        video.fullScreenWidth = settings.fullScreenWidth;
        video.fullScreenHeight = settings.fullScreenHeight;
    }
    // A 4:3 picture on a screen of another shape takes the largest 4:3 size within it, shown between bars.
    if (!settings.wideScreen && video.fullScreenWidth > 0 && video.fullScreenHeight > 0) {
        // Both sides are copied first so that the comparisons and results use the size before the
        // cut. The window size is not adjusted.
        const int32_t width = video.fullScreenWidth;
        const int32_t height = video.fullScreenHeight;
        // Cross-multiplying compares the shapes without fractions. For 1920 x 1080, 5760 exceeds
        // 4320, so the width becomes 1440. For 1280 x 1024, 3840 is below 4096, so the height
        // becomes 960. 640 x 480 gives 1920 on both sides and stays. The divisions round down:
        // 1280 x 800 becomes 1066 x 800.
        if (width * 3 > height * 4) {
            video.fullScreenWidth = height * 4 / 3;
        } else if (width * 3 < height * 4) {
            video.fullScreenHeight = width * 3 / 4;
        }
    }
    video.vblWait = settings.vblWait;
    video.antialias = settings.antialias;
    video.hdrRendering = settings.hdrRendering;
    video.maxRenderInstances = settings.maxRenderInstances;
    video.maxHierarchyNodes = settings.maxHierarchyNodes;
}

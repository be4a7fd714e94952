// Flash, tool and debug commands: the Flash service's folders and movie table with the boot menu, the
// head-up display's options, the screenshot tools, the debug replay recorder, and the physics thread
// and debug switches. The Flash commands read from argument 1, the others from argument 2.

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "app/GSConfig.h"
#include "app/GSConfigCommands.h"
#include "app/GSDevice.h"
#include "flash/GServiceFlash.h"
#include "frame/GApplication.h"
#include "frame/GameModeNames.h"
#include "hud/HudSettings.h"
#include "physics/GServicePhysics.h"
#include "qvSys/qvSysTime.h"
#include "render/GSRender.h"
#include "render/ScreenshotTools.h"
#include "vehicle/DrivingGlobals.h"

namespace {

constexpr uint32_t kBootPickMultiplier = 0x7FF8A3ED;  // the boot menu's draw from the clock
constexpr uint32_t kBootPickIncrement = 0x2AA01D31;
constexpr int32_t kFullVisibilityMechanisms = 3584;     // the full-visibility test's raised physics limits
constexpr int32_t kFullVisibilityFurtherLimit = 4194304;
constexpr int32_t kFullVisibilityFurtherCount = 10;

// "TRUE" sets, "FALSE" clears, anything else leaves the flag; only on a line of exactly two arguments.
void SetTrueFalse(const qvScriptArgs& args, bool& flag) {
    // Counting the arguments first means a line with too few or too many changes nothing, even if
    // argument 2 is a valid word.
    if (args.Count() != 2) {
        return;
    }
    if (strcmp(args[2].text, "TRUE") == 0) {
        flag = true;
    } else if (strcmp(args[2].text, "FALSE") == 0) {
        flag = false;
    }
}

// Looser than SetTrueFalse: everything but the exact word "FALSE" counts as on, including "false",
// "0" and an empty text.
bool NotFalse(const qvScriptArg& arg) { return strcmp(arg.text, "FALSE") != 0; }

// The data root is passed along as it stands when the line runs, so the root must be settled
// before this command.
void SetFlashCommonPath(void* object, qvScriptArgs& args) {
    GetFlashService().SetCommonPath(GSConfigCommandTable::Of(object).config->GetDataRoot(), args[1].text);
}

void SetFlashRootPath(void* object, qvScriptArgs& args) {
    // The screen width is read at this moment, so the render service must already have its width
    // when the script reaches this line.
    GetFlashService().SetRootPath(GSConfigCommandTable::Of(object).config->GetDataRoot(), args[1].text,
                                  GetRenderService().screenWidth);
}

// Each name goes into the first empty slot; with the list full it is dropped.
void BootMenuList(void* object, qvScriptArgs& args) {
    GSConfigCommandTable& table = GSConfigCommandTable::Of(object);
    for (int i = 1; i <= args.Count(); ++i) {
        // The break leaves only the search for a slot, so each name is stored once and the next
        // one searches again from the start. Further BOOTMENULIST lines therefore add to the list
        // instead of replacing it. A name given twice takes two slots and is twice as likely to be
        // picked.
        for (auto& slot : table.bootMenu) {
            if (slot[0] == '\0') {
                ConfigCopyText(slot, args[i].text);
                break;
            }
        }
    }
}

// name (or "BOOT" for a pick of the boot menu list), then four numbers.
void AddFlashMovie(void* object, qvScriptArgs& args) {
    // All the numbers are checked before the service is touched: one that isn't numeric drops the
    // whole line, and neither the movie table nor the boot movie name changes.
    int32_t values[kFlashMovieValueCount];
    for (int i = 0; i < kFlashMovieValueCount; ++i) {
        if (!args[i + 2].numeric) {
            return;
        }
        values[i] = args[i + 2].intValue;
    }
    GServiceFlash& flash = GetFlashService();
    const char* name = args[1].text;
    // "BOOT" is a placeholder and never reaches the movie table itself. The BOOTMENULIST lines
    // must come earlier in the script, or the pick falls back to "boot".
    if (strcmp(name, "BOOT") == 0) {
        name = GSConfigCommandTable::Of(object).PickBootMovieName(qvSysTickCount());
        // The picked name is also recorded, since the draw depends on the clock and a second call
        // could give another name.
        ConfigCopyText(flash.bootMovieName, name);
    }
    flash.AddMovie(name, values);
}

void SetMaxFlashMovies(void*, qvScriptArgs& args) {
    // A value that isn't a number leaves the movie limit as it is.
    if (args[1].numeric) {
        GetFlashService().SetMaxMovies(args[1].intValue);
    }
}

void SetTraceSize(void*, qvScriptArgs& args) { GetHudSettings().traceSize = args[2].intValue; }
void SetAutoSaveBookmarkLength(void*, qvScriptArgs& args) { GetHudSettings().autoSaveBookmarkLength = args[2].intValue; }
// The three minimap switches go through SetTrueFalse, so a misspelt word keeps the current
// setting.
void EnableMinimapDensity(void*, qvScriptArgs& args) { SetTrueFalse(args, GetHudSettings().minimapDensity); }
void EnableMinimapIA(void*, qvScriptArgs& args) { SetTrueFalse(args, GetHudSettings().minimapAI); }
void EnableMinimapNetPlayer(void*, qvScriptArgs& args) { SetTrueFalse(args, GetHudSettings().minimapNetPlayer); }

// This switch and the next use NotFalse, so unlike the minimap switches a misspelt word turns them
// on.
void CubeMapShooting(void*, qvScriptArgs& args) { GetScreenshotTools().cubeMapShooting = NotFalse(args[2]); }
void HighResScreenEnabled(void*, qvScriptArgs& args) { GetScreenshotTools().highResEnabled = NotFalse(args[2]); }
void SizeIncrease(void*, qvScriptArgs& args) { GetScreenshotTools().sizeIncrease = args[2].intValue; }
void SampleMinSpace(void*, qvScriptArgs& args) { GetScreenshotTools().sampleMinSpace = args[2].floatValue; }
void PixSamplingWidth(void*, qvScriptArgs& args) { GetScreenshotTools().pixSamplingWidth = args[2].floatValue; }

// Recording and playback share one file name, count and mode in the device service. If a script
// holds both SAVEREPLAY and LOADREPLAY, the later line replaces all three.
void SetReplay(const qvScriptArgs& args, GReplayMode mode) {
    GSDevice& device = GetDeviceService();
    ConfigCopyText(device.replayFileName, args[2].text);
    device.replayCount = args[3].intValue;
    device.replayMode = mode;
}
void SaveReplay(void*, qvScriptArgs& args) { SetReplay(args, GREPLAY_RECORD); }
void LoadReplay(void*, qvScriptArgs& args) { SetReplay(args, GREPLAY_PLAYBACK); }

// This command and the next two take a number: 0 is off, anything else is on.
void RemoteDebugger(void*, qvScriptArgs& args) { GetPhysicsService().remoteDebugger = args[2].intValue != 0; }
void PhysicsDebugInfo(void*, qvScriptArgs& args) { GetPhysicsService().debugInformation = args[2].intValue != 0; }
void GrassAsTarmac(void*, qvScriptArgs& args) { GetDrivingGlobals().grassAsTarmac = args[2].intValue != 0; }

// The AI trainer runs without a physics thread, whatever the script asks.
void PhysicsThread(void*, qvScriptArgs& args) {
    GServicePhysics& physics = GetPhysicsService();
    const GApplication* app = GetApplication();
    const char* word = args[2].text;
    // The words are compared without regard to case. The trainer test stands before REALTIME so
    // that it overrides that word too. It reads the mode id at this moment, so SETCURGAMEMODE has
    // to come first; without an application object the word alone decides.
    if (strcasecmp(word, "OFF") == 0 || (app && app->forcedModeId == GAME_MODE_AITRAINER)) {
        physics.physicsThreadMode = kPhysicsThreadOff;
    } else if (strcasecmp(word, "REALTIME") == 0) {
        physics.physicsThreadMode = kPhysicsThreadRealtime;
    } else {
        // Every word that isn't recognised, not just one particular name, selects the normal mode.
        physics.physicsThreadMode = kPhysicsThreadNormal;
    }
    // The frequency is stored in every mode, even with the thread off.
    physics.physicsFrequency = args[3].intValue;
}

void FullVisibilityTest(void*, qvScriptArgs& args) {
    // Zero leaves the limits alone; it does not undo an earlier line that raised them.
    if (args[2].intValue == 0) {
        return;
    }
    PhysicsMemorySettings& memory = GetPhysicsService().memorySettings;
    // The first two limits are raised by adding to what is already set, while the count is
    // replaced. Each further line with a non-zero value adds the amounts again.
    memory.mechanismTableSize += kFullVisibilityMechanisms;
    memory.furtherLimit += kFullVisibilityFurtherLimit;
    memory.furtherCount = kFullVisibilityFurtherCount;
}

}  // namespace

// The names fill the list's first slots; r = t × 0x7FF8A3ED + 0x2AA01D31 (mod 2^32) picks name r mod n.
const char* GSConfigCommandTable::PickBootMovieName(uint32_t tick) const {
    uint32_t count = 0;
    // Counting stops at the first empty slot, which is correct because BootMenuList fills the
    // slots from the front.
    while (count < kConfigBootMenuCount && bootMenu[count][0] != '\0') {
        ++count;
    }
    // An empty list must return here, or the remainder below would divide by zero.
    if (count == 0) {
        return "boot";
    }
    // Unsigned arithmetic wraps at 2^32 by definition, which gives the modulus. With four names,
    // tick 0 draws 0x2AA01D31 and picks index 1; tick 1 draws 0xAA98C11E and picks index 2.
    const uint32_t draw = tick * kBootPickMultiplier + kBootPickIncrement;
    // The result points into the table's own slot, so it is valid only while the table exists and
    // the slot is unchanged.
    return bootMenu[draw % count];
}

// The number is the highest argument a handler reads, counted from 1: ADDFLASHMOVIE has 5 for a
// name and four numbers, PHYSICSTHREAD has 3 because its word and frequency are arguments 2 and 3.
// BOOTMENULIST uses the size of the list, so one line can fill it.
void RegisterToolCommands(GSConfigCommandTable& table) {
    table.AddCommand("SETFLASHCOMMONPATH", SetFlashCommonPath, 1);
    table.AddCommand("SETFLASHROOTPATH", SetFlashRootPath, 1);
    table.AddCommand("BOOTMENULIST", BootMenuList, kConfigBootMenuCount);
    table.AddCommand("ADDFLASHMOVIE", AddFlashMovie, 5);
    table.AddCommand("SETMAXFLASHMOVIES", SetMaxFlashMovies, 1);
    table.AddCommand("SETTRACESIZE", SetTraceSize, 2);
    table.AddCommand("SETAUTOSAVEBOOKMARKLENGTH", SetAutoSaveBookmarkLength, 2);
    table.AddCommand("ENABLEMINIMAPDENSITY", EnableMinimapDensity, 2);
    table.AddCommand("ENABLEMINIMAPIA", EnableMinimapIA, 2);
    table.AddCommand("ENABLEMINIMAPNETPLAYER", EnableMinimapNetPlayer, 2);
    table.AddCommand("CUBEMAPSHOOTING", CubeMapShooting, 2);
    table.AddCommand("HIGHRESSCREENENABLED", HighResScreenEnabled, 2);
    table.AddCommand("SIZEINCREASE", SizeIncrease, 2);
    table.AddCommand("SAMPLEMINSPACE", SampleMinSpace, 2);
    table.AddCommand("PIXSAMPLINGWIDTH", PixSamplingWidth, 2);
    table.AddCommand("SAVEREPLAY", SaveReplay, 3);
    table.AddCommand("LOADREPLAY", LoadReplay, 3);
    table.AddCommand("REMOTEDEBUGGER", RemoteDebugger, 2);
    table.AddCommand("PHYSICSDEBUGINFO", PhysicsDebugInfo, 2);
    table.AddCommand("GRASSASTARMAC", GrassAsTarmac, 2);
    table.AddCommand("PHYSICSTHREAD", PhysicsThread, 3);
    table.AddCommand("FULLVISIBILITYTEST", FullVisibilityTest, 2);
}

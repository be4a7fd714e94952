// Tool and debug commands: the head-up display's options, the screenshot tools, the debug replay
// recorder, and the driving model's grass switch. Each reads from argument 2.

#include <cstdio>
#include <cstring>

#include "render/ToolConfigCommands.h"

#include "frame/GConfigCommand.h"
#include "frame/HudSettings.h"
#include "player/GSDevice.h"
#include "render/GSRender.h"
#include "render/ScreenshotTools.h"
#include "qvPhysVehicle/DrivingGlobals.h"

namespace {

// "TRUE" sets, "FALSE" clears, anything else leaves the flag; only on a line of exactly two arguments.
void SetTrueFalse(const qvScriptArgs& args, bool& flag) {
    if (args.Count() != 2) {
        return;
    }
    // The match is exact and case-sensitive, so "true" or "1" leaves the flag as it was.
    if (strcmp(args[2].text, "TRUE") == 0) {
        flag = true;
    } else if (strcmp(args[2].text, "FALSE") == 0) {
        flag = false;
    }
}

// Looser than SetTrueFalse: only the exact text "FALSE" gives false, so "0", "false" or a misspelt
// word switches the option on.
bool NotFalse(const qvScriptArg& arg) { return strcmp(arg.text, "FALSE") != 0; }

// The number is stored as parsed, zero and negatives included; no range is applied here.
void SetTraceSize(void*, qvScriptArgs& args) { GetHudSettings().traceSize = args[2].intValue; }
void SetAutoSaveBookmarkLength(void*, qvScriptArgs& args) { GetHudSettings().autoSaveBookmarkLength = args[2].intValue; }
void EnableMinimapDensity(void*, qvScriptArgs& args) { SetTrueFalse(args, GetHudSettings().minimapDensity); }
void EnableMinimapIA(void*, qvScriptArgs& args) { SetTrueFalse(args, GetHudSettings().minimapAI); }
void EnableMinimapNetPlayer(void*, qvScriptArgs& args) { SetTrueFalse(args, GetHudSettings().minimapNetPlayer); }

// Unlike the minimap flags, this switch and the next are written on every call, whatever the word.
void CubeMapShooting(void*, qvScriptArgs& args) { GetScreenshotTools().cubeMapShooting = NotFalse(args[2]); }
void HighResScreenEnabled(void*, qvScriptArgs& args) { GetScreenshotTools().highResEnabled = NotFalse(args[2]); }
// Goes through the setter rather than writing the field, so the limits hold: 0 keeps the current
// factor, 12 becomes 8.
void SizeIncrease(void*, qvScriptArgs& args) { ScreenshotSetSizeIncrease(GetScreenshotTools(), args[2].intValue); }
void SampleMinSpace(void*, qvScriptArgs& args) { GetScreenshotTools().sampleMinSpace = args[2].floatValue; }
// The parsed float widens to double, so the field carries only float precision.
void PixSamplingWidth(void*, qvScriptArgs& args) { GetScreenshotTools().pixSamplingWidth = args[2].floatValue; }

// Recording and playback share these three device fields, so whichever command ran last decides
// file, count and mode together.
void SetReplay(const qvScriptArgs& args, GReplayMode mode) {
    GSDevice& device = GetDeviceService();
    GConfigCopyText(device.replayFileName, args[2].text);
    device.replayCount = args[3].intValue;
    device.replayMode = mode;
}
void SaveReplay(void*, qvScriptArgs& args) { SetReplay(args, GREPLAY_RECORD); }
void LoadReplay(void*, qvScriptArgs& args) { SetReplay(args, GREPLAY_PLAYBACK); }

void GrassAsTarmac(void*, qvScriptArgs& args) { GetDrivingGlobals().grassAsTarmac = args[2].intValue != 0; }

}  // namespace

// The number in each row equals the highest argument index its handler reads: 3 for the replay
// commands, which also take a count, and 2 for the others. Change it together with the handler.
void RegisterToolCommands(GConfigCommandTable& table) {
    GAddConfigCommands(table, {
        {"SETTRACESIZE", SetTraceSize, 2},
        {"SETAUTOSAVEBOOKMARKLENGTH", SetAutoSaveBookmarkLength, 2},
        {"ENABLEMINIMAPDENSITY", EnableMinimapDensity, 2},
        {"ENABLEMINIMAPIA", EnableMinimapIA, 2},
        {"ENABLEMINIMAPNETPLAYER", EnableMinimapNetPlayer, 2},
        {"CUBEMAPSHOOTING", CubeMapShooting, 2},
        {"HIGHRESSCREENENABLED", HighResScreenEnabled, 2},
        {"SIZEINCREASE", SizeIncrease, 2},
        {"SAMPLEMINSPACE", SampleMinSpace, 2},
        {"PIXSAMPLINGWIDTH", PixSamplingWidth, 2},
        {"SAVEREPLAY", SaveReplay, 3},
        {"LOADREPLAY", LoadReplay, 3},
        {"GRASSASTARMAC", GrassAsTarmac, 2},
    });
}

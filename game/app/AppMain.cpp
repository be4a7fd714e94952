#include "app/AppMain.h"

#include "app/CCommandLine.h"
#include "app/GGameApplication.h"
#include "app/Startup.h"
#include "data/GContentChangeHook.h"
#include "frame/GSSys.h"
#include "qvConsole/qvConsole.h"
#include "qvStore/qvStore.h"
#include "qvSys/qvSys.h"
#include "qvSys/qvSysLog.h"
#include "render/GSRender.h"

namespace {

// The log's lines that no console takes go to the game's output, where a player or a maintainer reads
// why a file was refused.
void WriteLogToOutput(const char* text) { qvSysDebugPrint("%s", text); }

}  // namespace

// The checks end the program by returning, not by exit(), so the application still stops and joins
// its threads on the way out.
int AppMain(char** words, int32_t count) {
    qvStoreStartup();
    g_qvConsole.localOutput = &WriteLogToOutput;
    g_contentChangeHook = &ContentChangeHookNone;
    if (g_commandLine) {
        g_commandLine->Parse(words, count);
    }
    GApplicationDesc desc;
    desc.commandLine = g_commandLine;
    desc.wordCount = count;
    desc.words = words;
    GGameApplication application(desc);
    if (AcquireSingleInstance() == kSysInstanceAlreadyExists) {
        return kExitFailure;
    }
    if (!CheckSystemMemory() || !CheckDirect3D()) {
        return kExitFailure;
    }
    // The Render service starts from the display mode the graphics check chose.
    GSRenderVideoSettings& video = GetRenderService().video;
    video.fullScreenWidth = g_defaultDisplayMode.width;
    video.fullScreenHeight = g_defaultDisplayMode.height;
    video.refreshRate = g_defaultDisplayMode.refreshRate;
    application.Run();
    if (application.StartFailed() && g_qvSys.status == kSysStatusNoWindow) {
        ReportStartFailure("the window cannot open: %s", GSSys::WindowFailure());
        // Where no display answers, the window layer writes the message on stderr.
        ShowStartupMessage(kStartupMessageGraphics);
    }
    if (application.StartFailed() || application.DeviceUnusable()) {
        return kExitFailure;
    }
    return kExitNormal;
}

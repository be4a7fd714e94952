/*
 * Runs the memory and graphics checks and leaves what they find in the four globals below. Each
 * check that fails shows a start-up message and answers false, so the decision to stop is left to
 * the caller. The graphics check feeds the adapter's shader versions and mode list into the choice
 * of the default display mode, then releases the adapter. The version text also goes into the name
 * of the crash report, whose path is set by a static object while the globals are constructed.
 */
#include "app/Startup.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "crash/CrashHandler.h"
#include "frame/GGameLibrary.h"
#include "qvString/qvString.h"
#include "qvSys/qvSys.h"
#include "qvSys/qvSysLog.h"
#include "window/Window.h"

uint32_t g_systemMemoryMB = 0;
int32_t g_desktopWidth = 0;
int32_t g_desktopHeight = 0;
GfxDisplayMode g_defaultDisplayMode;

namespace {

constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 0;
constexpr int kVersionPatch = 0;
constexpr size_t kVersionTextSize = 32;
constexpr size_t kStartupMessageSize = 256;  // the longest message, in UTF-8, is under 60 bytes

constexpr float kAspect4x3 = 1.3333334f;
constexpr float kAspect16x9 = 1.7777778f;
// The tolerance lets near shapes pass: 1280x1024 is 1.25, 0.083 away from 4:3, and is accepted,
// while 1280x800 is 1.6, 0.178 away from 16:9, and is not.
constexpr float kAspectTolerance = 0.1f;
constexpr int32_t kMinimumWidthBasic = 800;
constexpr int32_t kMinimumWidthFull = 1024;

struct StartupMessage {
    int32_t id;
    int32_t language;
    const char* text;  // Latin-1
};

// Two German and French texts are split right after a hex escape because the next letter is itself
// a hex digit: without the split, the "e" or "c" would be read as part of the escape. A new text
// with an accented letter before a-f or a digit needs the same split.
constexpr StartupMessage kStartupMessageTable[] = {
    {0, kSysLanguageEnglish, "Incorrect version of DirectX!"},
    {0, kSysLanguageFrench, "Version de DirectX incorrecte !"},
    {0, kSysLanguageSpanish, "\xa1Versi\xf3n incorrecta de DirectX!"},
    {0, kSysLanguageGerman, "Falsche DirektX-Version!"},
    {0, kSysLanguageItalian, "Versione errata di DirectX!"},
    {1, kSysLanguageEnglish, "No sound card detected!"},
    {1, kSysLanguageFrench, "Carte son non d\xe9tect\xe9" "e !"},
    {1, kSysLanguageSpanish, "\xa1Tarjeta de sonido no detectada!"},
    {1, kSysLanguageGerman, "Keine Soundkarte gefunden!"},
    {1, kSysLanguageItalian, "Nessuna scheda audio rilevata!"},
    {2, kSysLanguageEnglish, "Not enough system memory!"},
    {2, kSysLanguageFrench, "Pas assez de m\xe9moire syst\xe8me !"},
    {2, kSysLanguageSpanish, "\xa1No bastante memoria de sistema!"},
    {2, kSysLanguageGerman, "Nicht genug Systemged\xe4" "chtnis!"},
    {2, kSysLanguageItalian, "Non abbastanza memoria di sistema!"},
};

// Null means that this exact pair is not in the table; GetStartupMessage uses that to try English
// next.
const StartupMessage* FindStartupMessage(int32_t id, int32_t language) {
    for (const StartupMessage& entry : kStartupMessageTable) {
        if (entry.id == id && entry.language == language) {
            return &entry;
        }
    }
    return nullptr;
}

// Whichever of 4:3 and 16:9 is nearer to the desktop's shape; 16:9 on a tie.
float NearestAspect(int32_t width, int32_t height) {
    // The height must not be zero, which the caller checks. A 1920x1200 desktop gives 1.6, which
    // is 0.267 from 4:3 but 0.178 from 16:9, so it counts as 16:9.
    const float ratio = static_cast<float>(width) / static_cast<float>(height);
    return std::fabs(ratio - kAspect4x3) < std::fabs(ratio - kAspect16x9) ? kAspect4x3 : kAspect16x9;
}

void ChooseDefaultDisplayMode(GfxAdapter& adapter, bool shaderModel3) {
    GfxDisplayMode desktop;
    if (!adapter.GetCurrentDisplayMode(&desktop)) {
        QV_LOG_WARN(g_gameLibrary, "CheckDirect3D: no current display mode");
    }
    g_desktopWidth = desktop.width;
    g_desktopHeight = desktop.height;
    g_defaultDisplayMode = desktop;
    float aspect = kAspect4x3;
    int32_t minimumWidth = kMinimumWidthBasic;
    if (shaderModel3) {
        // A desktop of height 0 has no shape to compare, so the aspect stays 4:3 and the division
        // is avoided.
        if (desktop.height != 0) {
            aspect = NearestAspect(desktop.width, desktop.height);
        }
        minimumWidth = kMinimumWidthFull;
    }
    // The desktop's own area is the limit to beat, so a mode as large as the desktop or larger
    // cannot replace it. The product is made in 64 bits so that large sizes do not overflow.
    int64_t bestArea = static_cast<int64_t>(desktop.width) * desktop.height;
    const int32_t count = adapter.GetDisplayModeCount();
    for (int32_t i = 0; i < count; ++i) {
        GfxDisplayMode mode;
        // The height test comes before the ratio below, which divides by it.
        if (!adapter.GetDisplayMode(i, &mode) || mode.height <= 0 || mode.width < minimumWidth) {
            continue;
        }
        const int64_t area = static_cast<int64_t>(mode.width) * mode.height;
        const float ratio = static_cast<float>(mode.width) / static_cast<float>(mode.height);
        // On a 1920x1080 desktop with shader model 3, 1280x720 (921600 pixels) replaces the
        // desktop mode, 1024x768 fails on its shape, and 1024x576 (589824) then replaces 1280x720.
        // Of two modes with the same area the first listed stays, because the comparison is
        // strict.
        if (std::fabs(ratio - aspect) < kAspectTolerance && area < bestArea) {
            g_defaultDisplayMode = mode;
            bestArea = area;
        }
    }
}

// The crash report goes where the crash dump always went; the path is made before main because
// nothing may be computed inside the signal handler.
struct CrashDumpPathSetter {
    CrashDumpPathSetter() {
        char path[kCrashPathSize];
        if (GetCrashDumpPath(path, sizeof path)) {
            CrashSetReportPath(path);
        }
    }
};

// Constructing this object is what sets the path; if no path can be made, the crash handler's
// setting is left alone.
CrashDumpPathSetter g_crashDumpPathSetter;

}  // namespace

const char* GetVersionText() {
    static char text[kVersionTextSize] = "";
    // The empty first character marks the text as not made yet. The crash path setter asks for the
    // version while the globals are constructed, so the text is built on demand and does not
    // depend on a global being ready.
    if (!text[0]) {
        snprintf(text, sizeof text, "Marovane %d.%d.%d", kVersionMajor, kVersionMinor, kVersionPatch);
    }
    return text;
}

void ReportStartFailure(const char* format, ...) {
    char text[kStartupMessageSize];
    va_list args;
    va_start(args, format);
    // The text is formatted once and then handed on through "%s", so a percent sign in a folder
    // name or error text is not taken for a format. Anything over 255 bytes is cut.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fprintf(stderr, "%s: %s\n", kStartupCaption, text);
    QV_LOG_ERR(g_gameLibrary, "%s", text);
}

SysInstanceResult AcquireSingleInstance(const char* name) {
    const SysInstanceResult result = SysAcquireInstanceLock(name);
    if (result == kSysInstanceAlreadyExists) {
        char folder[kSysPathSize] = "";
        SysGetUserFolder(folder, sizeof folder);
        ReportStartFailure("already running: another game of this user holds %s/%s.lock", folder, name);
    } else if (result == kSysInstanceFailed) {
        QV_LOG_WARN(g_gameLibrary, "AcquireSingleInstance: no lock \"%s\" could be made; running unguarded", name);
    }
    return result;
}

bool CheckSystemMemory() {
    SysMemoryStatus status;
    // An unreadable status counts as a pass, and g_systemMemoryMB then keeps its earlier value.
    if (!SysGetMemoryStatus(&status)) {
        QV_LOG_WARN(g_gameLibrary, "CheckSystemMemory: the memory status cannot be read; check skipped");
        return true;
    }
    return CheckSystemMemoryTotal(status.totalPhysical);
}

bool CheckSystemMemoryTotal(uint64_t totalBytes) {
    // The shift rounds down to whole megabytes: 507510784 bytes are exactly 484 and pass, one byte
    // less gives 483 and fails. The total is stored before the test, so it can be read after a
    // failure too.
    g_systemMemoryMB = static_cast<uint32_t>(totalBytes >> 20);
    if (g_systemMemoryMB < kMinimumMemoryMB) {
        ShowStartupMessage(kStartupMessageMemory);
        return false;
    }
    return true;
}

// The window system starts first and stays up for the window: the check's own connection to the
// display then is not the display's last client, whose leaving makes an X server reset and refuse the
// window's connection for a moment.
bool CheckDirect3D() {
    if (!WindowSystemInit()) {
        ReportStartFailure("the graphics check failed: %s", WindowLastError());
        ShowStartupMessage(kStartupMessageGraphics);
        return false;
    }
    return CheckDirect3D(GfxGetSystemAdapter());
}

bool CheckDirect3D(GfxAdapter& adapter) {
    if (!adapter.Create()) {
        ReportStartFailure("the graphics check failed: %s", WindowLastError());
        ShowStartupMessage(kStartupMessageGraphics);
        return false;
    }
    // Reached only when the adapter was created in the end; the earlier refusals are recorded so
    // that a slow start can be explained.
    if (WindowVideoStartRetries() > 0) {
        qvSysDebugPrint("%s: the display answered after %d more attempts; it had refused with: %s\n", kStartupCaption,
                        WindowVideoStartRetries(), WindowVideoStartFailure());
        QV_LOG_WARN(g_gameLibrary, "CheckDirect3D: the display answered after %d more attempts; it had refused with: %s",
                    WindowVideoStartRetries(), WindowVideoStartFailure());
    }
    int32_t vertexMajor = 0;
    int32_t pixelMajor = 0;
    adapter.GetShaderVersions(&vertexMajor, &pixelMajor);
    // Both versions must be at least 3 for the wider choice of modes. The mode list is read
    // through the adapter, so it is released only afterwards.
    ChooseDefaultDisplayMode(adapter, vertexMajor > 2 && pixelMajor > 2);
    adapter.Release();
    return true;
}

bool GetStartupMessage(int32_t id, int32_t language, char* out, size_t size) {
    const StartupMessage* entry = FindStartupMessage(id, language);
    if (!entry) {
        entry = FindStartupMessage(id, kSysLanguageEnglish);
    }
    if (!entry || !out || size == 0) {
        return false;
    }
    // The converter takes its room as an int, so a larger buffer size is capped instead of turning
    // negative.
    const int room = size > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(size);
    return qvStringLatin1ToUtf8(room, entry->text, out, kStringWholeText) > 0;
}

void ShowStartupMessage(int32_t id) {
    char text[kStartupMessageSize];
    if (GetStartupMessage(id, qvSysGetLanguage(), text, sizeof text)) {
        WindowMessageBox(nullptr, kStartupCaption, text);
    }
}

bool GetCrashDumpPath(char* out, size_t size) {
    char folder[kSysPathSize];
    // The folder is used only when it was found, as the second call is skipped otherwise.
    return SysGetUserFolder(folder, sizeof folder) && FormatCrashDumpPath(folder, GetVersionText(), out, size);
}

bool FormatCrashDumpPath(const char* folder, const char* version, char* out, size_t size) {
    const int length = snprintf(out, size, "%s/MRV_%s.dmp", folder, version);
    // snprintf returns the length it wanted to write, without the terminator, so a length equal to
    // the size already means a cut path.
    if (length < 0 || static_cast<size_t>(length) >= size) {
        return false;
    }
    // Only the version part is rewritten: the folder's own dots and blanks stay.
    const size_t start = strlen(folder) + strlen("/MRV_");
    // With the folder "/home/u" (7 characters) and the version "1.0", the version spans 12 to 14
    // and becomes "1_0"; the dot of ".dmp" comes after it and stays.
    const size_t end = start + strlen(version);
    for (size_t i = start; i < end; ++i) {
        if (out[i] == '.' || out[i] == ' ') {
            out[i] = '_';
        }
    }
    return true;
}

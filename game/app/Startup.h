#pragma once
// What the program entry runs before the game: the single-instance lock, the memory and graphics
// checks (which also choose the default display mode), the start-up messages, the version text and
// the crash-dump path. The results the rest of the game reads are kept in the globals below.

#include <cstddef>
#include <cstdint>

#include "gfx/GfxAdapter.h"
#include "sys/SysInfo.h"

constexpr const char* kInstanceName = "Marovane";
constexpr const char* kStartupCaption = "Marovane";
constexpr uint32_t kMinimumMemoryMB = 484;

// Start-up message ids.
constexpr int32_t kStartupMessageGraphics = 0;   // no graphics object
constexpr int32_t kStartupMessageSoundCard = 1;  // kept for a sound check the start-up does not make
constexpr int32_t kStartupMessageMemory = 2;     // below kMinimumMemoryMB

extern uint32_t g_systemMemoryMB;          // total physical memory; 0 until checked or when unknown
extern int32_t g_desktopWidth;             // the desktop when the graphics check ran
extern int32_t g_desktopHeight;
extern GfxDisplayMode g_defaultDisplayMode;  // the default resolution of the renderer and front end

// The build's version text, made on first use.
const char* GetVersionText();

// Takes the named lock "Marovane". On "already exists" the game says so (ReportStartFailure) and the
// entry ends with code 1; when no lock can be made at all the game runs (logged).
SysInstanceResult AcquireSingleInstance(const char* name = kInstanceName);

// A reason the game cannot start or goes on without something, said once: one line "Marovane: <text>"
// on stderr and an error in the application log (which a connected console receives).
void ReportStartFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Stores the total in MB; below 484 MB shows the memory message and answers false.
bool CheckSystemMemory();
bool CheckSystemMemoryTotal(uint64_t totalBytes);

// Makes the graphics object (or shows the graphics message and answers false), then chooses the
// default display mode: the smallest mode at least the minimum width with the desktop's aspect
// (4:3 from 800 wide without shader model 3; with it 4:3 or 16:9, whichever is nearer, from 1024),
// or the desktop mode when none is smaller.
bool CheckDirect3D();
bool CheckDirect3D(GfxAdapter& adapter);

// The message in the given language, or in English when it has none, converted to UTF-8.
// False for an unknown id.
bool GetStartupMessage(int32_t id, int32_t language, char* out, size_t size);
// Shows the message in the system language in a box captioned "Marovane".
void ShowStartupMessage(int32_t id);

// "<per-user folder>/MRV_<version>.dmp", the version's '.' and ' ' made '_'. False when the per-user
// folder cannot be had or the path does not fit.
bool GetCrashDumpPath(char* out, size_t size);
bool FormatCrashDumpPath(const char* folder, const char* version, char* out, size_t size);

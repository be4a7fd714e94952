/*
 * Hands out configuration scripts as readable text and takes them back. Load looks a name up in
 * the table of built-in texts first and unscrambles a match in place; other names go to the file
 * service, while LoadData asks the boot data. The source stored in each IniText tells Release
 * whether to free memory, scramble a built-in text again or leave the bank's entry alone. The
 * table's plain flags are shared state, so each successful Load of a built-in text needs its
 * Release before that name can be loaded again.
 */
#include "app/IniFile.h"

#include <cstring>

#include "data/GSBootDatas.h"
#include "data/GSFile.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLibrary.h"
#include "qvSys/qvSysLog.h"

// The scrambled texts, generated at build time from game/app/scripts/*.ini.
extern uint8_t g_iniSystemPC[];
extern const uint32_t g_iniSystemPCLength;
extern uint8_t g_iniGamePC[];
extern const uint32_t g_iniGamePCLength;
extern uint8_t g_iniDevicesPC[];
extern const uint32_t g_iniDevicesPCLength;
extern uint8_t g_iniAudio[];
extern const uint32_t g_iniAudioLength;
extern uint8_t g_iniReplay[];
extern const uint32_t g_iniReplayLength;
extern uint8_t g_iniPhysics[];
extern const uint32_t g_iniPhysicsLength;

namespace {

struct BuiltInText {
    const char* name;
    uint8_t* text;
    // Bound by reference, so the length is read at the time of use and not copied while globals
    // are still being initialised.
    const uint32_t& length;
    bool plain;  // unscrambled for a run in progress
};

BuiltInText g_builtIns[] = {
    {"SystemPC.ini", g_iniSystemPC, g_iniSystemPCLength, false},
    {"GamePC.ini", g_iniGamePC, g_iniGamePCLength, false},
    {"DevicesPC.ini", g_iniDevicesPC, g_iniDevicesPCLength, false},
    {"Audio.ini", g_iniAudio, g_iniAudioLength, false},
    {"Replay.ini", g_iniReplay, g_iniReplayLength, false},
    {"Physics.ini", g_iniPhysics, g_iniPhysicsLength, false},
};

// Null matches nothing, and case counts: "audio.ini" misses "Audio.ini", so Load would look for a
// file of that name.
BuiltInText* FindBuiltIn(const char* name) {
    for (BuiltInText& builtIn : g_builtIns) {
        if (name && strcmp(builtIn.name, name) == 0) {
            return &builtIn;
        }
    }
    return nullptr;
}

// The whole file, with a zero after it, from the global heap.
bool LoadThroughFileService(const char* path, IniText* out) {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    // On failure the caller's IniText is left as it was.
    if (!path || !GetFileService().LoadFile(path, &data, &size)) {
        return false;
    }
    *out = IniText{reinterpret_cast<char*>(data), size, IniTextSource::kFile};
    return true;
}

}  // namespace

// Hands out the table's own buffer, not a copy. Between Load and Release of the same name these
// bytes are plain.
bool IniFile::GetBuiltIn(const char* name, uint8_t** text, uint32_t* length) {
    const BuiltInText* builtIn = FindBuiltIn(name);
    if (!builtIn) {
        return false;
    }
    *text = builtIn->text;
    *length = builtIn->length;
    return true;
}

bool IniFile::Load(const char* name, IniText* out, qvLibrary& library) {
    BuiltInText* builtIn = FindBuiltIn(name);
    if (!builtIn) {
        return LoadThroughFileService(name, out);
    }
    // Unscrambling a text that is already plain would garble it for good.
    QV_GUARD_RET(library, !builtIn->plain, false, "IniFile::Load: %s is already being run", name);
    Unscramble(builtIn->text, builtIn->length);
    builtIn->plain = true;
    *out = IniText{reinterpret_cast<char*>(builtIn->text), builtIn->length, IniTextSource::kBuiltIn};
    return true;
}

bool IniFile::LoadData(const char* path, IniText* out) {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    switch (GetBootDatas().LoadFileBootFirst(path, &data, &size, false)) {
    case BOOT_DATA_FROM_BANK:
        // The interpreter only reads its text; the entry stays the bank's.
        *out = IniText{reinterpret_cast<char*>(data), size, IniTextSource::kBootData};
        return true;
    case BOOT_DATA_FROM_FILES:
        *out = IniText{reinterpret_cast<char*>(data), size, IniTextSource::kFile};
        return true;
    default:
        return false;
    }
}

void IniFile::Release(IniText& text) {
    if (!text.data) {
        return;
    }
    if (text.source == IniTextSource::kFile) {
        qvMemFree(text.data);
    } else if (text.source == IniTextSource::kBuiltIn) {
        for (BuiltInText& builtIn : g_builtIns) {
            // Requiring the plain flag keeps a second Release through a copied IniText from
            // running Scramble on a text already scrambled.
            if (reinterpret_cast<char*>(builtIn.text) == text.data && builtIn.plain) {
                Scramble(builtIn.text, builtIn.length);
                builtIn.plain = false;
            }
        }
    }
    // Clearing the descriptor makes a repeated Release stop at the null check, and is all that
    // happens to a bank entry.
    text = IniText{};
}

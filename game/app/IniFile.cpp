#include "app/IniFile.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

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

BuiltInText* FindBuiltIn(const char* name) {
    for (BuiltInText& builtIn : g_builtIns) {
        if (name && strcmp(builtIn.name, name) == 0) {
            return &builtIn;
        }
    }
    return nullptr;
}

// The whole file with a zero after it. The file service takes this over once it serves whole-file
// loads (with its case-insensitive lookup under the data folder).
bool LoadWholeFile(const char* path, IniText* out, qvLibrary& library) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        return false;
    }
    QV_GUARD_RET(library, size < UINT32_MAX, false, "IniFile: %s: %ju bytes, more than a script may hold", path, size);
    FILE* file = fopen(path, "rb");
    if (!file) {
        return false;
    }
    const uint32_t length = static_cast<uint32_t>(size);
    char* data = static_cast<char*>(qvMemAlloc(length + 1u));
    if (!data) {
        fclose(file);
        QV_LOG_ERR(library, "IniFile: %s: no memory for %u bytes", path, length);
        return false;
    }
    const size_t got = fread(data, 1, length, file);
    fclose(file);
    if (got != length) {
        qvMemFree(data);
        QV_LOG_ERR(library, "IniFile: %s: read %zu of %u bytes", path, got, length);
        return false;
    }
    data[length] = '\0';
    *out = IniText{data, length, IniTextSource::kFile};
    return true;
}

}  // namespace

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
        return LoadWholeFile(name, out, library);
    }
    // Unscrambling a text that is already plain would garble it for good.
    QV_GUARD_RET(library, !builtIn->plain, false, "IniFile::Load: %s is already being run", name);
    Unscramble(builtIn->text, builtIn->length);
    builtIn->plain = true;
    *out = IniText{reinterpret_cast<char*>(builtIn->text), builtIn->length, IniTextSource::kBuiltIn};
    return true;
}

bool IniFile::LoadData(const char* path, IniText* out, qvLibrary& library) {
    // The boot data bank does not serve files yet, so data-folder scripts come from the file system only.
    return LoadWholeFile(path, out, library);
}

void IniFile::Release(IniText& text) {
    if (!text.data) {
        return;
    }
    if (text.source == IniTextSource::kFile) {
        qvMemFree(text.data);
    } else {
        for (BuiltInText& builtIn : g_builtIns) {
            if (reinterpret_cast<char*>(builtIn.text) == text.data && builtIn.plain) {
                Scramble(builtIn.text, builtIn.length);
                builtIn.plain = false;
            }
        }
    }
    text = IniText{};
}

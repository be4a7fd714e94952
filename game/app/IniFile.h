#pragma once
// The texts of the configuration scripts: six built-in defaults kept inside the program in a scrambled
// form, and scripts read from files as plain text.

#include <cstdint>

#include "qvScript/qvScriptScramble.h"

class qvLibrary;

enum class IniTextSource : uint8_t {
    kBuiltIn,   // a built-in text unscrambled in place; scrambled again by Release
    kFile,      // a whole-file load of the file service; freed by Release
    kBootData,  // an entry of the boot data bank, which keeps it
};

struct IniText {
    char* data = nullptr;
    uint32_t length = 0;
    IniTextSource source = IniTextSource::kFile;
};

class IniFile {
public:
    // The stored form of the built-in texts (see qvScriptScramble).
    static void Scramble(uint8_t* text, uint32_t length) { qvScriptScramble(text, length); }
    static void Unscramble(uint8_t* text, uint32_t length) { qvScriptUnscramble(text, length); }

    // The stored (scrambled) built-in text of exactly that name (case included); false for other names.
    static bool GetBuiltIn(const char* name, uint8_t** text, uint32_t* length);

    // A runnable text: the built-in text of that name unscrambled in place, else the whole file of that
    // name through the file service. False when neither exists (nothing is logged: a missing script is
    // skipped silently).
    static bool Load(const char* name, IniText* out, qvLibrary& library);

    // A script of the data folder, always plain: from the boot data bank or through the file service,
    // in the order the boot-first switch gives. False when neither has it.
    static bool LoadData(const char* path, IniText* out);

    // Frees a loaded file, or scrambles a built-in text back in place.
    static void Release(IniText& text);
};

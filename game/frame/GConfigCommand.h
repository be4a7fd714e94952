#pragma once
// Configuration commands. Each area declares the commands of the records it owns beside them, as rows
// of one kind, and registers them with one helper; the configuration only registers the areas' tables
// and runs the scripts. A row's object is the field or record its handler writes; a row without one is
// called on the configuration's command table, through which the handler reaches what the
// configuration lends the areas' commands.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "frame/GSConfigSettings.h"
#include "qvScript/qvScript.h"

constexpr int kConfigBootMenuCount = 10;    // names of the boot menu list
constexpr int kConfigBootMenuNameSize = 8;  // 7 characters and the terminator

struct GConfigCommand {
    const char* name;
    qvScriptHandlerFn function;
    int32_t declared;        // the arguments the command reads
    void* object = nullptr;  // the field or record the handler writes; null: the command table
};

// Registers the rows in order. A row the table refuses is logged by the table and skipped.
void GAddConfigCommands(qvScriptCommandTable& table, std::initializer_list<GConfigCommand> rows);

// What the configuration lends the areas' commands while its scripts run.
class GConfigHost {
public:
    virtual GSConfigSettings& Settings() = 0;
    virtual const char* GetDataRoot() const = 0;
    // The data root without its last folder, computed on first use and kept.
    virtual const char* GetInstallFolder() = 0;
    // The local players' controls records; earlier records are released.
    virtual bool CreatePlayerControls(int32_t count) = 0;
    virtual bool CreatePlayerActionLists(int32_t count) = 0;

protected:
    ~GConfigHost() = default;
};

// The configuration's command table as the areas' commands see it.
class GConfigCommandTable : public qvScriptCommandTable {
public:
    // The table a handler registered without an object of its own is called on.
    static GConfigCommandTable& Of(void* handlerObject) {
        return *static_cast<GConfigCommandTable*>(static_cast<qvScriptCommandTable*>(handlerObject));
    }
    // A name of the boot menu list drawn from the millisecond clock's value, or "boot" when it is empty.
    const char* PickBootMovieName(uint32_t tick) const;

    GConfigHost* host = nullptr;
    char bootMenu[kConfigBootMenuCount][kConfigBootMenuNameSize] = {};  // filled by one script's commands
};

// Copies a command's text into a fixed field, cut to the field's size less the terminator; no text
// leaves the field empty.
void GConfigCopyText(char* field, size_t size, const char* text);
template <size_t N>
void GConfigCopyText(char (&field)[N], const char* text) {
    GConfigCopyText(field, N, text);
}

// Handlers of rows whose object is the field they write.

template <int N>
void StoreFloat(void* field, qvScriptArgs& args) {
    *static_cast<float*>(field) = args[N].floatValue;
}

template <int N>
void StoreInt(void* field, qvScriptArgs& args) {
    *static_cast<int32_t*>(field) = args[N].intValue;
}

// The flag is set when the argument's integer value is not 0.
template <class Flag, int N>
void StoreFlag(void* field, qvScriptArgs& args) {
    *static_cast<Flag*>(field) = args[N].intValue != 0;
}

// Commands without values that set a flag.
inline void RaiseFlag(void* field, qvScriptArgs&) { *static_cast<bool*>(field) = true; }

// Count consecutive floats from argument First.
template <int First, int Count>
void StoreFloats(void* field, qvScriptArgs& args) {
    float* out = static_cast<float*>(field);
    for (int i = 0; i < Count; ++i) {
        out[i] = args[First + i].floatValue;
    }
}

// Commands that scripts may hold but that change nothing.
inline void IgnoreCommand(void*, qvScriptArgs&) {}

#pragma once
// Command scripts: texts of lines, each a command word and typed arguments, grouped in named sections.
// A command table maps upper-case command words to operations of an owning object; the runner walks a
// text for one section and calls the bound operation of each line. "END" and "CALLSCRIPT" are built into
// every table.

#include <cstddef>
#include <cstdint>

#include "qvMemMaster/qvMemArena.h"

class qvLibrary;

constexpr int kScriptMaxArgs = 20;          // arguments delivered per line; text after the 20th is not read
constexpr int kScriptArgMaxChars = 65;      // characters an argument text keeps; the rest begins the next one
constexpr int kScriptArgTextSize = 68;      // the 65 characters, the terminator and padding
constexpr int kScriptCommandNameSize = 32;  // a registered name: 31 characters and the terminator
constexpr int kScriptWordMaxChars = 33;     // characters of a command word taken for the look-up
constexpr int kScriptTermMaxDigits = 11;    // digits one term of a numeric argument holds; more are dropped
constexpr int kScriptBuiltInCommands = 2;   // "END" and "CALLSCRIPT"
constexpr int kScriptMaxDeclared = 4096;    // commands a table may declare; far above the largest owner's 512
constexpr int kScriptMaxCallDepth = 16;     // nested script files; a script that calls itself stops here
constexpr int kScriptLogMaxChars = 511;     // the unknown-command line shows at most this much of the text

struct qvScriptArg {
    char text[kScriptArgTextSize];  // the text, or a numeric argument's value printed back
    int32_t intValue;               // numeric arguments only
    float floatValue;               // numeric value, or the leading number of a text
    uint8_t numeric;                // 1 numeric, 0 text
};

// Record 0 holds the argument count in its integer value; arguments are records 1 to 20.
struct qvScriptArgs {
    qvScriptArg arg[kScriptMaxArgs + 1];

    int Count() const { return arg[0].intValue; }
    qvScriptArg& operator[](int n) { return arg[n]; }
    const qvScriptArg& operator[](int n) const { return arg[n]; }
};

using qvScriptHandlerFn = void (*)(void* object, qvScriptArgs& args);

// A bound operation: the function and the signed distance in bytes from the table to its object.
struct qvScriptHandler {
    qvScriptHandlerFn function = nullptr;
    intptr_t offset = 0;
};

struct qvScriptCommand {
    qvScriptHandler handler;              // no function: a free entry
    char name[kScriptCommandNameSize];    // upper case, zero-terminated
    int32_t declaredCount;                // kept for the owner; the interpreter never reads it
};

// Calls a member operation of T; bind it with AddCommand(name, qvScriptMethod<T, &T::Op>, count, object).
template <class T, void (T::*Method)(qvScriptArgs&)>
void qvScriptMethod(void* object, qvScriptArgs& args) {
    (static_cast<T*>(object)->*Method)(args);
}

// Set the first four fields, Init, then AddCommand for each command. Owners extend it by derivation.
class qvScriptCommandTable {
public:
    qvScriptCommandTable() = default;
    ~qvScriptCommandTable();
    qvScriptCommandTable(const qvScriptCommandTable&) = delete;
    qvScriptCommandTable& operator=(const qvScriptCommandTable&) = delete;

    // 0 on success; 1 without a library or without memory for the entries (the table must not be used).
    int Init();
    // Stores the command in the first free entry; false when the name does not fit or no entry is free.
    // Without an object the operation is called on the table itself.
    bool AddCommand(const char* name, qvScriptHandlerFn function, int32_t declared, void* object = nullptr);
    void Free();
    // The first entry with a handler whose name equals the word exactly, or null.
    const qvScriptCommand* Find(const char* word) const;
    // Calls the command's operation on its object.
    void RunCommand(const qvScriptCommand& command, qvScriptArgs& args);

    int32_t declaredCount = 0;
    void* arenaBase = nullptr;  // null: entries and script texts come from the global heap
    uint32_t arenaSize = 0;
    qvLibrary* library = nullptr;
    qvMemArena arena;           // copied from base and size at Init
    int32_t capacity = 0;
    int32_t entryCount = 0;
    qvScriptCommand* entries = nullptr;

private:
    void End(qvScriptArgs& args);
    void CallScript(qvScriptArgs& args);
    bool entriesFromHeap = false;
};

// Runs the text (length bytes, need not be zero-terminated) for the section: the lines before the first
// header always, then every block of that section or of "COMMON" in text order. A null or empty section
// runs the leading block only. Returns true.
bool qvScriptRun(qvScriptCommandTable* table, const char* text, uint32_t length, const char* section);

// Reads the file at the path (binary, without the file service) and runs it for the section; false when
// it cannot be opened or no buffer can be had.
bool qvScriptRunFile(qvScriptCommandTable* table, const char* path, const char* section);

// Runs a script file's text already read by the caller, as qvScriptRunFile runs the file it reads (the
// same log line naming `path` and the same bound on nested scripts); false when that bound is reached.
bool qvScriptRunFileText(qvScriptCommandTable* table, const char* path, const char* text, uint32_t length,
                         const char* section);

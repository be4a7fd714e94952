/*
 * Keeps the commands a script may use in one fixed array and calls the handler behind each. Init
 * must come first: it sizes the array from declaredCount and enters END and CALLSCRIPT, and
 * AddCommand then fills the entries left free. The script runner looks a word up with Find and
 * passes the entry to RunCommand. CALLSCRIPT re-enters the runner with the same table, while END
 * only raises the shared stop flag that the runner polls.
 */
#include <cstring>
#include <new>

#include "qvMemMaster/qvMemHeap.h"
#include "qvScript/qvScriptLocal.h"
#include "qvSys/qvSysLibrary.h"
#include "qvSys/qvSysLog.h"

qvScriptState g_qvScript;

qvScriptCommandTable::~qvScriptCommandTable() {
    if (entries) {
        Free();
    }
}

int qvScriptCommandTable::Init() {
    if (entries) {
        Free();
    }
    qvMemArenaInit(arena, arenaBase, arenaSize);
    if (!library) {
        return 1;
    }
    g_qvScript.messageLibrary = library;
    QV_GUARD_RET(*library, declaredCount >= 0 && declaredCount <= kScriptMaxDeclared, 1,
                 "qvScriptCommandTable::Init: %d commands declared, kScriptMaxDeclared is %d", declaredCount,
                 kScriptMaxDeclared);
    const int32_t wanted = declaredCount + kScriptBuiltInCommands;
    const size_t bytes = sizeof(qvScriptCommand) * static_cast<size_t>(wanted);
    void* memory = nullptr;
    if (arena.start) {
        memory = qvMemArenaAlloc(arena, bytes);
        entriesFromHeap = false;
    } else {
        memory = qvMemAlloc(bytes);
        entriesFromHeap = true;
    }
    QV_GUARD_RET(*library, memory != nullptr, 1, "qvScriptCommandTable::Init: no memory for %d entries", wanted);
    entries = static_cast<qvScriptCommand*>(memory);
    // The memory is raw, so the entries are constructed here. A null handler function marks an
    // entry as free, and entryCount below counts free entries too.
    for (int32_t i = 0; i < wanted; ++i) {
        new (&entries[i]) qvScriptCommand{};
    }
    capacity = wanted;
    entryCount = wanted;
    g_qvScript.stop = false;
    // Names are not checked for duplicates and Find answers the first match, so a later command
    // named like a built-in is not reached.
    AddCommand("END", qvScriptMethod<qvScriptCommandTable, &qvScriptCommandTable::End>, 0);
    AddCommand("CALLSCRIPT", qvScriptMethod<qvScriptCommandTable, &qvScriptCommandTable::CallScript>,
               kScriptMaxArgs);
    return 0;
}

bool qvScriptCommandTable::AddCommand(const char* name, qvScriptHandlerFn function, int32_t declared, void* object) {
    if (!library || !name || !function) {
        return false;
    }
    QV_GUARD_RET(*library, strlen(name) < static_cast<size_t>(kScriptCommandNameSize), false,
                 "qvScriptCommandTable::AddCommand: \"%s\" is longer than kScriptCommandNameSize - 1 = %d", name,
                 kScriptCommandNameSize - 1);
    for (int32_t i = 0; i < entryCount; ++i) {
        qvScriptCommand& entry = entries[i];
        if (entry.handler.function) {
            continue;
        }
        entry.handler.function = function;
        // The object is kept as a distance from the table, which RunCommand adds back: a table at
        // 0x1000 and an object at 0x1040 give 0x40. Without an object the handler gets the table
        // itself.
        entry.handler.offset = object ? reinterpret_cast<intptr_t>(object) - reinterpret_cast<intptr_t>(this) : 0;
        const size_t length = strlen(name);  // fits with its terminator, checked above
        memcpy(entry.name, name, length);
        memset(entry.name + length, 0, sizeof entry.name - length);
        entry.declaredCount = declared;
        return true;
    }
    QV_LOG_ERR(*library, "qvScriptCommandTable::AddCommand: \"%s\" refused, all %d entries (declared %d + %d) used",
               name, capacity, declaredCount, kScriptBuiltInCommands);
    return false;
}

void qvScriptCommandTable::Free() {
    if (entries && entriesFromHeap) {
        qvMemFree(entries);
    }
    entries = nullptr;
    entriesFromHeap = false;
    capacity = 0;
    entryCount = 0;
    // Entries taken from the arena are given back by this rewind alone.
    qvMemArenaRewind(arena);
}

// The comparison is exact and the runner upper-cases script words first, so a name added in lower
// case is not found.
const qvScriptCommand* qvScriptCommandTable::Find(const char* word) const {
    for (int32_t i = 0; i < entryCount; ++i) {
        const qvScriptCommand& entry = entries[i];
        if (entry.handler.function && strcmp(entry.name, word) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

void qvScriptCommandTable::RunCommand(const qvScriptCommand& command, qvScriptArgs& args) {
    void* object = reinterpret_cast<void*>(reinterpret_cast<intptr_t>(this) + command.handler.offset);
    command.handler.function(object, args);
}

void qvScriptCommandTable::End(qvScriptArgs&) { g_qvScript.stop = true; }

// Pairs of (file, section); an odd last argument is ignored. An "END" in a called script ends only that
// script, since every run clears the stop flag when it ends.
void qvScriptCommandTable::CallScript(qvScriptArgs& args) {
    // RunLine keeps the count in args[0], so arguments start at 1. With five of them, i takes 1
    // and 3.
    for (int i = 1; i + 1 <= args.Count(); i += 2) {
        qvScriptRunFile(this, args[i].text, args[i + 1].text);
    }
}

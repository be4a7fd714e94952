#pragma once
// Private to the configuration groups whose commands store argument values straight into a field of
// another component: the field's address is the command's object, so one handler serves every field
// of a kind.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "app/GSConfig.h"
#include "app/qvScript.h"

struct FieldCommand {
    const char* name;
    qvScriptHandlerFn handler;
    void* field;       // null: the handler acts on the table
    int32_t declared;  // the arguments the command reads
};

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

inline void AddFieldCommands(GSConfigCommandTable& table, std::initializer_list<FieldCommand> commands) {
    for (const FieldCommand& command : commands) {
        table.AddCommand(command.name, command.handler, command.declared, command.field);
    }
}

// The text cut to the field's size, always terminated.
template <size_t N>
void CopyText(char (&field)[N], const char* text) {
    const size_t length = strnlen(text, N - 1);
    memcpy(field, text, length);
    field[length] = '\0';
}

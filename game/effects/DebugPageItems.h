#pragma once
// The number items the effects' debug pages add, one call each.

#include <cstdint>

#include "qvDebug/qvDebug.h"

inline void Float(qvDebugMenu& menu, const char* label, float* value, float min, float max, float step) {
    qvDebugMenuFloatItem(label, value, min, max, step).AddTo(menu);
}
inline void Int(qvDebugMenu& menu, const char* label, int32_t* value, int32_t min, int32_t max) {
    qvDebugMenuIntItem(label, value, min, max, 1).AddTo(menu);
}

#pragma once
// Floats read from stored data that a model computes with. A NaN or an infinity in a file would run
// through every later step without a word, so a reader checks each such value as it decodes it and
// refuses the record: the error names the reader, the field and the value.

#include <cfloat>
#include <cstddef>

class qvLibrary;

// True when the value is a finite number within lo..hi; otherwise logs an error through the library's
// channel ("reader: field = value is not a finite number" or "... outside lo..hi") and answers false.
bool qvSysStoredFloatOk(qvLibrary& library, const char* reader, const char* field, float value,
                        float lo = -FLT_MAX, float hi = FLT_MAX);
// The same over count values, the first bad one named as field[index].
bool qvSysStoredFloatsOk(qvLibrary& library, const char* reader, const char* field, const float* values,
                         size_t count, float lo = -FLT_MAX, float hi = FLT_MAX);

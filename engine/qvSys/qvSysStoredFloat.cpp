/*
 * Checks floats against a range and logs the one that fails. Both public functions go through
 * Check: a single value passes index -1, which leaves the subscript out of the message, and an
 * array stops at its first bad element.
 */
#include "qvSys/qvSysStoredFloat.h"

#include <cstdio>
#include <cmath>

#include "qvSys/qvSysLog.h"

namespace {

bool Check(qvLibrary& library, const char* reader, const char* field, long index, float value, float lo, float hi) {
    const char* where = reader ? reader : "stored data";
    const char* name = field ? field : "value";
    // Holds the longest 64-bit index: 19 digits, two brackets and the zero make 22.
    char subscript[24] = "";
    if (index >= 0) {
        std::snprintf(subscript, sizeof subscript, "[%ld]", index);
    }
    if (!std::isfinite(value)) {
        QV_LOG_ERR(library, "%s: %s%s = %g is not a finite number", where, name, subscript, static_cast<double>(value));
        return false;
    }
    // Both bounds are inclusive: with 0..1, the value 1 passes and 1.5 is refused.
    if (!(value >= lo && value <= hi)) {
        QV_LOG_ERR(library, "%s: %s%s = %g outside %g..%g", where, name, subscript, static_cast<double>(value),
                   static_cast<double>(lo), static_cast<double>(hi));
        return false;
    }
    return true;
}

}  // namespace

bool qvSysStoredFloatOk(qvLibrary& library, const char* reader, const char* field, float value, float lo, float hi) {
    return Check(library, reader, field, -1, value, lo, hi);
}

bool qvSysStoredFloatsOk(qvLibrary& library, const char* reader, const char* field, const float* values, size_t count,
                         float lo, float hi) {
    // A count of zero logs nothing and answers true.
    for (size_t i = 0; i < count; ++i) {
        if (!Check(library, reader, field, static_cast<long>(i), values[i], lo, hi)) {
            return false;
        }
    }
    return true;
}

/*
 * Matches a text against one shell pattern or a list of them separated by ";", with fnmatch doing
 * the comparison. The list function cuts out each pattern, upper-cases both sides if asked, and
 * hands them to qvWildcardMatch until one fits.
 */
#include "qvFile/qvWildcard.h"

#include <cctype>
#include <cstring>
#include <fnmatch.h>

#include "qvFile/qvFileLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

// QV_WILDCARD_UPPER has no counterpart here; qvWildcardMatchList carries it out itself.
int ToSystemFlags(int flags) {
    int system = 0;
    system |= (flags & QV_WILDCARD_PERIOD) ? FNM_PERIOD : 0;
    system |= (flags & QV_WILDCARD_PATHNAME) ? FNM_PATHNAME : 0;
    system |= (flags & QV_WILDCARD_NOESCAPE) ? FNM_NOESCAPE : 0;
    return system;
}

void UpperInPlace(char* text) {
    for (; *text; ++text) {
        *text = static_cast<char>(toupper(static_cast<unsigned char>(*text)));
    }
}

}  // namespace

// Not a truth value: 0 is a match, 1 is none, and -1 means unknown flag bits. An fnmatch error
// also counts as 1.
int qvWildcardMatch(const char* pattern, const char* text, int flags) {
    if (flags & ~kWildcardFlagMask) {
        return -1;
    }
    if (!pattern || !text) {
        return 1;
    }
    return fnmatch(pattern, text, ToSystemFlags(flags)) == 0 ? 0 : 1;
}

bool qvWildcardMatchList(const char* list, int flags, const char* text) {
    if (!list || !text) {
        return false;
    }
    char subject[kWildcardPatternSize];
    // This check must stay ahead of the strcpy, which has no limit of its own.
    QV_GUARD_RET(qvFileGetLibrary(), strlen(text) < sizeof subject, false,
                 "qvWildcardMatchList: text longer than kWildcardPatternSize=%d", kWildcardPatternSize);
    strcpy(subject, text);
    if (flags & QV_WILDCARD_UPPER) {
        UpperInPlace(subject);
    }
    for (const char* start = list; *start;) {
        const char* end = strchr(start, ';');
        const size_t length = end ? static_cast<size_t>(end - start) : strlen(start);
        // A pattern that is too long is logged and passed over, and the ones after it are still
        // tried. Empty ones, as in "*.bnk;;*.zc", are skipped silently.
        if (length >= static_cast<size_t>(kWildcardPatternSize)) {
            QV_LOG_ERR(qvFileGetLibrary(), "qvWildcardMatchList: pattern longer than kWildcardPatternSize=%d",
                       kWildcardPatternSize);
        } else if (length > 0) {
            char pattern[kWildcardPatternSize];
            memcpy(pattern, start, length);
            pattern[length] = '\0';
            if (flags & QV_WILDCARD_UPPER) {
                UpperInPlace(pattern);
            }
            if (qvWildcardMatch(pattern, subject, flags) == 0) {
                return true;
            }
        }
        if (!end) {
            break;
        }
        start = end + 1;
    }
    return false;
}

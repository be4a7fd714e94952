#pragma once
// Wildcard matching of names with the syntax and results of POSIX fnmatch.

enum qvWildcardFlags : int {
    QV_WILDCARD_PERIOD = 1,    // a leading "." must be matched explicitly
    QV_WILDCARD_PATHNAME = 2,  // "/" is matched only by "/" itself
    QV_WILDCARD_NOESCAPE = 4,  // "\" is an ordinary character
    QV_WILDCARD_UPPER = 8,     // list matching upper-cases both sides; a no-op for a single match
};
constexpr int kWildcardFlagMask = 15;
constexpr int kWildcardPatternSize = 512;  // one pattern of a list, with its zero

// 0 when the text matches, 1 when it does not, -1 when flags exceed 15.
int qvWildcardMatch(const char* pattern, const char* text, int flags);
// True when the text matches any pattern of a ";"-separated list; empty patterns are skipped.
bool qvWildcardMatchList(const char* list, int flags, const char* text);

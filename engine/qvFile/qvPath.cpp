/*
 * Cuts path texts apart and puts them together again, working on characters alone and never asking
 * the disk. The composing functions share one route: qvPathSplit copies the path into four parts,
 * and Compose joins the wanted ones into the destination. Since the parts are copies, the
 * destination may be the very path that was split. The replace and normalise functions edit the
 * caller's buffer instead.
 */
#include "qvFile/qvPath.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool Compose(char* destination, size_t size, const char* a, const char* b, const char* c = "", const char* d = "") {
    if (!destination || size == 0) {
        return false;
    }
    // snprintf returns the length the whole text needs, so a result that was cut shows as n >=
    // size and is emptied rather than left half a path.
    const int n = snprintf(destination, size, "%s%s%s%s", a, b, c, d);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        destination[0] = '\0';
        return false;
    }
    return true;
}

// A part longer than 259 characters is cut to that length, so the copy always ends with a zero.
void CopyPart(char (&out)[kPathMax], const char* from, size_t count) {
    count = count < kPathMax - 1 ? count : kPathMax - 1;
    memcpy(out, from, count);
    out[count] = '\0';
}

// Swaps characters one for one, so the length never changes. The unsigned char cast is needed
// because tolower is undefined for negative values.
void LowerBackslash(char* text) {
    for (; *text; ++text) {
        *text = *text == '/' ? '\\' : static_cast<char>(tolower(static_cast<unsigned char>(*text)));
    }
}

}  // namespace

// "C:\GAME\a.tar.gz" gives "C:", "\GAME\", "a.tar" and ".gz". The dot is looked for in the name
// only, so "a.b\c" has no extension. A null path gives four empty parts.
void qvPathSplit(const char* path, qvPathParts& parts) {
    parts = qvPathParts{};
    const char* p = path ? path : "";
    if (p[0] && p[1] == ':') {
        CopyPart(parts.drive, p, 2);
        p += 2;
    }
    const char* name = p;
    for (const char* q = p; *q; ++q) {
        name = IsSeparator(*q) ? q + 1 : name;
    }
    CopyPart(parts.folder, p, static_cast<size_t>(name - p));
    const char* dot = strrchr(name, '.');
    const char* end = name + strlen(name);
    CopyPart(parts.name, name, static_cast<size_t>((dot ? dot : end) - name));
    CopyPart(parts.extension, dot ? dot : end, static_cast<size_t>(end - (dot ? dot : end)));
}

bool qvPathReplace(char* text, size_t size, const char* pattern, const char* replacement) {
    if (!text || !pattern || !pattern[0] || !replacement) {
        return false;
    }
    char* at = strstr(text, pattern);
    if (!at) {
        return false;
    }
    const size_t patternLength = strlen(pattern);
    const size_t replacementLength = strlen(replacement);
    const size_t length = strlen(text);
    // Room is checked before anything moves, so the text is unchanged on false. Turning ".bnk"
    // into ".station" in "a.bnk" needs 5 - 4 + 8 + 1 = 10 bytes.
    if (length - patternLength + replacementLength + 1 > size) {
        return false;
    }
    // The tail moves first, with its zero, or a longer replacement would overwrite it. The
    // replacement must not lie inside text, which has shifted by the time it is copied.
    memmove(at + replacementLength, at + patternLength, strlen(at + patternLength) + 1);
    memcpy(at, replacement, replacementLength);
    return true;
}

// All work is done on copies, so text changes only on success. With ignoreCase the whole result
// comes back lower-cased, not just the replaced part: "Data/Cars" with "data\" replaced by "X\"
// becomes "x\cars".
bool qvPathReplaceEx(char* text, size_t size, const char* pattern, const char* replacement, bool ignoreCase) {
    if (!text || !pattern || !replacement) {
        return false;
    }
    char work[kPathMax * 2];
    char from[kPathMax];
    char to[kPathMax];
    if (strlen(text) >= sizeof work || strlen(pattern) >= sizeof from || strlen(replacement) >= sizeof to) {
        return false;
    }
    strcpy(work, text);
    strcpy(from, pattern);
    strcpy(to, replacement);
    if (ignoreCase) {
        LowerBackslash(work);
        LowerBackslash(from);
        LowerBackslash(to);
    }
    if (!qvPathReplace(work, sizeof work, from, to) || strlen(work) >= size) {
        return false;
    }
    strcpy(text, work);
    return true;
}

// Compacts in place, with write never ahead of read. "C:\a\b\..\c" keeps "a\" and "b\", drops "b\"
// at the "..", and ends as "C:\a\c". An empty segment keeps its separator, so the two leading ones
// of "\\server\x" survive.
void qvPathNormalise(char* path) {
    if (!path) {
        return;
    }
    char* read = path;
    char* write = path;
    // The root part ("C:", a leading separator) is kept as it stands.
    if (read[0] && read[1] == ':') {
        write += 2;
        read += 2;
    }
    if (IsSeparator(*read)) {
        *write++ = *read++;
    }
    // Climbing never goes past this point. A ".." met here has nothing to remove and is kept as a
    // segment.
    char* root = write;
    while (*read) {
        const char* end = read;
        while (*end && !IsSeparator(*end)) {
            ++end;
        }
        const size_t count = static_cast<size_t>(end - read);
        const char separator = *end;
        const bool dot = count == 1 && read[0] == '.';
        const bool dotDot = count == 2 && read[0] == '.' && read[1] == '.';
        if (dotDot && write > root) {
            // Climb: drop the last kept segment unless it is itself a "..".
            char* cut = write - 1;  // its separator
            while (cut > root && !IsSeparator(cut[-1])) {
                --cut;
            }
            // Three characters starting with two dots are a kept "..\", which a further ".." must
            // not cancel: "..\..\a" stays as it is.
            const bool keptDotDot = (write - cut == 3 && cut[0] == '.' && cut[1] == '.');
            if (!keptDotDot) {
                write = cut;
            } else {
                memmove(write, read, count);
                write += count;
                if (separator) {
                    *write++ = separator;
                }
            }
        } else if (!dot && count > 0) {
            memmove(write, read, count);
            write += count;
            if (separator) {
                *write++ = separator;
            }
        } else if (count == 0 && separator) {
            *write++ = separator;
        }
        read = const_cast<char*>(end) + (separator ? 1 : 0);
    }
    *write = '\0';
}

void qvPathToLowerBackslash(char* path) {
    if (path) {
        LowerBackslash(path);
    }
}

// A colon anywhere makes the path not relative, so "C:a" and mounted drive names count as rooted.
// An empty path is relative, a null one is not.
bool qvPathIsRelative(const char* path) {
    return path && !strchr(path, ':') && !IsSeparator(path[0]);
}

// Returns a pointer into path, not a copy. It also stops at a colon, so "radio0:x" gives "x".
const char* qvPathFileName(const char* path) {
    if (!path) {
        return nullptr;
    }
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        name = (IsSeparator(*p) || *p == ':') ? p + 1 : name;
    }
    return name;
}

const char* qvPathExtension(const char* path) {
    if (!path) {
        return nullptr;
    }
    const char* dot = strrchr(path, '.');
    return dot ? dot : path + strlen(path);
}

bool qvPathFolder(char* destination, size_t size, const char* path) {
    qvPathParts parts;
    qvPathSplit(path, parts);
    return Compose(destination, size, parts.drive, parts.folder);
}

bool qvPathFileNameOf(char* destination, size_t size, const char* path) {
    qvPathParts parts;
    qvPathSplit(path, parts);
    return Compose(destination, size, parts.name, parts.extension);
}

// The separator is added whatever folder ends with, so pass folder without a closing one:
// "C:\GAME" and "Data/a.bnk" give "C:\GAME\a.bnk". Folder must not overlap destination.
bool qvPathInFolder(char* destination, size_t size, const char* folder, const char* path) {
    qvPathParts parts;
    qvPathSplit(path, parts);
    return Compose(destination, size, folder ? folder : "", "\\", parts.name, parts.extension);
}

bool qvPathWithFileName(char* destination, size_t size, const char* path, const char* name) {
    qvPathParts parts;
    qvPathSplit(path, parts);
    return Compose(destination, size, parts.drive, parts.folder, name ? name : "");
}

// The extension must bring its own dot. Null or empty removes the old one. The path is rewritten
// only once the result is known to fit.
bool qvPathWithExtension(char* path, size_t size, const char* extension) {
    if (!path) {
        return false;
    }
    qvPathParts parts;
    qvPathSplit(path, parts);
    char out[kPathMax * 4];
    if (!Compose(out, sizeof out, parts.drive, parts.folder, parts.name, extension ? extension : "") ||
        strlen(out) >= size) {
        return false;
    }
    strcpy(path, out);
    return true;
}

// Removes one separator at most, so "C:\" becomes "C:" and a lone "\" becomes empty.
void qvPathTrimSeparator(char* path) {
    const size_t length = path ? strlen(path) : 0;
    if (length && IsSeparator(path[length - 1])) {
        path[length - 1] = '\0';
    }
}

bool qvPathAddSeparator(char* path, size_t size) {
    const size_t length = path ? strlen(path) : 0;
    if (length == 0 || IsSeparator(path[length - 1]) || path[length - 1] == ':') {
        return true;
    }
    // Two more bytes are needed: the separator and the zero.
    if (length + 2 > size) {
        return false;
    }
    path[length] = '\\';
    path[length + 1] = '\0';
    return true;
}

#pragma once
// Internal to qvFile: other targets include qvFile/qvFile.h instead.
// Path texts in the native form: splitting, composing and normalising. "/" and "\" both separate.
// Destinations are sized; a result that does not fit leaves the destination empty (or the text as it was).

#include <cstddef>

constexpr size_t kPathMax = 260;  // a composed path and its zero

// Splits a path into drive ("C:"), folder (up to the last separator), file name and extension (from the
// last dot of the name). Each part gets kPathMax bytes.
struct qvPathParts {
    char drive[kPathMax];
    char folder[kPathMax];
    char name[kPathMax];
    char extension[kPathMax];
};
void qvPathSplit(const char* path, qvPathParts& parts);

// Replaces the first occurrence of pattern in place; false when absent or when there is no room.
bool qvPathReplace(char* text, size_t size, const char* pattern, const char* replacement);
// The same through a work copy; with ignoreCase the three texts are lower-cased with "/" made "\" first.
bool qvPathReplaceEx(char* text, size_t size, const char* pattern, const char* replacement, bool ignoreCase);
// Removes "." segments and ".." segments with the segment before them, in place.
void qvPathNormalise(char* path);
void qvPathToLowerBackslash(char* path);
bool qvPathIsRelative(const char* path);
const char* qvPathFileName(const char* path);   // after the last "/", ":" or "\"
const char* qvPathExtension(const char* path);  // the last ".", or the end
bool qvPathFolder(char* destination, size_t size, const char* path);                       // drive and folder
bool qvPathFileNameOf(char* destination, size_t size, const char* path);                   // name and extension
bool qvPathInFolder(char* destination, size_t size, const char* folder, const char* path); // folder\name.ext
bool qvPathWithFileName(char* destination, size_t size, const char* path, const char* name);
bool qvPathWithExtension(char* path, size_t size, const char* extension);                  // in place
void qvPathTrimSeparator(char* path);
bool qvPathAddSeparator(char* path, size_t size);  // "\" unless it ends with "/", ":" or "\" or is empty

/*
 * Tells whether a path stays inside a folder, in two independent ways: from its text alone,
 * segment by segment, and by resolving links on disk. Neither check keeps state or changes the
 * disk.
 */
#include "qvFile/qvFileInnerPath.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "qvFile/qvFileLibrary.h"
#include "qvFile/qvFileSystem.h"
#include "qvSys/qvSysLog.h"

namespace {

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

// The system path of a qvFile path without its trailing separators (lstat then sees a link itself).
bool SystemPathWithoutTrailingSeparator(const char* path, char (&out)[kFileSystemPathSize]) {
    if (!path || !qvFileSystemPath(path, out, sizeof out)) {
        return false;
    }
    size_t length = strlen(out);
    // Stopping at one character keeps the root "/" from becoming an empty path.
    while (length > 1 && out[length - 1] == '/') {
        out[--length] = '\0';
    }
    return true;
}

}  // namespace

bool qvFileIsInnerPath(const char* path) {
    if (!path || !path[0] || IsPathSeparator(path[0])) {
        return false;
    }
    for (const char* p = path; *p;) {
        const char* end = p;
        for (; *end && !IsPathSeparator(*end); ++end) {
            if (static_cast<unsigned char>(*end) < 0x20 || *end == ':') {
                return false;
            }
        }
        // Only a segment of exactly two dots is refused: "a/../b" fails at its second segment,
        // while "a/..b" passes.
        if (end - p == 2 && p[0] == '.' && p[1] == '.') {
            return false;
        }
        p = *end ? end + 1 : end;
    }
    return true;
}

bool qvFilePackFolderStaysInside(const char* packs, const char* pack) {
    char systemPack[kFileSystemPathSize];
    char systemPacks[kFileSystemPathSize];
    if (!SystemPathWithoutTrailingSeparator(pack, systemPack) || !SystemPathWithoutTrailingSeparator(packs, systemPacks)) {
        return false;
    }
    struct stat st;
    if (lstat(systemPack, &st) != 0 || !S_ISLNK(st.st_mode)) {
        return true;
    }
    char realPacks[PATH_MAX];
    char realPack[PATH_MAX];
    // realpath fails when a component does not exist, so a dangling link counts as outside.
    bool inside = realpath(systemPacks, realPacks) && realpath(systemPack, realPack);
    if (inside) {
        const size_t length = strlen(realPacks);
        // The slash test ends the match on a whole folder name: with packs at /data/packs, a link
        // to /data/packs2/a shares the prefix but has '2' there and is refused.
        inside = strncmp(realPack, realPacks, length) == 0 && realPack[length] == '/';
    }
    if (!inside) {
        QV_LOG_ERR(qvFileGetLibrary(), "qvFile: the pack folder \"%s\" links outside its packs folder; refused", pack);
    }
    return inside;
}

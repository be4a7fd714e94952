// The per-user folder: $XDG_DATA_HOME/Marovane, or ~/.local/share/Marovane.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sys/SysInfo.h"

namespace {

const char* HomeFolder() {
    const char* home = getenv("HOME");
    if (home && home[0]) {
        return home;
    }
    const passwd* entry = getpwuid(getuid());
    return entry ? entry->pw_dir : nullptr;
}

// Makes every folder of the path that is missing; an existing folder is fine.
bool MakeFolders(char* path) {
    for (char* p = path + 1; *p; ++p) {
        if (*p != '/') {
            continue;
        }
        *p = '\0';
        const bool made = mkdir(path, 0700) == 0 || errno == EEXIST;
        *p = '/';
        if (!made) {
            return false;
        }
    }
    if (mkdir(path, 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat info {};
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool SysGetUserFolder(char* out, size_t size) {
    if (!out || size == 0) {
        return false;
    }
    out[0] = '\0';
    int length = -1;
    const char* dataHome = getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/') {  // relative values are ignored, as the base-directory rules say
        length = snprintf(out, size, "%s/%s", dataHome, kSysUserFolderName);
    } else if (const char* home = HomeFolder()) {
        length = snprintf(out, size, "%s/.local/share/%s", home, kSysUserFolderName);
    }
    if (length < 0 || static_cast<size_t>(length) >= size || !MakeFolders(out)) {
        out[0] = '\0';
        return false;
    }
    return true;
}

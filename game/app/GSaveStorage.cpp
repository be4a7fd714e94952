/*
 * Keeps player saves as plain files in one folder per slot under the user's "savegame" folder.
 * OpenContainer builds and creates that folder and sets the open flag; WriteFile refuses to work
 * until it has succeeded, then writes into the stored folder path. Failures are reported to the
 * caller as false.
 */
#include "app/GSaveStorage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "data/GSFile.h"
#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {
constexpr const char* kSaveFolderName = "savegame";

bool MakeFolder(const char* path) {
    // A folder left by an earlier save counts as success.
    if (mkdir(path, 0755) == 0 || errno == EEXIST) {
        return true;
    }
    QV_LOG_ERR(g_gameLibrary, "GSaveFolderStorage: cannot make \"%s\": %s", path, strerror(errno));
    return false;
}
}  // namespace

bool GSaveStorage::IsReady() { return GetFileService().IsProfileStorageReady(); }

bool GSaveFolderStorage::OpenContainer(const char* slotName, const wchar_t* description) {
    // Cleared first, so a failed open cannot leave the previous slot's container writable.
    open = false;
    char user[kSysPathSize];
    QV_GUARD_RET(g_gameLibrary, slotName && *slotName && !strchr(slotName, '/'), false,
                 "GSaveFolderStorage::OpenContainer: bad slot name");
    if (!SysGetUserFolder(user, sizeof user)) {
        QV_LOG_ERR(g_gameLibrary, "GSaveFolderStorage::OpenContainer: no per-user folder");
        return false;
    }
    char saves[kSysPathSize];
    const int savesLength = snprintf(saves, sizeof saves, "%s/%s", user, kSaveFolderName);
    const int length = snprintf(folder, sizeof folder, "%s/%s", saves, slotName);
    // This also catches a cut-off saves path: it already fills its buffer, so adding a slash and
    // the slot name must overflow folder.
    QV_GUARD_RET(g_gameLibrary, savesLength > 0 && length > 0 && static_cast<size_t>(length) < sizeof folder,
                 false, "GSaveFolderStorage::OpenContainer: path too long (kSysPathSize=%zu)", kSysPathSize);
    // mkdir makes one level only, so the parent comes first.
    open = MakeFolder(saves) && MakeFolder(folder);
    return open;
}

bool GSaveFolderStorage::WriteFile(const char* fileName, const uint8_t* data, uint32_t size) {
    QV_GUARD_RET(g_gameLibrary, open && fileName && (data || size == 0), false,
                 "GSaveFolderStorage::WriteFile: no open container");
    char path[kSysPathSize];
    char temporary[kSysPathSize];
    const int length = snprintf(path, sizeof path, "%s/%s", folder, fileName);
    const int tempLength = snprintf(temporary, sizeof temporary, "%s/%s.new", folder, fileName);
    // The temporary path is four characters longer than the final one, so checking it covers both.
    QV_GUARD_RET(g_gameLibrary, length > 0 && tempLength > 0 && static_cast<size_t>(tempLength) < sizeof temporary,
                 false, "GSaveFolderStorage::WriteFile: path too long (kSysPathSize=%zu)", kSysPathSize);
    FILE* file = fopen(temporary, "wb");
    if (!file) {
        QV_LOG_ERR(g_gameLibrary, "GSaveFolderStorage::WriteFile: cannot create \"%s\": %s", temporary,
                   strerror(errno));
        return false;
    }
    const bool written = fwrite(data, 1, size, file) == size;
    // Closing flushes buffered bytes and can fail even after a full fwrite, so the rename waits
    // for both results.
    const bool closed = fclose(file) == 0;
    if (!written || !closed || rename(temporary, path) != 0) {
        QV_LOG_ERR(g_gameLibrary, "GSaveFolderStorage::WriteFile: \"%s\" not written: %s", path, strerror(errno));
        remove(temporary);
        return false;
    }
    return true;
}

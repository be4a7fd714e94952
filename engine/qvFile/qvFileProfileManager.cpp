/*
 * Keeps the table of player profiles in memory and carries each change over to the save folders
 * and the list file. Names and ids are parallel arrays whose order matters, because ids are handed
 * out again in that order when the list is read. Append is the single way in for new names, from
 * Add as well as from loading; Add, Rename, Delete and SetCurrent then call WriteList. Save files
 * are reached through the selected id, so Select must come before WriteSaveFile and ReadSaveFile.
 */
#include "qvFile/qvFileProfileManager.h"

#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include "qvFile/qvFileCrc.h"
#include "qvFile/qvFileDirectAccess.h"
#include "qvFile/qvFileLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

// Cuts the name to 31 characters; null becomes an empty name.
void CopyName(char (&out)[kProfileNameSize], const char* name) {
    snprintf(out, sizeof out, "%s", name ? name : "");
}

// The folder of a profile in the save-game kind: the storage root, "savegame", the name.
bool ProfileFolder(const char* name, char* out, size_t size) {
    char kind[kFilePathSize];
    if (!qvFileBuildKindFolder(QV_STORAGE_SAVEGAME, kind)) {
        return false;
    }
    const int n = snprintf(out, size, "%s\\%s", kind, name);
    // Delete removes the whole tree at this path and Rename moves it, so a cut path, a name that
    // is not plain and a path outside the storage root are all refused.
    return n > 0 && static_cast<size_t>(n) < size && qvFileIsPlainName(name) && qvFileStaysUnderStorageRoot(out);
}

// The one rule for a profile name, wherever a name comes in; a refused name is logged.
bool AcceptName(const char* name, const char* where) {
    if (qvFileIsPlainName(name)) {
        return true;
    }
    QV_LOG_ERR(qvFileGetLibrary(),
               "qvFileProfileManager::%s=> the name \"%s\" is refused: it holds a path separator, \"..\", a drive or "
               "device prefix or a control byte",
               where, name ? name : "");
    return false;
}

// The id, or the next one after it (within 16 bits) that none of the first `count` ids but `except` has.
uint64_t StepPastTaken(uint64_t id, const uint64_t* taken, int count, int except) {
    // At most 32 ids can be taken, so one of the 33 candidates tried here is free. The step wraps
    // within 16 bits: if 0xFFFF is taken, 0 is tried next.
    for (int tries = 0; tries <= kProfileCapacity; ++tries) {
        bool isFree = true;
        for (int i = 0; i < count && isFree; ++i) {
            isFree = i == except || taken[i] != id;
        }
        if (isFree) {
            break;
        }
        id = (id + 1) & kProfileIdMask;
    }
    return id;
}

}  // namespace

// The CRC is taken of the name as spelled, so "Anna" and "anna" hash differently although
// IndexOfName treats them as one name.
uint64_t qvFileProfileId(const char* name) {
    if (!name) {
        return 0;
    }
    return qvFileCrc32(name, strlen(name)) & kProfileIdMask;
}

qvFileProfileManager* qvFileGetProfileManager() {
    static qvFileProfileManager manager;
    return &manager;
}

void qvFileProfileManager::Clear() {
    memset(names, 0, sizeof names);
    memset(ids, 0, sizeof ids);
    count = 0;
    selectedId = 0;
    selectedIndex = -1;
    selectedName[0] = '\0';
    currentId = 0;
}

// The given name is compared uncut, so one longer than 31 characters matches nothing; Append and
// Rename cut theirs first.
int qvFileProfileManager::IndexOfName(const char* name) const {
    for (int i = 0; name && i < count; ++i) {
        if (strcasecmp(names[i], name) == 0) {
            return i;
        }
    }
    return -1;
}

int qvFileProfileManager::IndexOfId(uint64_t id) const {
    for (int i = 0; i < count; ++i) {
        if (ids[i] == id) {
            return i;
        }
    }
    return -1;
}

// With except at -1 every listed id counts as taken. Rename passes the profile's own index, so
// that its present id does not stand in its way.
uint64_t qvFileProfileManager::FreeId(const char* name, int except) const {
    return StepPastTaken(qvFileProfileId(name), ids, count, except);
}

uint64_t qvFileProfileManager::IdOnReading(int index) const {
    // Replays how LoadList hands out ids, in list order. If A and B both hash to 7, they get 7 and
    // 8; once A is deleted, B still has 8 in memory but would get 7 on the next reading.
    uint64_t onReading[kProfileCapacity] = {};
    for (int i = 0; i <= index; ++i) {
        onReading[i] = StepPastTaken(qvFileProfileId(names[i]), onReading, i, -1);
    }
    return onReading[index];
}

uint64_t qvFileProfileManager::GetIdOfName(const char* name) {
    if (!name) {
        return 0;
    }
    const int index = IndexOfName(name);
    return index >= 0 ? ids[index] : FreeId(name, -1);
}

// An id no profile has is still stored, but with index -1 and an empty name; the save-file methods
// then refuse to work.
void qvFileProfileManager::Select(uint64_t id) {
    selectedId = id;
    selectedIndex = IndexOfId(id);
    selectedName[0] = '\0';
    if (selectedIndex >= 0) {
        CopyName(selectedName, names[selectedIndex]);
    }
}

bool qvFileProfileManager::SetCurrent(uint64_t id) {
    if (!GetNameOfId(id)) {
        return false;
    }
    // The new current id stays in memory even when the list cannot be written; false then tells
    // only that it was not stored.
    currentId = id;
    return WriteList();
}

const char* qvFileProfileManager::GetName(int index) {
    return index >= 0 && index < count ? names[index] : "";
}

// The answer points into the name table, where Delete moves later names down, so it should not be
// kept across changes to the list.
const char* qvFileProfileManager::GetNameOfId(uint64_t id) {
    const int index = IndexOfId(id);
    return index >= 0 ? names[index] : nullptr;
}

bool qvFileProfileManager::Append(const char* name, const char* where) {
    qvLibrary& lib = qvFileGetLibrary();
    if (!name || !name[0]) {
        QV_LOG_ERR(lib, "qvFileProfileManager::%s=> empty name refused", where);
        return false;
    }
    if (count >= kProfileCapacity) {
        QV_LOG_ERR(lib, "qvFileProfileManager::%s(%s)=> kProfileCapacity=%d profiles exist", where, name,
                   kProfileCapacity);
        return false;
    }
    // Cut before the checks, so that they see the name as it will be stored: two long names with
    // the same first 31 characters count as the same profile.
    char cut[kProfileNameSize];
    CopyName(cut, name);
    if (!AcceptName(cut, where)) {
        return false;
    }
    const int same = IndexOfName(cut);
    if (same >= 0) {
        // One folder serves names that differ only in case.
        QV_LOG_ERR(lib, "qvFileProfileManager::%s=> the name \"%s\" is refused: the profile \"%s\" has it", where, cut,
                   names[same]);
        return false;
    }
    // The id is chosen while count still leaves out the new slot; count goes up only once both
    // arrays are about to be complete.
    ids[count] = FreeId(cut, -1);
    CopyName(names[count++], cut);
    return true;
}

bool qvFileProfileManager::Add(const char* name) {
    if (!Append(name, "Add")) {
        return false;
    }
    WriteList();  // the name stays in memory even when the list cannot be written
    return true;
}

// The profile's folder moves with its name. A profile that has saved nothing has no folder yet:
// there is nothing to move then.
bool qvFileProfileManager::Rename(const char* oldName, const char* newName) {
    const int index = IndexOfName(oldName);
    if (index < 0 || !newName || !newName[0]) {
        return false;
    }
    char cut[kProfileNameSize];
    CopyName(cut, newName);
    if (!AcceptName(cut, "Rename")) {
        return false;
    }
    // Finding the profile itself is no clash; that is how a name can change only in case.
    const int clash = IndexOfName(cut);
    if (clash >= 0 && clash != index) {
        return false;
    }
    char from[kFilePathSize + kProfileNameSize];
    char to[kFilePathSize + kProfileNameSize];
    char systemFrom[kFileSystemPathSize];
    char systemTo[kFileSystemPathSize];
    if (!ProfileFolder(names[index], from, sizeof from) || !ProfileFolder(cut, to, sizeof to) ||
        !qvFileSystemPath(from, systemFrom, sizeof systemFrom) || !qvFileSystemPath(to, systemTo, sizeof systemTo)) {
        return false;
    }
    struct stat fromStat;
    struct stat toStat;
    // The new name may lead to the very folder being renamed, as with a change of case. Equal
    // inode and device numbers tell that from a different folder, which must not be replaced.
    const bool hasFolder = stat(systemFrom, &fromStat) == 0;
    const bool targetExists = stat(systemTo, &toStat) == 0;
    if (targetExists && !(hasFolder && fromStat.st_ino == toStat.st_ino && fromStat.st_dev == toStat.st_dev)) {
        return false;  // another folder already has that name
    }
    if (hasFolder) {
        // Rebuild the target beside the source so that a change of case renames the real folder.
        const char* slash = strrchr(systemFrom, '/');
        char target[kFileSystemPathSize];
        // Keeps the parent with its slash and puts the new name behind it: "/s/savegame/anna" and
        // "Anna" give the first 12 characters plus "Anna".
        const int n = snprintf(target, sizeof target, "%.*s%s", slash ? static_cast<int>(slash - systemFrom + 1) : 0,
                               systemFrom, cut);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof target || rename(systemFrom, target) != 0) {
            return false;
        }
    }
    // Memory changes only after the folder has moved, so any failure above leaves name and folder
    // in step. A false from WriteList comes after both have changed.
    CopyName(names[index], cut);
    ids[index] = FreeId(cut, index);
    return WriteList();
}

bool qvFileProfileManager::Delete(const char* name) {
    const int index = IndexOfName(name);
    if (index < 0) {
        return false;
    }
    // By the name itself: two names may share an id, and only this one's folder must go.
    char folder[kFilePathSize + kProfileNameSize];
    if (ProfileFolder(names[index], folder, sizeof folder)) {
        qvFileRemoveTree(folder);
    }
    // The later profiles move down one by one instead of the last filling the gap, because list
    // order decides the ids on the next reading. Each id moves with its name.
    for (int i = index + 1; i < count; ++i) {
        memcpy(names[i - 1], names[i], kProfileNameSize);
        ids[i - 1] = ids[i];
    }
    --count;
    memset(names[count], 0, kProfileNameSize);
    ids[count] = 0;
    WriteList();
    return true;
}

void qvFileProfileManager::GetSelectedFolder(char* buffer, int size) {
    if (buffer && size > 0) {
        snprintf(buffer, static_cast<size_t>(size), "%s%s\\%s", qvFileGetStorageRoot(), "savegame", selectedName);
    }
}

bool qvFileProfileManager::WriteSaveFile(const char* name, const void* data, uint32_t size) {
    if (!GetNameOfId(selectedId)) {
        return false;
    }
    qvFileDirectAccess file;
    file.SetUseDevicePaths(false);
    // The storage item must be set before the file is opened. A short write counts as failure, and
    // Close runs whichever step failed.
    bool ok = file.SetStorageItem(selectedId, QV_STORAGE_SAVEGAME, name) && file.Open(name, false, true);
    ok = ok && file.Write(data, size) == size;
    file.Close();
    return ok;
}

bool qvFileProfileManager::ReadSaveFile(const char* name, void* buffer, uint32_t capacity, uint32_t* outSize) {
    if (outSize) {
        *outSize = 0;
    }
    if (!GetNameOfId(selectedId)) {
        return false;
    }
    qvFileDirectAccess file;
    file.SetUseDevicePaths(false);
    if (!file.SetStorageItem(selectedId, QV_STORAGE_SAVEGAME, name) || !file.Open(name, true, false)) {
        return false;
    }
    // A file longer than capacity is read only up to it and still answers true; outSize tells how
    // many bytes arrived.
    const uint32_t n = file.Read(buffer, capacity);
    if (outSize) {
        *outSize = n;
    }
    file.Close();
    return true;
}

#include "qvFile/qvFileProfileManager.h"

#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include "qvFile/qvFileCrc.h"
#include "qvFile/qvFileDirectAccess.h"
#include "qvFile/qvFileLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

void CopyName(char (&out)[kProfileNameSize], const char* name) {
    snprintf(out, sizeof out, "%s", name ? name : "");
}

void PutLE16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLE32(uint8_t* p, uint32_t v) {
    PutLE16(p, v & 0xFFFF);
    PutLE16(p + 2, v >> 16);
}

uint32_t GetLE32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// The folder of a profile in the save-game kind: the storage root, "savegame", the name.
bool ProfileFolder(const char* name, char* out, size_t size) {
    char kind[kFilePathSize];
    if (!qvFileBuildKindFolder(QV_STORAGE_SAVEGAME, kind)) {
        return false;
    }
    const int n = snprintf(out, size, "%s\\%s", kind, name);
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

}  // namespace

uint64_t qvFileProfileId(const char* name) {
    if (!name) {
        return 0;
    }
    return qvFileCrc32(name, strlen(name)) & 0xFFFFu;
}

qvFileProfileManager* qvFileGetProfileManager() {
    static qvFileProfileManager manager;
    return &manager;
}

void qvFileProfileManager::Clear() {
    memset(names, 0, sizeof names);
    count = 0;
    selectedId = 0;
    selectedIndex = -1;
    selectedName[0] = '\0';
    currentId = 0;
}

int qvFileProfileManager::IndexOfName(const char* name) const {
    for (int i = 0; name && i < count; ++i) {
        if (strcasecmp(names[i], name) == 0) {
            return i;
        }
    }
    return -1;
}

void qvFileProfileManager::ListPath(char* out, int size) {
    snprintf(out, static_cast<size_t>(size), "%s%s\\%s", qvFileGetStorageRoot(), "savegame", kProfileListFileName);
}

void qvFileProfileManager::Select(uint64_t id) {
    selectedId = id;
    selectedIndex = -1;
    selectedName[0] = '\0';
    for (int i = 0; i < count; ++i) {
        if (qvFileProfileId(names[i]) == id) {
            selectedIndex = i;
            CopyName(selectedName, names[i]);
            return;
        }
    }
}

bool qvFileProfileManager::SetCurrent(uint64_t id) {
    if (!GetNameOfId(id)) {
        return false;
    }
    currentId = id;
    return WriteList();
}

const char* qvFileProfileManager::GetName(int index) {
    return index >= 0 && index < count ? names[index] : "";
}

const char* qvFileProfileManager::GetNameOfId(uint64_t id) {
    for (int i = 0; i < count; ++i) {
        if (qvFileProfileId(names[i]) == id) {
            return names[i];
        }
    }
    return nullptr;
}

bool qvFileProfileManager::Add(const char* name) {
    if (!name || !name[0]) {
        QV_LOG_ERR(qvFileGetLibrary(), "qvFileProfileManager::Add=> empty name refused");
        return false;
    }
    if (count >= kProfileCapacity) {
        QV_LOG_ERR(qvFileGetLibrary(), "qvFileProfileManager::Add(%s)=> kProfileCapacity=%d profiles exist", name,
                   kProfileCapacity);
        return false;
    }
    char cut[kProfileNameSize];
    CopyName(cut, name);
    if (!AcceptName(cut, "Add") || IndexOfName(cut) >= 0) {
        return false;
    }
    CopyName(names[count++], cut);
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
    const bool hasFolder = stat(systemFrom, &fromStat) == 0;
    const bool targetExists = stat(systemTo, &toStat) == 0;
    if (targetExists && !(hasFolder && fromStat.st_ino == toStat.st_ino && fromStat.st_dev == toStat.st_dev)) {
        return false;  // another folder already has that name
    }
    if (hasFolder) {
        // Rebuild the target beside the source so that a change of case renames the real folder.
        const char* slash = strrchr(systemFrom, '/');
        char target[kFileSystemPathSize];
        const int n = snprintf(target, sizeof target, "%.*s%s", slash ? static_cast<int>(slash - systemFrom + 1) : 0,
                               systemFrom, cut);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof target || rename(systemFrom, target) != 0) {
            return false;
        }
    }
    CopyName(names[index], cut);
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
    for (int i = index + 1; i < count; ++i) {
        memcpy(names[i - 1], names[i], kProfileNameSize);
    }
    --count;
    memset(names[count], 0, kProfileNameSize);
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
    const uint32_t n = file.Read(buffer, capacity);
    if (outSize) {
        *outSize = n;
    }
    file.Close();
    return true;
}

bool qvFileProfileManager::LoadList() {
    Clear();
    char path[kFilePathSize + 32];
    ListPath(path, sizeof path);
    qvFileDirectAccess file;
    file.SetUseDevicePaths(false);
    if (!file.Open(path, true, false)) {
        return true;
    }
    qvLibrary& lib = qvFileGetLibrary();
    uint64_t saved = 0;
    for (;;) {
        uint8_t word[2];
        const uint32_t got = file.Read(word, 2);
        if (got != 2) {
            if (got != 0) {
                QV_LOG_ERR(lib, "qvFileProfileManager::LoadList=> %s ends inside a name length", kProfileListFileName);
            }
            break;
        }
        const uint32_t length = uint32_t{word[0]} | (uint32_t{word[1]} << 8);
        if (length == kProfileListEnd) {
            uint8_t id[8];
            if (file.Read(id, 8) != 8) {
                QV_LOG_ERR(lib, "qvFileProfileManager::LoadList=> %s ends inside the current id", kProfileListFileName);
                break;
            }
            saved = uint64_t{GetLE32(id)} | (uint64_t{GetLE32(id + 4)} << 32);
            continue;
        }
        if (length == 0 || length >= static_cast<uint32_t>(kProfileNameSize)) {
            QV_LOG_ERR(lib, "qvFileProfileManager::LoadList=> name length %u outside 1..%d; the list ends here",
                       static_cast<unsigned>(length), kProfileNameSize - 1);
            break;
        }
        char name[kProfileNameSize] = {};
        if (file.Read(name, length) != length) {
            QV_LOG_ERR(lib, "qvFileProfileManager::LoadList=> %s ends inside a name", kProfileListFileName);
            break;
        }
        if (name[0] == '\0') {
            // An empty name would be written back as a zero length, which ends the list there.
            QV_LOG_ERR(lib, "qvFileProfileManager::LoadList=> a name of %s begins with a zero byte; skipped",
                       kProfileListFileName);
            continue;
        }
        if (memchr(name, 0, length) || !AcceptName(name, "LoadList")) {
            if (memchr(name, 0, length)) {
                QV_LOG_ERR(lib, "qvFileProfileManager::LoadList=> a name of %s holds a zero byte; skipped",
                           kProfileListFileName);
            }
            continue;
        }
        if (count < kProfileCapacity) {
            CopyName(names[count++], name);
        }
    }
    file.Close();
    if (count == 0) {
        return true;
    }
    currentId = GetNameOfId(saved) ? saved : qvFileProfileId(names[0]);
    Select(currentId);
    return true;
}

// The save-game folder is made first: nothing else creates it before the first save.
bool qvFileProfileManager::WriteList() {
    char folder[kFilePathSize];
    if (qvFileBuildKindFolder(QV_STORAGE_SAVEGAME, folder)) {
        qvFileCreatePath(folder);
    }
    char path[kFilePathSize + 32];
    ListPath(path, sizeof path);
    qvFileDirectAccess file;
    file.SetUseDevicePaths(false);
    if (!file.Open(path, false, true)) {
        QV_LOG_ERR(qvFileGetLibrary(), "qvFileProfileManager::WriteList=> cannot create %s", path);
        return false;
    }
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        uint8_t length[2];
        const uint32_t n = static_cast<uint32_t>(strlen(names[i]));
        PutLE16(length, n);
        ok = file.Write(length, 2) == 2 && file.Write(names[i], n) == n;
    }
    uint8_t tail[10];
    PutLE16(tail, kProfileListEnd);
    PutLE32(tail + 2, static_cast<uint32_t>(currentId));
    PutLE32(tail + 6, static_cast<uint32_t>(currentId >> 32));
    ok = ok && file.Write(tail, sizeof tail) == sizeof tail;
    file.Close();
    return ok;
}

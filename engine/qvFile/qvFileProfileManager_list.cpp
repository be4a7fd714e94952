// "ProfileList.dat": read at start, completed from the profile folders when it does not decode, and
// replaced as a whole after every change.

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "qvFile/qvFileDirectAccess.h"
#include "qvFile/qvFileLibrary.h"
#include "qvFile/qvFileProfileManager.h"
#include "qvSys/qvSysLog.h"

namespace {

// Two bytes of marker and eight of id.
constexpr size_t kListTailSize = 10;  // the end marker and the current id
// 32 * (2 + 32) + 10 = 1098 bytes. Names hold at most 31 characters, so the longest real list is
// 1066 bytes and WriteList needs no check while filling its buffer.
constexpr size_t kListMaxSize = kProfileCapacity * (2 + kProfileNameSize) + kListTailSize;

std::atomic<qvFileListHook> g_listHook{nullptr};

bool ListStep(qvFileListStep step) {
    // Loaded once, so the pointer tested is the pointer called even if SetWriteHook runs in
    // between. Without a hook every step is allowed.
    const qvFileListHook hook = g_listHook.load();
    return !hook || hook(step);
}

void ListPutLE16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Low half first: 0x12345678 is stored as 78 56 34 12, whatever the byte order of the machine.
void ListPutLE32(uint8_t* p, uint32_t v) {
    ListPutLE16(p, v & 0xFFFF);
    ListPutLE16(p + 2, v >> 16);
}

uint32_t ListGetLE32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// write may take only part of the bytes, so the rest is offered again, and an interrupted call is
// repeated. A result of 0 counts as failure, as the loop might otherwise never end.
bool ListWriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Flushes the folder that holds a path, so that a rename in it outlives a power cut.
bool ListSyncFolderOf(const char* systemPath) {
    char folder[kFileSystemPathSize];
    const char* slash = strrchr(systemPath, '/');
    // The slash is kept, so a file directly under the root gives "/" and not an empty path; a path
    // without a slash gives the current folder.
    snprintf(folder, sizeof folder, "%.*s", slash ? static_cast<int>(slash - systemPath) + 1 : 1,
             slash ? systemPath : ".");
    if (!ListStep(LIST_STEP_SYNC_FOLDER)) {
        return false;
    }
    // A folder can be opened only for reading, which is enough for fsync to flush its entries.
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

// Writes the bytes beside the file, flushes them, and renames them over it: a reader finds the old
// list or the new one, never a part of either.
bool ReplaceListFile(const char* systemPath, const uint8_t* data, size_t size) {
    qvLibrary& lib = qvFileGetLibrary();
    char next[kFileSystemPathSize];
    // The new file lies in the same folder because rename replaces a file in one step only within
    // one file system.
    const int length = snprintf(next, sizeof next, "%s%s", systemPath, kProfileListNewSuffix);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof next) {
        QV_LOG_ERR(lib, "qvFileProfileManager::WriteList=> the path %s is too long", systemPath);
        return false;
    }
    // O_TRUNC clears whatever an interrupted rewrite left under this name.
    const int fd = ListStep(LIST_STEP_OPEN) ? open(next, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
    if (fd < 0) {
        QV_LOG_ERR(lib, "qvFileProfileManager::WriteList=> cannot create %s: %s", next, strerror(errno));
        return false;
    }
    const char* failed = nullptr;
    // The flush has to come before the rename; otherwise a power cut could leave the list's name
    // on a file whose bytes never reached the disc.
    if (!ListStep(LIST_STEP_WRITE) || !ListWriteAll(fd, data, size)) {
        failed = "write";
    } else if (!ListStep(LIST_STEP_SYNC) || fsync(fd) != 0) {
        failed = "flush";
    }
    // The hook's answer is kept aside so that close runs even when the step is refused, and the
    // descriptor is not leaked. The first failure keeps its place in the log message.
    const bool closeAllowed = ListStep(LIST_STEP_CLOSE);
    if (close(fd) != 0 || !closeAllowed) {
        failed = failed ? failed : "close";
    }
    if (!failed && (!ListStep(LIST_STEP_RENAME) || rename(next, systemPath) != 0)) {
        failed = "rename";
    }
    if (failed) {
        QV_LOG_ERR(lib, "qvFileProfileManager::WriteList=> cannot %s %s (%s): the list is unchanged", failed, next,
                   strerror(errno));
        unlink(next);
        return false;
    }
    // The new list is already in place here; a failure means only that the rename might not
    // outlive a power cut.
    if (!ListSyncFolderOf(systemPath)) {
        QV_LOG_ERR(lib, "qvFileProfileManager::WriteList=> cannot flush the folder of %s: %s", systemPath,
                   strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

void qvFileProfileManager::SetWriteHook(qvFileListHook hook) { g_listHook.store(hook); }

void qvFileProfileManager::ListPath(char* out, int size) {
    snprintf(out, static_cast<size_t>(size), "%s%s\\%s", qvFileGetStorageRoot(), "savegame", kProfileListFileName);
}

bool qvFileProfileManager::LoadList() {
    Clear();
    char path[kFilePathSize + 32];
    ListPath(path, sizeof path);
    qvFileDirectAccess file;
    file.SetUseDevicePaths(false);
    // A list that cannot be opened leaves the manager empty and is no error, as on a first start.
    if (!file.Open(path, true, false)) {
        return true;
    }
    qvLibrary& lib = qvFileGetLibrary();
    uint64_t saved = 0;
    bool whole = false;  // the list ended right after its end marker and current id
    // Reading goes on after the end marker to see whether the file really stops there: the next
    // read gives 0 bytes and whole stays true, while further bytes set it back to false.
    for (;;) {
        uint8_t word[2];
        const uint32_t got = file.Read(word, 2);
        if (got != 2) {
            if (got != 0) {
                whole = false;
                QV_LOG_ERR(lib, "qvFileProfileManager::LoadList=> %s ends inside a name length", kProfileListFileName);
            }
            break;
        }
        whole = false;
        const uint32_t length = uint32_t{word[0]} | (uint32_t{word[1]} << 8);
        // Tested before the range check, which would refuse 0xFFFF as a length.
        if (length == kProfileListEnd) {
            uint8_t id[8];
            if (file.Read(id, 8) != 8) {
                QV_LOG_ERR(lib, "qvFileProfileManager::LoadList=> %s ends inside the current id", kProfileListFileName);
                break;
            }
            saved = uint64_t{ListGetLE32(id)} | (uint64_t{ListGetLE32(id + 4)} << 32);
            whole = true;
            continue;
        }
        // With a wrong length the start of the next name is unknown, so reading stops. A bad name
        // of valid length is merely skipped, as its end is known.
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
        // The text would end at the zero byte, so the stored name would be shorter than the one in
        // the file.
        if (memchr(name, 0, length)) {
            QV_LOG_ERR(lib, "qvFileProfileManager::LoadList=> a name of %s holds a zero byte; skipped",
                       kProfileListFileName);
            continue;
        }
        // Surplus names are still read past, so that the end marker and the current id behind them
        // are found.
        if (count < kProfileCapacity) {  // the names after the 32nd are not taken
            Append(name, "LoadList");
        }
    }
    file.Close();
    if (!whole) {
        QV_LOG_WARN(lib, "qvFileProfileManager::LoadList=> %s does not decode: the profile folders found are added",
                    kProfileListFileName);
        AppendFolders();
    }
    if (count == 0) {
        return true;
    }
    // If no profile has the saved id, the first one becomes current; the empty list has returned
    // above, so ids[0] is a real profile. The current profile also starts as the selected one.
    currentId = GetNameOfId(saved) ? saved : ids[0];
    Select(currentId);
    return true;
}

void qvFileProfileManager::AppendFolders() {
    char kind[kFilePathSize];
    if (!qvFileBuildKindFolder(QV_STORAGE_SAVEGAME, kind)) {
        return;
    }
    char pattern[kFilePathSize + 4];
    snprintf(pattern, sizeof pattern, "%s\\*", kind);
    qvFileDirectAccess folders;
    folders.SetUseDevicePaths(false);
    int found = 0;
    for (const qvFileEntryRecord* entry = folders.FindFirst(pattern); entry; entry = folders.FindNext()) {
        const char* name = entry->name;
        // Names the list already gave are passed over here, before Append would log them as
        // duplicates.
        if (!entry->folder || strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || IndexOfName(name) >= 0) {
            continue;
        }
        // Append would cut the name to 31 characters, and the profile would then point to a folder
        // that does not exist.
        if (strlen(name) >= static_cast<size_t>(kProfileNameSize)) {
            QV_LOG_ERR(qvFileGetLibrary(), "qvFileProfileManager::LoadList=> the folder \"%s\" has too long a name for "
                       "a profile", name);
            continue;
        }
        found += Append(name, "LoadList") ? 1 : 0;
    }
    folders.FindClose();
    qvLogInfo(qvFileGetLibrary(), "qvFileProfileManager::LoadList=> %d profiles taken from their folders", found);
}

// The save-game folder is made first: nothing else creates it before the first save.
bool qvFileProfileManager::WriteList() {
    char folder[kFilePathSize];
    if (qvFileBuildKindFolder(QV_STORAGE_SAVEGAME, folder)) {
        qvFileCreatePath(folder);
    }
    char path[kFilePathSize + 32];
    ListPath(path, sizeof path);
    char systemPath[kFileSystemPathSize];
    if (!qvFileSystemPath(path, systemPath, sizeof systemPath)) {
        QV_LOG_ERR(qvFileGetLibrary(), "qvFileProfileManager::WriteList=> cannot create %s", path);
        return false;
    }
    uint8_t bytes[kListMaxSize];
    size_t size = 0;
    for (int i = 0; i < count; ++i) {
        // Append and Rename refuse empty names, so n lies within 1 to 31 and can be mistaken for
        // neither the end marker nor a bad length.
        const uint32_t n = static_cast<uint32_t>(strlen(names[i]));
        ListPutLE16(bytes + size, n);
        memcpy(bytes + size + 2, names[i], n);
        size += 2 + n;
    }
    // The id the current profile gets when the list is read again, which an id taken while the list
    // changed may not be.
    const int current = IndexOfId(currentId);
    // An id that no profile has is written unchanged; LoadList chooses the first profile if it
    // still finds none with that id.
    const uint64_t written = current >= 0 ? IdOnReading(current) : currentId;
    ListPutLE16(bytes + size, kProfileListEnd);
    ListPutLE32(bytes + size + 2, static_cast<uint32_t>(written));
    ListPutLE32(bytes + size + 6, static_cast<uint32_t>(written >> 32));
    size += kListTailSize;
    return ReplaceListFile(systemPath, bytes, size);
}

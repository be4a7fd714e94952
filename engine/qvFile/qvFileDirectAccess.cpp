/*
 * Reads, writes, lists and deletes files directly through system descriptors, without the
 * operation queues, and manages a storage area laid out as root, kind folder, profile and item. An
 * object works on plain paths until SetStorageItem binds it to an item; from then on SystemPathOf
 * puts the item's folder in front of each path. Open, Exists, Delete and FindFirst all translate
 * their path there, overwriting the object's path buffers. The storage root is shared by the whole
 * process and must be set before storage folders can be used.
 */
#include "qvFile/qvFileDirectAccess.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qvFile/qvFileInnerPath.h"
#include "qvFile/qvFileLibrary.h"
#include "qvFile/qvFileProfileManager.h"
#include "qvSys/qvSysLog.h"

namespace {

char g_storageRoot[kFileStorageRootSize] = {};

// Indexed by storage kind. The empty first entry stands for the storage root itself, and
// qvFileBuildKindFolder refuses the kind whose entry is null.
const char* const kKindFolders[] = {"", "publisher", "marketplace", nullptr, "savegame"};

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool EndsWithNoCase(const char* text, const char* suffix) {
    const size_t t = strlen(text);
    const size_t s = strlen(suffix);
    return s <= t && strcasecmp(text + t - s, suffix) == 0;
}

// Unlike the PC device's RemoveEntry this has no exception for level 0, so the folder the walk
// began at is removed as well.
int RemoveAny(const char* path, const struct stat*, int type, struct FTW*) {
    chmod(path, type == FTW_DP ? S_IRWXU : (S_IRUSR | S_IWUSR));
    return remove(path) == 0 ? 0 : -1;
}

}  // namespace

void qvFileSetStorageRoot(const char* folder) {
    snprintf(g_storageRoot, sizeof g_storageRoot, "%s", folder ? folder : "");
    const size_t length = strlen(g_storageRoot);
    const char last = length ? g_storageRoot[length - 1] : '\0';
    if (last != '/' && last != ':' && last != '\\' && length + 1 < sizeof g_storageRoot) {
        g_storageRoot[length] = '\\';
        g_storageRoot[length + 1] = '\0';
    }
}

const char* qvFileGetStorageRoot() { return g_storageRoot; }

bool qvFileBuildKindFolder(int32_t kind, char (&out)[kFilePathSize]) {
    out[0] = '\0';
    if (kind < 0 || kind > QV_STORAGE_SAVEGAME || !kKindFolders[kind]) {
        return false;
    }
    const int n = snprintf(out, sizeof out, "%s%s", g_storageRoot, kKindFolders[kind]);
    return n > 0 && n < static_cast<int>(sizeof out);
}

bool qvFileCreatePath(const char* path) {
    if (!path) {
        return false;
    }
    // Two characters beyond the longest path: one for an added separator and one for the zero.
    char text[kFileCreatePathMax + 2];
    const size_t length = strlen(path);
    if (length > static_cast<size_t>(kFileCreatePathMax)) {
        QV_LOG_ERR(qvFileGetLibrary(), "qvFileCreatePath: path longer than kFileCreatePathMax=%d", kFileCreatePathMax);
        return false;
    }
    memcpy(text, path, length + 1);
    // The loop below makes a folder at each separator, so the last folder needs one behind it too.
    if (length == 0 || !IsSeparator(text[length - 1])) {
        text[length] = '\\';
        text[length + 1] = '\0';
    }
    // Skips the drive and the leading separators, so that no attempt is made to create the root.
    size_t start = (text[0] && text[1] == ':') ? 2 : 0;
    while (IsSeparator(text[start])) {
        ++start;
    }
    for (size_t i = start; text[i]; ++i) {
        if (!IsSeparator(text[i])) {
            continue;
        }
        const char kept = text[i];
        text[i] = '\0';
        char systemPath[kFileSystemPathSize];
        struct stat st;
        bool ok = qvFileSystemPath(text, systemPath, sizeof systemPath);
        if (ok && stat(systemPath, &st) != 0) {
            // EEXIST counts as success, because the folder may have appeared between stat and
            // mkdir.
            ok = mkdir(systemPath, 0755) == 0 || errno == EEXIST;
        }
        // The separator must be put back before the loop goes on, or text[i] would be zero and end
        // it.
        text[i] = kept;
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Removes a folder with everything in it, contents first and without following symbolic links
// inside it. A path that does not exist answers false.
bool qvFileRemoveTree(const char* path) {
    char systemPath[kFileSystemPathSize];
    struct stat st;
    if (!qvFileSystemPath(path, systemPath, sizeof systemPath) || stat(systemPath, &st) != 0) {
        return false;
    }
    constexpr int kOpenFolders = 16;  // descriptors nftw may hold while walking
    return nftw(systemPath, RemoveAny, kOpenFolders, FTW_DEPTH | FTW_PHYS) == 0;
}

// Accepts a single path component: no separators, colons or control characters, and not "."
// itself. Two dots in a row are refused anywhere, so "a..b" fails while "save.dat" passes.
bool qvFileIsPlainName(const char* name) {
    if (!name || !name[0] || strcmp(name, ".") == 0 || strstr(name, "..")) {
        return false;
    }
    for (const char* p = name; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || IsSeparator(*p) || c == ':') {
            return false;
        }
    }
    return true;
}

// Compares text only, so the path need not exist yet. It must begin with the root exactly,
// including case, and no later component may be ".." or contain a colon. With the root C:\SAVE\,
// C:\SAVE\savegame/../x is refused. A null path or an unset root is refused too.
bool qvFileStaysUnderStorageRoot(const char* path) {
    const size_t rootLength = strlen(g_storageRoot);
    bool under = path && rootLength > 0 && strncmp(path, g_storageRoot, rootLength) == 0;
    for (const char* p = under ? path + rootLength : ""; under && *p;) {
        while (IsSeparator(*p)) {
            ++p;
        }
        const char* end = p;
        while (*end && !IsSeparator(*end)) {
            ++end;
        }
        const size_t length = static_cast<size_t>(end - p);
        // Only a component that is exactly ".." fails here; a longer name with two dots in it
        // passes.
        under = !(length == 2 && p[0] == '.' && p[1] == '.') && !memchr(p, ':', length);
        p = end;
    }
    if (!under) {
        QV_LOG_ERR(qvFileGetLibrary(), "qvFile: \"%s\" leaves the storage root \"%s\"; refused", path ? path : "",
                   g_storageRoot);
    }
    return under;
}

// ---- the file object ----

qvFileDirectAccess::~qvFileDirectAccess() {
    if (handle >= 0) {
        close(handle);
    }
}

// Joins kind folder, profile name and item name, as in C:\SAVE\savegame/NAME/ITEM/. The profile
// name is looked up on each call, so the result follows the profile manager's current answer. On
// failure itemFolder is left empty.
bool qvFileDirectAccess::BuildItemFolder() {
    itemFolder[0] = '\0';
    const char* profile = qvFileGetProfileManager()->GetNameOfId(profileId);
    if (!profile) {
        return false;
    }
    const int n = snprintf(itemFolder, sizeof itemFolder, "%s/%s/%s/", kindFolder, profile, itemName);
    if (n <= 0 || n >= static_cast<int>(sizeof itemFolder) || !qvFileStaysUnderStorageRoot(itemFolder)) {
        itemFolder[0] = '\0';
        return false;
    }
    return true;
}

// Turns a caller's path into a system path in up to three steps: resolve it through its device if
// useDevicePaths is set, put the item folder in front if bound, then map it with qvFileSystemPath.
bool qvFileDirectAccess::SystemPathOf(const char* path, char (&out)[kFileSystemPathSize]) {
    if (!path) {
        return false;
    }
    if (useDevicePaths) {
        if (!qvFileResolvePath(resolvedPath, path, false)) {
            return false;
        }
        qvFileCopyText(nativePath, sizeof nativePath, qvFileNativePart(resolvedPath));
    } else {
        // An overlong path is refused rather than shortened, since a cut path could name a
        // different file.
        if (strlen(path) >= sizeof nativePath) {
            QV_LOG_ERR(qvFileGetLibrary(), "qvFileDirectAccess: path longer than kFilePathSize=%d", kFilePathSize);
            return false;
        }
        qvFileCopyText(nativePath, sizeof nativePath, path);
    }
    char full[kFileItemFolderSize + kFilePathSize];
    if (bound) {
        if (!BuildItemFolder()) {
            return false;
        }
        snprintf(full, sizeof full, "%s%s", itemFolder, nativePath);
    } else {
        qvFileCopyText(full, sizeof full, nativePath);
    }
    return qvFileSystemPath(full, out, sizeof out);
}

bool qvFileDirectAccess::Open(const char* path, bool read, bool write) {
    Close();
    char systemPath[kFileSystemPathSize];
    if (!SystemPathOf(path, systemPath) || (!read && !write)) {
        return false;
    }
    // Opening for writing creates the file and empties an existing one, even when reading is asked
    // for as well; opening for reading alone needs the file to exist.
    const int flags = write ? ((read ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC) : O_RDONLY;
    handle = open(systemPath, flags | O_CLOEXEC, 0644);
    if (handle >= 0) {
        struct stat st;
        // The system lets a folder be opened for reading, so folders have to be turned away here.
        if (fstat(handle, &st) != 0 || S_ISDIR(st.st_mode)) {
            close(handle);
            handle = -1;
        }
    }
    return handle >= 0;
}

namespace {

// Repeats a transfer until count bytes have passed, the end is reached or the system fails.
template <typename Transfer>
uint32_t TransferAll(int handle, uint32_t count, Transfer transfer) {
    uint32_t done = 0;
    while (done < count) {
        // A transfer may pass fewer bytes than asked, so the call is repeated with the count done
        // so far as its offset. An interrupted call is retried; the end of the file or an error
        // ends the loop, and the caller gets the bytes passed until then.
        const ssize_t n = transfer(handle, done, count - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<uint32_t>(n);
    }
    return done;
}

}  // namespace

uint32_t qvFileDirectAccess::Read(void* buffer, uint32_t count) {
    if (handle < 0 || !buffer) {
        return 0;
    }
    char* bytes = static_cast<char*>(buffer);
    return TransferAll(handle, count, [bytes](int fd, uint32_t at, uint32_t n) { return read(fd, bytes + at, n); });
}

// pread leaves the descriptor's position alone, so this can be mixed with Read and Seek without
// disturbing them.
uint32_t qvFileDirectAccess::ReadAt(void* buffer, uint32_t count, uint32_t offset) {
    if (handle < 0 || !buffer) {
        return 0;
    }
    char* bytes = static_cast<char*>(buffer);
    return TransferAll(handle, count, [bytes, offset](int fd, uint32_t at, uint32_t n) {
        return pread(fd, bytes + at, n, static_cast<off_t>(offset) + at);
    });
}

uint32_t qvFileDirectAccess::Write(const void* buffer, uint32_t count) {
    if (handle < 0 || !buffer) {
        return 0;
    }
    const char* bytes = static_cast<const char*>(buffer);
    return TransferAll(handle, count, [bytes](int fd, uint32_t at, uint32_t n) { return write(fd, bytes + at, n); });
}

bool qvFileDirectAccess::Seek(uint32_t offset, bool fromEnd) {
    if (handle < 0) {
        return false;
    }
    // From the end, the offset counts backwards: 22 in a file of 100 bytes gives position 78.
    // Going back past the beginning fails.
    const off_t at = fromEnd ? lseek(handle, -static_cast<off_t>(offset), SEEK_END) : lseek(handle, offset, SEEK_SET);
    return at >= 0;
}

// Answers 0 for a closed file or a failed query as well as for the beginning of the file.
uint32_t qvFileDirectAccess::Tell() {
    const off_t at = handle >= 0 ? lseek(handle, 0, SEEK_CUR) : -1;
    return at < 0 ? 0 : static_cast<uint32_t>(at);
}

uint32_t qvFileDirectAccess::GetSize() {
    struct stat st;
    if (handle < 0 || fstat(handle, &st) != 0) {
        return 0;
    }
    return static_cast<uint32_t>(st.st_size);
}

// Folders count as existing too, because only the success of stat is looked at.
bool qvFileDirectAccess::Exists(const char* path) {
    char systemPath[kFileSystemPathSize];
    struct stat st;
    return SystemPathOf(path, systemPath) && stat(systemPath, &st) == 0;
}

bool qvFileDirectAccess::Delete(const char* path) {
    char systemPath[kFileSystemPathSize];
    return SystemPathOf(path, systemPath) && unlink(systemPath) == 0;
}

bool qvFileDirectAccess::Close() {
    // Closing an object with nothing open succeeds, so Open can call this every time.
    if (handle < 0) {
        return true;
    }
    if (close(handle) != 0 && errno != EINTR) {
        qvDebugLog(qvFileGetLibrary(), "qvFileDirectAccess::Close()=> CloseHandle FAILED , anormal\n");
        return false;
    }
    handle = -1;
    return true;
}

// The answer points to the object's single entry record, so the next successful find overwrites
// it; callers must copy what they want to keep.
const qvFileEntryRecord* qvFileDirectAccess::FillEntry() {
    const qvFileSystemEntry& e = listing.Current();
    entry = qvFileEntryRecord{};
    qvFileCopyText(entry.name, sizeof entry.name, e.name);
    entry.size = static_cast<uint32_t>(e.size);
    entry.folder = e.folder ? 1 : 0;
    entry.created = qvFileToDateTime(e.created);
    entry.written = qvFileToDateTime(e.written);
    return &entry;
}

const qvFileEntryRecord* qvFileDirectAccess::FindFirst(const char* pattern) {
    FindClose();
    char systemPath[kFileSystemPathSize];
    if (!SystemPathOf(pattern, systemPath) || !listing.First(systemPath)) {
        return nullptr;
    }
    return FillEntry();
}

const qvFileEntryRecord* qvFileDirectAccess::FindNext() {
    return listing.Next() ? FillEntry() : nullptr;
}

void qvFileDirectAccess::FindClose() { listing.Close(); }

bool qvFileDirectAccess::SetStorageItem(uint64_t id, int32_t kind, const char* name, const char*) {
    kindFolder[0] = '\0';
    itemName[0] = '\0';
    profileId = 0;
    char folder[kFilePathSize];
    if (!qvFileBuildKindFolder(kind, folder)) {
        return false;
    }
    qvFileCopyText(kindFolder, sizeof kindFolder, folder);
    profileId = id;
    snprintf(itemName, sizeof itemName, "%s", name ? name : "");
    // Set before the folder is built: if that fails, SystemPathOf goes on refusing paths instead
    // of using them without the item folder, and it tries to build the folder again on each call.
    bound = 1;
    if (!BuildItemFolder()) {
        return false;
    }
    qvFileCreatePath(itemFolder);  // a folder that cannot be made shows in the later open
    return true;
}

// Returns the object to plain paths and answers whether an item was bound. A file already open
// stays open.
bool qvFileDirectAccess::ClearStorageItem() {
    const bool was = bound != 0;
    bound = 0;
    kindFolder[0] = '\0';
    itemName[0] = '\0';
    itemFolder[0] = '\0';
    profileId = 0;
    return was;
}

// Opens, reads and closes in one call, first closing any file the object had open. No bytes read
// answers false, so an empty file or an offset at or past the end counts as failure.
bool qvFileDirectAccess::ReadFileAt(const char* path, void* buffer, uint32_t count, uint32_t offset, uint32_t* outSize) {
    if (outSize) {
        *outSize = 0;
    }
    if (!Open(path, true, false)) {
        return false;
    }
    if (offset != 0 && !Seek(offset, false)) {
        Close();
        return false;
    }
    const uint32_t n = Read(buffer, count);
    if (outSize) {
        *outSize = n;
    }
    Close();
    return n > 0;
}

// Lists a profile's item folders of one kind, with prefix and suffix compared without regard to
// case and either one optional. It uses its own finder, so a FindFirst search in progress is not
// disturbed. A profile folder with no match answers true with a count of 0.
bool qvFileDirectAccess::ListStorageItems(uint64_t id, int32_t deviceNumber, int32_t kind, const char* prefix,
                                          const char* suffix, int32_t maximum, qvFileStorageItemRecord* records,
                                          int32_t* outCount) {
    if (outCount) {
        *outCount = 0;
    }
    char folder[kFilePathSize];
    const char* profile = qvFileGetProfileManager()->GetNameOfId(id);
    // A null records array is accepted only when maximum is 0 or less, where the loop writes
    // nothing.
    if (!qvFileBuildKindFolder(kind, folder) || !profile || (maximum > 0 && !records)) {
        return false;
    }
    char pattern[kFilePathSize + 2 * kFileSystemNameSize];
    snprintf(pattern, sizeof pattern, "%s/%s/*.*", folder, profile);
    if (!qvFileStaysUnderStorageRoot(pattern)) {
        return false;
    }
    char native[kFilePathSize];
    if (useDevicePaths) {
        char canonical[kFilePathSize];
        if (!qvFileResolvePath(canonical, pattern, false)) {
            return false;
        }
        qvFileCopyText(native, sizeof native, qvFileNativePart(canonical));
    } else {
        qvFileCopyText(native, sizeof native, pattern);
    }
    // A pack folder linked out of its packs folder is not listed.
    char packs[kFilePathSize + 2 * kFileSystemNameSize];
    snprintf(packs, sizeof packs, "%s/%s/", folder, profile);
    qvFileSystemFinder finder;
    int32_t count = 0;
    // The search stops at maximum, so a count equal to it may mean that more items exist.
    for (bool more = finder.First(native); more && count < maximum; more = finder.Next()) {
        const qvFileSystemEntry& e = finder.Current();
        const size_t prefixLength = prefix ? strlen(prefix) : 0;
        if (!e.folder || strcmp(e.name, ".") == 0 || strcmp(e.name, "..") == 0 ||
            (prefixLength && strncasecmp(e.name, prefix, prefixLength) != 0) || (suffix && !EndsWithNoCase(e.name, suffix))) {
            continue;
        }
        char item[kFilePathSize + 3 * kFileSystemNameSize];
        snprintf(item, sizeof item, "%s%s", packs, e.name);
        // Only marketplace folders go through this check; the other kinds are listed by name
        // alone.
        if (kind == QV_STORAGE_MARKETPLACE && !qvFilePackFolderStaysInside(packs, item)) {
            continue;
        }
        qvFileStorageItemRecord& r = records[count++];
        r = qvFileStorageItemRecord{};
        r.valid = 1;
        r.deviceNumber = deviceNumber;
        r.kind = kind;
        qvFileCopyText(r.folderName, sizeof r.folderName, e.name);
    }
    if (outCount) {
        *outCount = count;
    }
    return true;
}

// Removes the profile's folder for one kind together with all items in it. The path is checked
// against the storage root before anything is deleted, and a folder that does not exist answers
// false.
bool qvFileDirectAccess::DeleteProfileStorage(uint64_t id, int32_t kind) {
    char folder[kFilePathSize];
    const char* profile = qvFileGetProfileManager()->GetNameOfId(id);
    if (!qvFileBuildKindFolder(kind, folder) || !profile) {
        return false;
    }
    char target[kFilePathSize + kFileSystemNameSize];
    snprintf(target, sizeof target, "%s/%s", folder, profile);
    return qvFileStaysUnderStorageRoot(target) && qvFileRemoveTree(target);
}

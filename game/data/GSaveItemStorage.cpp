/*
 * Replaces a slot folder as a unit: OpenContainer makes an empty copy, WriteFile fills it,
 * CommitContainer completes it and exchanges it with the slot, and ReleaseContainer removes
 * whatever is left under the stage name. The calls must come in that order, because they share the
 * two folder descriptors, the record being built and the failed flag. One failed write refuses
 * later writes and the commit until the container is released or opened anew. New files, carried
 * files and the record all enter the copy through WriteStaged. ReadSlotInfo stands apart: it uses
 * its own descriptors and checks a stored slot against its record.
 */
#include "data/GSaveItemStorage.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "frame/GGameLibrary.h"
#include "qvFile/qvFileCrc.h"
#include "qvFile/qvFileDirectAccess.h"
#include "qvFile/qvFileProfileManager.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr uint32_t kCarriedFileMax = 64u << 20;  // a file carried over from the previous slot: saves are far smaller
constexpr const char* kStagePrefix = ".";
constexpr const char* kStageSuffix = ".new";

std::atomic<GSaveFaultHook> g_faultHook{nullptr};

// The hook is loaded once, so the pointer tested is the pointer called even if SetFaultHook runs
// meanwhile. A refusal sets errno to EIO, so callers report it like a failed system call and
// CommitContainer does not take it for ENOENT.
bool Step(GSaveStep step, const char* name) {
    const GSaveFaultHook hook = g_faultHook.load();
    if (hook && !hook(step, name)) {
        errno = EIO;
        return false;
    }
    return true;
}

// write may take fewer bytes than offered, so the loop goes on from done: if 60 of 100 bytes are
// taken, the next call offers the 40 from offset 60. An interrupted call is repeated, and size 0
// succeeds without a call.
bool WriteAll(int fd, const uint8_t* data, uint32_t size) {
    uint32_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<uint32_t>(n);
    }
    return true;
}

// The whole of a file of at most `limit` bytes; false when it cannot be read or is larger.
bool ReadAll(int folder, const char* name, uint32_t limit, std::vector<uint8_t>& out) {
    out.clear();
    const int fd = openat(folder, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    // Asked of the open descriptor, so the answer concerns the very file that is read. The limit
    // is tested before the resize and so bounds the memory taken.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= static_cast<off_t>(limit);
    if (ok) {
        out.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (ok && done < out.size()) {
            const ssize_t n = read(fd, out.data() + done, out.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // Zero bytes here mean the file ended before the size fstat gave, which counts as a
            // failure.
            ok = n > 0;
            done += n > 0 ? static_cast<size_t>(n) : 0;
        }
    }
    close(fd);
    return ok;
}

constexpr int32_t kRemoveDepth = 8;  // a slot's copy holds files only; anything deeper is not ours to walk

// Removes a folder with what it holds under its parent. A folder that is not there is fine.
void RemoveFolder(int parent, const char* name, int32_t depth = 0) {
    // O_NOFOLLOW keeps a symbolic link of this name from leading the removal into another folder.
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return;
    }
    // On success the listing owns fd and closedir closes it; on failure fd must be closed here.
    DIR* listing = fdopendir(fd);
    if (!listing) {
        close(fd);
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        // Every entry is first unlinked as a file. EISDIR or EPERM is how the system refuses a
        // folder, so the entry is then tried as one. A folder left at the depth limit keeps its
        // parents from being removed, which is logged below.
        if (unlinkat(dirfd(listing), entry->d_name, 0) != 0 && (errno == EISDIR || errno == EPERM) &&
            depth < kRemoveDepth) {
            RemoveFolder(dirfd(listing), entry->d_name, depth + 1);
        }
    }
    closedir(listing);
    if (unlinkat(parent, name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
        QV_LOG_ERR(g_gameLibrary, "GSaveItemStorage: the folder \"%s\" cannot be removed (%s)", name, strerror(errno));
    }
}

// The real path of a slot folder of the selected profile, split into its folder and its name. The
// slot name is a plain name and the path stays under the storage root.
bool SlotPath(const char* slotName, char (&folder)[kFileSystemPathSize], char (&name)[kFileSystemNameSize],
              char (&profilePath)[kFilePathSize + kFileSystemNameSize]) {
    const char* profile = qvFileGetProfileManager()->GetNameOfId(qvFileGetProfileManager()->GetSelectedId());
    char kind[kFilePathSize];
    if (!profile || !slotName || !qvFileIsPlainName(slotName) || !qvFileBuildKindFolder(QV_STORAGE_SAVEGAME, kind)) {
        return false;
    }
    char path[kFilePathSize + 2 * kFileSystemNameSize];
    const int n = snprintf(path, sizeof path, "%s/%s/%s", kind, profile, slotName);
    snprintf(profilePath, sizeof profilePath, "%s/%s", kind, profile);
    char mapped[kFileSystemPathSize];
    // snprintf answers the length it needed, so n >= sizeof path means the path was cut. It is
    // refused, since a cut path would name another folder.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path || !qvFileStaysUnderStorageRoot(path) ||
        !qvFileSystemPath(path, mapped, sizeof mapped)) {
        return false;
    }
    // Folder and name are both taken from the mapped path, so they belong together:
    // "/a/b/playersave" gives "/a/b" and "playersave". For "/playersave" the folder part is empty
    // and becomes "/" below.
    const char* slash = strrchr(mapped, '/');
    if (!slash || !slash[1] || strlen(slash + 1) >= sizeof name) {
        return false;
    }
    snprintf(name, sizeof name, "%s", slash + 1);
    snprintf(folder, sizeof folder, "%.*s", static_cast<int>(slash - mapped), mapped);
    if (!folder[0]) {
        snprintf(folder, sizeof folder, "/");
    }
    return true;
}

}  // namespace

GSaveItemStorage& GetSaveItemStorage() {
    static GSaveItemStorage storage;
    return storage;
}

void GSaveItemStorage::SetFaultHook(GSaveFaultHook hook) { g_faultHook.store(hook); }

GSaveItemStorage::~GSaveItemStorage() { ReleaseContainer(); }

uint64_t GSaveItemStorage::GetOwner() { return qvFileGetProfileManager()->GetSelectedId(); }

// Reads errno, so call it before anything that may change errno, such as a close. Its text
// promises that the previous slot is kept, which holds just for failures before the exchange.
void GSaveItemStorage::Fail(const char* what, const char* name) {
    QV_LOG_ERR(g_gameLibrary, "GSaveItemStorage: %s \"%s\" of the slot \"%s\" failed (%s); the previous slot is kept",
               what, name, slot, strerror(errno));
    failed = true;
}

bool GSaveItemStorage::OpenContainer(const char* slotName, const wchar_t* description, uint32_t sequence) {
    // Drops an unfinished earlier container and clears failed and committed, so each save starts
    // anew.
    ReleaseContainer();
    char folder[kFileSystemPathSize];
    char profilePath[kFilePathSize + kFileSystemNameSize];
    if (!SlotPath(slotName, folder, slot, profilePath)) {
        QV_LOG_ERR(g_gameLibrary, "GSaveItemStorage: no slot \"%s\" for the selected profile", slotName ? slotName : "");
        return false;
    }
    record = GSaveSlotRecord{};
    record.sequence = sequence;
    // Stops at 63 characters; the last element stays zero from the reset above. A null description
    // leaves the text empty.
    for (int32_t i = 0; description && description[i] && i < kSaveSlotDescriptionSize - 1; ++i) {
        record.description[i] = description[i];
    }
    // The slot "playersave" gets the stage name ".playersave.new". The precision cuts a long slot
    // name to leave room for the prefix, the suffix and the final zero, so the suffix is not lost.
    snprintf(stage, sizeof stage, "%s%.*s%s", kStagePrefix,
             static_cast<int>(sizeof stage - strlen(kStagePrefix) - strlen(kStageSuffix) - 1), slot, kStageSuffix);
    if (!Step(SAVE_STEP_FOLDER, profilePath) || !qvFileCreatePath(profilePath) ||
        (profileFd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0) {
        Fail("making the folder", profilePath);
        ReleaseContainer();
        return false;
    }
    RemoveFolder(profileFd, stage);  // a copy a kill left behind
    // mkdirat fails if the name still exists, so the copy is certain to start empty. From here on
    // the save works through the two descriptors, and a change of the selected profile does not
    // redirect it.
    if (!Step(SAVE_STEP_FOLDER, stage) || mkdirat(profileFd, stage, 0755) != 0 ||
        (stageFd = openat(profileFd, stage, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW)) < 0) {
        Fail("making the folder", stage);
        ReleaseContainer();
        return false;
    }
    return true;
}

// True just when the bytes were written, flushed and closed without error. fsync comes before the
// commit's exchange, so the slot's name does not come to point at data still waiting in memory.
// O_TRUNC lets a second write of a name replace the first.
bool GSaveItemStorage::WriteStaged(const char* name, const uint8_t* data, uint32_t size) {
    if (!Step(SAVE_STEP_OPEN, name)) {
        Fail("opening", name);
        return false;
    }
    const int fd = openat(stageFd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        Fail("opening", name);
        return false;
    }
    bool ok = Step(SAVE_STEP_WRITE, name) && WriteAll(fd, data, size);
    if (!ok) {
        Fail("writing", name);
    }
    ok = ok && Step(SAVE_STEP_SYNC, name) && fsync(fd) == 0;
    // A failed write has already set failed through Fail, so it is not reported a second time as a
    // flush.
    if (!ok && !failed) {
        Fail("flushing", name);
    }
    bool closed = Step(SAVE_STEP_CLOSE, name);
    if (!closed) {
        close(fd);  // the hook refused: the descriptor still goes
    } else {
        closed = close(fd) == 0;
    }
    // A close error is reported just when the earlier steps held; otherwise the first cause is the
    // one in the log.
    if (!closed && ok) {
        Fail("closing", name);
    }
    return ok && closed;
}

// The record's own name is refused because CommitContainer writes that file itself. Null data is
// accepted just with size 0.
bool GSaveItemStorage::WriteFile(const char* fileName, const uint8_t* data, uint32_t size) {
    if (stageFd < 0 || failed) {
        return false;
    }
    if (!fileName || !qvFileIsPlainName(fileName) || strcmp(fileName, kSaveSlotRecordName) == 0 ||
        (!data && size > 0)) {
        QV_LOG_ERR(g_gameLibrary, "GSaveItemStorage: \"%s\" is not a file a slot can hold", fileName ? fileName : "");
        failed = true;
        return false;
    }
    // The file enters the record after its bytes are stored. Put may still refuse it, for a name
    // over 31 characters or a ninth file, and then the whole save fails, so no file written here
    // goes unlisted into a committed slot.
    if (!WriteStaged(fileName, data, size) || !record.Put(fileName, size, qvFileCrc32(data, size))) {
        failed = true;
        return false;
    }
    return true;
}

// Files of the previous slot that this save does not write again go into the copy. A file the previous
// record listed keeps the check it had, so a damaged file stays known as damaged.
bool GSaveItemStorage::CarryOver() {
    GSaveSlotRecord previous;
    std::vector<uint8_t> bytes;
    const int oldFd = openat(profileFd, slot, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    // With no previous slot folder there is nothing to carry over, which is a success.
    if (oldFd < 0) {
        return errno == ENOENT || errno == ENOTDIR;
    }
    // An unreadable or damaged record does not stop the save: the files are still carried over,
    // but without entries in the new record.
    const bool hasRecord = ReadAll(oldFd, kSaveSlotRecordName, kSaveSlotRecordMaxSize, bytes) &&
                           GSaveSlotRecordDecode(bytes.data(), static_cast<uint32_t>(bytes.size()), previous);
    // The listing gets a duplicate descriptor because closedir closes the one it owns, while oldFd
    // is still needed to read the files.
    DIR* listing = fdopendir(dup(oldFd));
    bool ok = listing != nullptr;
    while (ok) {
        const dirent* entry = readdir(listing);
        if (!entry) {
            break;
        }
        const char* name = entry->d_name;
        struct stat st;
        // record.Find skips the files this save has already written, so older contents do not
        // overwrite them. Links and folders are not carried.
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || strcmp(name, kSaveSlotRecordName) == 0 ||
            record.Find(name) || fstatat(oldFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
            continue;
        }
        ok = ReadAll(oldFd, name, kCarriedFileMax, bytes);
        if (!ok) {
            Fail("carrying over", name);
            break;
        }
        ok = WriteStaged(name, bytes.data(), static_cast<uint32_t>(bytes.size()));
        const GSaveSlotFile* listed = hasRecord ? previous.Find(name) : nullptr;
        if (ok && listed) {
            // The old size and CRC are kept, not computed from the bytes just read. A new CRC over
            // damaged bytes would make ReadSlotInfo call the file whole.
            ok = record.Put(name, listed->size, listed->crc);
        }
    }
    if (listing) {
        closedir(listing);
    }
    close(oldFd);
    return ok;
}

// Works once per container: after a success, committed refuses a second call, which would exchange
// the old contents back. On failure the copy stays until ReleaseContainer or the next
// OpenContainer.
bool GSaveItemStorage::CommitContainer() {
    if (stageFd < 0 || failed || committed) {
        return false;
    }
    uint8_t bytes[kSaveSlotRecordMaxSize];
    // CarryOver must run first because it adds entries to the record. Encode fills bytes while the
    // arguments are evaluated, before WriteStaged reads them.
    if (!CarryOver() || !WriteStaged(kSaveSlotRecordName, bytes, GSaveSlotRecordEncode(record, bytes))) {
        failed = true;
        return false;
    }
    // Flushes the copy's directory entries; the fsync of each file does not cover its name in the
    // folder.
    if (!Step(SAVE_STEP_SYNC, stage) || fsync(stageFd) != 0) {
        Fail("flushing", stage);
        return false;
    }
    // RENAME_EXCHANGE swaps the two names in one step, so there is no moment without a slot under
    // its name. It needs both names to exist and gives ENOENT otherwise.
    bool swapped = Step(SAVE_STEP_RENAME, slot) && renameat2(profileFd, stage, profileFd, slot, RENAME_EXCHANGE) == 0;
    if (!swapped && errno == ENOENT) {
        // The first save of this slot: there is nothing to exchange with.
        swapped = Step(SAVE_STEP_RENAME, slot) && renameat2(profileFd, stage, profileFd, slot, RENAME_NOREPLACE) == 0;
    }
    if (!swapped) {
        Fail("exchanging", slot);
        return false;
    }
    committed = true;
    // Logged without Fail and still answered with true, because the new slot is already in place.
    if (!Step(SAVE_STEP_SYNC, slot) || fsync(profileFd) != 0) {
        // The slot has changed; only its durability across a power cut is in doubt.
        QV_LOG_ERR(g_gameLibrary, "GSaveItemStorage: the folder of the slot \"%s\" cannot be flushed (%s)", slot,
                   strerror(errno));
    }
    return true;
}

// Both descriptors may be -1, so it can be called repeatedly or after a failed open. The removal
// goes by profileFd and must come before that is closed.
void GSaveItemStorage::ReleaseContainer() {
    if (stageFd >= 0) {
        close(stageFd);
        stageFd = -1;
    }
    if (profileFd >= 0) {
        // Uncommitted, the copy goes; committed, the stage name holds the previous contents.
        RemoveFolder(profileFd, stage);
        close(profileFd);
        profileFd = -1;
    }
    failed = false;
    committed = false;
}

// out.present tells that the record decodes, out.whole that every listed file also matches it. A
// damaged slot thus gives present without whole, and the answer is whole.
bool GSaveItemStorage::ReadSlotInfo(const char* slotName, GSaveSlotInfo& out) {
    out = GSaveSlotInfo{};
    char folder[kFileSystemPathSize];
    char name[kFileSystemNameSize];
    char profilePath[kFilePathSize + kFileSystemNameSize];
    if (!SlotPath(slotName, folder, name, profilePath)) {
        return false;
    }
    char path[kFileSystemPathSize + kFileSystemNameSize];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    std::vector<uint8_t> bytes;
    out.present = ReadAll(fd, kSaveSlotRecordName, kSaveSlotRecordMaxSize, bytes) &&
                  GSaveSlotRecordDecode(bytes.data(), static_cast<uint32_t>(bytes.size()), out.record);
    out.whole = out.present;
    // Ends at the first bad file. Files the record does not list are not looked at, and a record
    // without files counts as whole.
    for (int32_t i = 0; out.whole && i < out.record.fileCount; ++i) {
        const GSaveSlotFile& file = out.record.files[i];
        // The listed size is the read limit, so a longer file fails in ReadAll and a shorter one
        // in the size comparison. The CRC then finds changed bytes of the right length.
        out.whole = ReadAll(fd, file.name, file.size, bytes) && bytes.size() == file.size &&
                    qvFileCrc32(bytes.data(), bytes.size()) == file.crc;
        if (!out.whole) {
            QV_LOG_ERR(g_gameLibrary, "GSaveItemStorage: \"%s\" of the slot \"%s\" is missing or fails its check",
                       file.name, slotName);
        }
    }
    close(fd);
    return out.whole;
}

/*
 * Carries out device operations with POSIX calls, keeping the descriptor and transfer state of
 * each open file in a fixed table of slots that files refer to by index. OpenHandle takes a slot,
 * Read and Write go through Transfer, and PollCompletion reports the outcome and frees the slot
 * after a close. Synchronous transfers finish inside Transfer; asynchronous ones leave a running
 * control block in the slot, which must stay in place until the transfer has ended. Paths pass
 * through MapPath before they reach the system, except in Find, which hands the native path to the
 * finder.
 */
#include "qvFile/qvFileDevicePC.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "qvFile/qvFileLibrary.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysTime.h"

namespace {

bool MapPath(const char* nativePath, char (&out)[kFileSystemPathSize]) {
    if (!qvFileSystemPath(nativePath, out, sizeof out)) {
        QV_LOG_ERR(qvFileGetLibrary(), "qvFilePCDevice: path too long: %s", nativePath);
        return false;
    }
    return true;
}

void LogSystemError(const char* what, const char* path) {
    QV_LOG_ERR(qvFileGetLibrary(), "qvFilePCDevice::%s(%s)=> %s", what, path, strerror(errno));
}

void FillInfo(qvFileInfo& info, const qvFileSystemEntry& entry) {
    info = qvFileInfo{};
    // Stops one short of the array so that the zero from the fresh record always ends the name.
    for (size_t i = 0; entry.name[i] && i + 1 < sizeof info.name; ++i) {
        info.name[i] = static_cast<char>(toupper(static_cast<unsigned char>(entry.name[i])));
    }
    info.size = static_cast<uint32_t>(entry.size);
    info.created = qvFileToDateTime(entry.created);
    info.written = qvFileToDateTime(entry.written);
    // Folder and archive exclude each other: an entry that is not a folder is marked as archive,
    // and read-only is added to either.
    info.attributes = (entry.readOnly ? uint32_t{QV_FILE_ATTR_READONLY} : 0u) |
                      (entry.folder ? uint32_t{QV_FILE_ATTR_FOLDER} : uint32_t{QV_FILE_ATTR_ARCHIVE});
}

bool IsDots(const char* name) { return strcmp(name, ".") == 0 || strcmp(name, "..") == 0; }

// Called by nftw for each entry of the walk. Level 0 is the folder the walk began at; any answer
// other than 0 stops the walk and makes EmptyFolder fail.
int RemoveEntry(const char* path, const struct stat*, int type, struct FTW* ftw) {
    if (ftw->level == 0) {
        return 0;  // the folder itself stays
    }
    chmod(path, (type == FTW_DP ? S_IRWXU : (S_IRUSR | S_IWUSR)));
    return remove(path) == 0 ? 0 : -1;
}

}  // namespace

qvFilePCDevice& qvFileGetPCDevice() {
    static qvFilePCDevice device;
    return device;
}

qvFilePCDevice::qvFilePCDevice() {
    snprintf(name, sizeof name, "<PC>");
}

// The process's current folder becomes the device's current folder on drive C:, which names the root.
bool qvFilePCDevice::Init() {
    capabilities = kFilePCCapabilities;
    char cwd[kFilePathSize];
    if (!getcwd(cwd, sizeof cwd)) {
        snprintf(cwd, sizeof cwd, "/");
    }
    char folder[kFilePathSize];
    // The folder is built in canonical form: a process folder of /home/game gives
    // <PC>C:\HOME\GAME\.
    size_t n = static_cast<size_t>(snprintf(folder, sizeof folder, "%sC:", name));
    // The limit leaves room for the closing backslash and the zero.
    for (const char* p = cwd; *p && n + 2 < sizeof folder; ++p) {
        folder[n++] = *p == '/' ? '\\' : static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    }
    // A process folder of "/" already ends in a backslash here, and a second one would break the
    // canonical form.
    if (n > 0 && folder[n - 1] != '\\') {
        folder[n++] = '\\';
    }
    folder[n] = '\0';
    SetCurrentDrive(folder);
    qvFileRecordCurrentFolder(folder);
    return true;
}

// A transfer still running writes into the slot's control block and the caller's buffer: it must
// end before the descriptor or the slot is given back.
void qvFilePCDevice::WaitPending(HandleSlot& s) {
    if (!s.pending) {
        return;
    }
    const struct aiocb* list[1] = {&s.control};
    // aio_suspend can return early, for example on a signal, so the state is asked again each time
    // round.
    while (aio_error(&s.control) == EINPROGRESS) {
        aio_suspend(list, 1, nullptr);
    }
    // aio_return may be called once for each finished request; clearing pending keeps
    // PollCompletion from calling it again.
    s.result = aio_return(&s.control) >= 0;
    s.complete = true;
    s.pending = false;
}

// Ends running transfers before closing their descriptors, then resets every slot. Files that
// still hold a slot index get null from SlotOf afterwards, because the slot is no longer marked
// used.
bool qvFilePCDevice::Term() {
    for (HandleSlot& s : slots) {
        if (s.used && s.fd >= 0) {
            WaitPending(s);
            close(s.fd);
        }
        s = HandleSlot{};
    }
    return true;
}

// Answers null for an index out of range or a slot not in use, which covers the -1 of a file that
// has no handle.
qvFilePCDevice::HandleSlot* qvFilePCDevice::SlotOf(const qvFileDeviceFile& file) {
    if (file.handleSlot < 0 || file.handleSlot >= kFilePCHandleSlots || !slots[file.handleSlot].used) {
        return nullptr;
    }
    return &slots[file.handleSlot];
}

int qvFilePCDevice::UsedHandleSlots() const {
    int used = 0;
    for (const HandleSlot& s : slots) {
        used += s.used ? 1 : 0;
    }
    return used;
}

bool qvFilePCDevice::OpenHandle(qvFileDeviceFile& file, const char* nativePath) {
    int index = -1;
    // Takes the lowest free slot; the loop ends as soon as index is no longer -1.
    for (int i = 0; i < kFilePCHandleSlots && index < 0; ++i) {
        index = slots[i].used ? -1 : i;
    }
    if (index < 0) {
        QV_LOG_ERR(qvFileGetLibrary(), "qvFilePCDevice::OpenHandle(%s)=> all kFilePCHandleSlots=%d slots are taken",
                   nativePath, kFilePCHandleSlots);
        return false;
    }
    char systemPath[kFileSystemPathSize];
    if (!MapPath(nativePath, systemPath)) {
        return false;
    }
    const bool read = (file.access & QV_FILE_ACCESS_READ) != 0;
    const bool write = (file.access & QV_FILE_ACCESS_WRITE) != 0;
    // Without the write flag the file is opened for reading, even if the read flag is missing too.
    const int mode = read && write ? O_RDWR : (write ? O_WRONLY : O_RDONLY);
    const int fd = open(systemPath, mode | O_CLOEXEC);  // files are created beforehand with SetFileSize
    if (fd < 0) {
        LogSystemError("OpenHandle", nativePath);
        return false;
    }
    HandleSlot& s = slots[index];
    // The reset clears the flags and control block of the previous user before the new descriptor
    // goes in.
    s = HandleSlot{};
    s.fd = fd;
    s.used = true;
    s.async = file.IsAsync();
    file.handleSlot = index;
    return true;
}

bool qvFilePCDevice::CloseHandle(qvFileDeviceFile& file) {
    HandleSlot* s = SlotOf(file);
    if (!s || s->fd < 0) {
        return false;
    }
    WaitPending(*s);
    const bool ok = close(s->fd) == 0;
    // The slot stays marked used with no descriptor, so OpenHandle cannot hand it out before
    // PollCompletion has processed the close.
    s->fd = -1;
    return ok;
}

bool qvFilePCDevice::Transfer(qvFileDeviceFile& file, void* buffer, uint32_t size, bool write) {
    HandleSlot* s = SlotOf(file);
    if (!s || s->fd < 0) {
        return false;
    }
    s->complete = false;
    s->result = false;
    if (!s->async) {
        const ssize_t n = write ? pwrite(s->fd, buffer, size, static_cast<off_t>(file.position))
                                : pread(s->fd, buffer, size, static_cast<off_t>(file.position));
        if (n < 0) {
            LogSystemError(write ? "Write" : "Read", file.path);
            return false;
        }
        s->complete = true;
        s->result = true;
        return true;
    }
    // Reads are rounded up to whole units: 3000 bytes become (3000 + 2047) / 2048 = 2 units, or
    // 4096 bytes. The caller's buffer must have room for the rounded size, although Step advances
    // the position by the 3000 asked for. Writes keep their exact size.
    const uint32_t asked = write ? size : (size + kFileAsyncReadUnit - 1) / kFileAsyncReadUnit * kFileAsyncReadUnit;
    // The control block and the buffer belong to the system until the request ends, so neither may
    // be moved, reused or freed while pending is set.
    s->control = {};
    s->control.aio_fildes = s->fd;
    s->control.aio_buf = buffer;
    s->control.aio_nbytes = asked;
    s->control.aio_offset = static_cast<off_t>(file.position);
    if ((write ? aio_write(&s->control) : aio_read(&s->control)) != 0) {
        LogSystemError(write ? "Write" : "Read", file.path);
        return false;
    }
    s->pending = true;
    return true;
}

bool qvFilePCDevice::Read(qvFileDeviceFile& file, void* buffer, uint32_t size) {
    return Transfer(file, buffer, size, false);
}

bool qvFilePCDevice::Write(qvFileDeviceFile& file, const void* buffer, uint32_t size) {
    return Transfer(file, const_cast<void*>(buffer), size, true);
}

// No system call is needed, because Step has already changed file.position and the next transfer
// passes it on. Marking the slot complete lets PollCompletion finish the seek on an asynchronous
// file.
bool qvFilePCDevice::Seek(qvFileDeviceFile& file) {
    HandleSlot* s = SlotOf(file);
    if (!s) {
        return false;
    }
    s->complete = true;
    s->result = true;
    return true;
}

bool qvFilePCDevice::PollCompletion(qvFileDeviceFile& file, qvFileOperation& operation, bool& result) {
    result = true;
    // The descriptor was closed by CloseHandle; resetting the slot here makes it free for the next
    // OpenHandle.
    if (operation.type == QV_FILE_OP_CLOSE) {
        if (file.handleSlot >= 0 && file.handleSlot < kFilePCHandleSlots) {
            slots[file.handleSlot] = HandleSlot{};
        }
        file.handleSlot = -1;
        return true;
    }
    const bool transfer = operation.type == QV_FILE_OP_SEEK || operation.type == QV_FILE_OP_READ ||
                          operation.type == QV_FILE_OP_WRITE;
    HandleSlot* s = SlotOf(file);
    // Opens and synchronous operations were finished when they were started, and a failure there
    // never gets as far as polling, so the answer is done and successful.
    if (!transfer || !s || !s->async) {
        return true;
    }
    qvSysSleep(0);
    if (s->pending) {
        // aio_error gives the request's error number, or 0 for success, and aio_return must wait
        // until it no longer says EINPROGRESS.
        const int state = aio_error(&s->control);
        if (state == EINPROGRESS) {
            return false;
        }
        const ssize_t n = aio_return(&s->control);
        s->pending = false;
        s->complete = true;
        s->result = state == 0 && n >= 0;
        if (!s->result) {
            QV_LOG_ERR(qvFileGetLibrary(), "qvFilePCDevice::PollCompletion(%s)=> %s", file.path, strerror(state));
        }
    }
    result = s->result;
    return s->complete;
}

bool qvFilePCDevice::SetFileSize(const char* nativePath, uint32_t size) {
    char systemPath[kFileSystemPathSize];
    if (!MapPath(nativePath, systemPath)) {
        return false;
    }
    struct stat st;
    // A regular file that already has the wanted size is left untouched.
    if (stat(systemPath, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == size) {
        return true;
    }
    // Creates the file if it is missing but does not truncate it, so existing content up to the
    // new size survives; ftruncate fills any added part with zeros.
    const int fd = open(systemPath, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        LogSystemError("SetFileSize", nativePath);
        return false;
    }
    const bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0;
    if (!ok) {
        LogSystemError("SetFileSize", nativePath);
    }
    close(fd);
    return ok;
}

bool qvFilePCDevice::DeleteFile(const char* nativePath) {
    char systemPath[kFileSystemPathSize];
    return MapPath(nativePath, systemPath) && unlink(systemPath) == 0;
}

// First searches by the stream's canonical path, Next continues the same search, and Close ends
// it. The stream's info is replaced only when an entry is found.
bool qvFilePCDevice::Find(qvFileStream& stream, int mode) {
    if (mode == QV_FILE_FIND_CLOSE) {
        stream.finder.Close();
        return true;
    }
    bool found = mode == QV_FILE_FIND_FIRST ? stream.finder.First(qvFileNativePart(stream.path)) : stream.finder.Next();
    while (found && IsDots(stream.finder.Current().name)) {
        found = stream.finder.Next();
    }
    if (found) {
        FillInfo(stream.info, stream.finder.Current());
    }
    return found;
}

bool qvFilePCDevice::MakeFolder(const char* nativePath, bool acceptExisting) {
    char systemPath[kFileSystemPathSize];
    if (!MapPath(nativePath, systemPath)) {
        return false;
    }
    struct stat st;
    // Without acceptExisting an existing folder reaches mkdir, which fails. Only the last folder
    // of the path is made; its parents must exist.
    if (acceptExisting && stat(systemPath, &st) == 0 && S_ISDIR(st.st_mode)) {
        return true;
    }
    if (mkdir(systemPath, 0755) != 0) {
        LogSystemError("MakeFolder", nativePath);
        return false;
    }
    return true;
}

bool qvFilePCDevice::SetAttributes(const char* nativePath, uint32_t attributes) {
    char systemPath[kFileSystemPathSize];
    struct stat st;
    if (!MapPath(nativePath, systemPath) || stat(systemPath, &st) != 0) {
        return false;
    }
    // Only the read-only bit has an effect. Setting it turns mode 0664 into 0444; clearing it
    // gives back the owner's write bit alone, so 0444 becomes 0644.
    const mode_t writable = S_IWUSR;
    const mode_t mode = (attributes & QV_FILE_ATTR_READONLY) ? (st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH))
                                                             : (st.st_mode | writable);
    return chmod(systemPath, mode & 07777) == 0;
}

bool qvFilePCDevice::FreeSpace(const char* nativePath, uint64_t* bytes, uint64_t* kib) {
    char systemPath[kFileSystemPathSize];
    struct statvfs st;
    if (!MapPath(nativePath, systemPath) || statvfs(systemPath[0] ? systemPath : ".", &st) != 0) {
        return false;
    }
    // Counts the blocks open to ordinary users: 1000 blocks of 4096 bytes give 4096000 bytes and
    // 4000 KiB. Either output pointer may be null.
    const uint64_t free = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    if (bytes) {
        *bytes = free;
    }
    if (kib) {
        *kib = free / 1024;
    }
    return true;
}

bool qvFilePCDevice::EmptyFolder(const char* nativePath) {
    char systemPath[kFileSystemPathSize];
    if (!MapPath(nativePath, systemPath)) {
        return false;
    }
    constexpr int kOpenFolders = 16;  // descriptors nftw may hold while walking
    // FTW_DEPTH visits a folder's content before the folder, which must be empty to be removed;
    // FTW_PHYS keeps the walk from following symbolic links.
    return nftw(systemPath, RemoveEntry, kOpenFolders, FTW_DEPTH | FTW_PHYS) == 0;
}

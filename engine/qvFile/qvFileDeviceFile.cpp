/*
 * Runs file operations through a first-in, first-out queue held by each open file, and looks up a
 * file's existence and size through its device. Open, Seek, Read, Write and Close each append one
 * operation; Step starts the front one on the device, polls it until it completes, then takes it
 * off and makes its callback. A synchronous file drains the queue inside the call, while an
 * asynchronous one returns at once and relies on later steps. A failed operation empties the
 * queue, so a Read queued behind an Open that fails is not attempted.
 */
#include <cctype>
#include <cstring>

#include "qvFile/qvFileDevice.h"
#include "qvFile/qvFileLibrary.h"
#include "qvSys/qvSysLog.h"

// ---- the file-information stream ----

bool qvFileStream::Open(const char* path) {
    Close();
    // The member path must hold the canonical form before Find runs, because the PC device
    // searches by stream.path. The parameter has the same name and hides it.
    device = qvFileResolvePath(this->path, path, false);
    if (!device) {
        return false;
    }
    return device->Find(*this, QV_FILE_FIND_FIRST);
}

// The device stays set after closing, so a second Close, such as the destructor's, asks it again;
// the PC device then just closes the finder once more.
void qvFileStream::Close() {
    if (device) {
        device->Find(*this, QV_FILE_FIND_CLOSE);
    }
    finder.Close();
    info = qvFileInfo{};
}

// ---- the queue of an open file ----

qvFileDeviceFile::~qvFileDeviceFile() {
    ReleaseHandle();
    if (device) {
        device->RemovePending(*this);
    }
}

void qvFileDeviceFile::ReleaseHandle() {
    // On the PC device CloseHandle gives back the descriptor but keeps the slot, which is freed
    // when PollCompletion is handed a close operation. One is made up here, since this path
    // bypasses the queue.
    if (device && isOpen) {
        device->CloseHandle(*this);
        bool ignored = false;
        qvFileOperation close;
        close.type = QV_FILE_OP_CLOSE;
        device->PollCompletion(*this, close, ignored);  // frees the handle slot
    }
    isOpen = false;
}

bool qvFileDeviceFile::Queue(const qvFileOperation& operation) {
    if (queued >= kFileOperationCapacity) {
        QV_LOG_ERR(qvFileGetLibrary(), "qvFileDeviceFile::Queue(%s)=> kFileOperationCapacity=%d operations already queued",
                   path, kFileOperationCapacity);
        return false;
    }
    operations[queued] = operation;
    operations[queued].file = this;
    ++queued;
    return true;
}

bool qvFileDeviceFile::Finish() {
    if (IsAsync()) {
        return true;
    }
    // This drains the whole device, so a synchronous call also waits for work that other files
    // have queued there.
    qvFileProcessCompletions(device);
    return lastResult;
}

void qvFileDeviceFile::DropAll() {
    failures += queued;
    queued = 0;
    inProgress = false;
}

void qvFileDeviceFile::PopFront() {
    // With open, read, close queued, the read moves to index 0 and the close to index 1. Clearing
    // inProgress lets the next Step start the new front operation.
    for (int32_t i = 1; i < queued; ++i) {
        operations[i - 1] = operations[i];
    }
    --queued;
    inProgress = false;
}

bool qvFileDeviceFile::Open(const char* name, uint32_t accessFlags, int32_t priority, qvFileOperationCallback callback) {
    ReleaseHandle();  // a record opened again must not keep its old handle slot
    if (device) {
        device->RemovePending(*this);
    }
    access = 0;
    queued = 0;
    lastResult = false;
    position = 0;
    handleSlot = -1;
    inProgress = false;
    device = qvFileResolvePath(path, name, false);
    if (!device) {
        return false;
    }
    if (!device->CheckAccess(accessFlags)) {
        QV_LOG_ERR(qvFileGetLibrary(), "qvFileDeviceFile::Open(%s)=> access 0x%X refused by %s", path,
                   static_cast<unsigned>(accessFlags), device->name);
        device = nullptr;
        return false;
    }
    // The access must be stored before the open operation runs: IsAsync reads it, and the PC
    // device picks its open mode from it.
    access = accessFlags;
    device->AddPending(*this);
    qvFileOperation open;
    open.type = QV_FILE_OP_OPEN;
    open.priority = priority;
    open.callback = callback;
    if (!Queue(open)) {
        device->RemovePending(*this);
        return false;
    }
    if (IsAsync()) {
        return true;
    }
    const bool result = Finish();
    if (!result) {
        device->RemovePending(*this);
    }
    return result;
}

bool qvFileDeviceFile::Seek(int64_t offset, int32_t priority, qvFileOperationCallback callback) {
    qvFileOperation seek;
    seek.type = QV_FILE_OP_SEEK;
    seek.offset = offset;
    seek.priority = priority;
    seek.callback = callback;
    return device && Queue(seek) && Finish();
}

bool qvFileDeviceFile::Read(void* buffer, uint32_t size, int32_t priority, qvFileOperationCallback callback) {
    qvFileOperation read;
    read.type = QV_FILE_OP_READ;
    read.buffer = buffer;
    read.size = size;
    read.priority = priority;
    read.callback = callback;
    return device && Queue(read) && Finish();
}

bool qvFileDeviceFile::Write(const void* buffer, uint32_t size, int32_t priority, qvFileOperationCallback callback) {
    qvFileOperation write;
    write.type = QV_FILE_OP_WRITE;
    write.buffer = const_cast<void*>(buffer);
    write.size = size;
    write.priority = priority;
    write.callback = callback;
    return device && Queue(write) && Finish();
}

bool qvFileDeviceFile::Close(int32_t priority, qvFileOperationCallback callback) {
    qvFileOperation close;
    close.type = QV_FILE_OP_CLOSE;
    close.priority = priority;
    close.callback = callback;
    return device && Queue(close) && Finish();
}

void qvFileDeviceFile::Step() {
    if (queued == 0 || !device) {
        return;
    }
    qvFileOperation& op = operations[0];
    // The first Step on an operation starts it; while the device reports it unfinished, later
    // Steps skip this block and only poll.
    if (!inProgress) {
        bool started = false;
        switch (op.type) {
        case QV_FILE_OP_SEEK:
            position += op.offset;
            started = position >= 0 && device->Seek(*this);
            break;
        case QV_FILE_OP_READ:
            started = device->Read(*this, op.buffer, op.size);
            break;
        case QV_FILE_OP_WRITE:
            started = device->Write(*this, op.buffer, op.size);
            break;
        case QV_FILE_OP_CLOSE:
            started = device->CloseHandle(*this);
            isOpen = false;
            break;
        case QV_FILE_OP_OPEN:
            started = device->OpenHandle(*this, qvFileNativePart(path));
            isOpen = started;
            break;
        default:
            break;
        }
        if (!started) {
            lastResult = false;
            DropAll();
            return;
        }
        inProgress = true;
    }
    bool result = false;
    if (!device->PollCompletion(*this, op, result)) {
        return;
    }
    lastResult = result;
    // A copy is needed because op refers to operations[0], which PopFront overwrites with the next
    // operation.
    qvFileOperation done = op;
    if (!result) {
        DropAll();
    } else {
        if (done.type == QV_FILE_OP_READ || done.type == QV_FILE_OP_WRITE) {
            position += done.size;
        }
        PopFront();
    }
    if (done.type == QV_FILE_OP_CLOSE) {
        device->RemovePending(*this);
    }
    // The callback comes last, when the queue is already consistent, so it may queue more work.
    // The operation it receives is a local copy, valid only during the call.
    if (done.callback) {
        done.callback(this, &done, result);
    }
}

// Each round gives every device one step, so devices advance in turn; a round that finds no work
// ends the loop.
void qvFileProcessCompletions(qvFileDevice* only) {
    for (;;) {
        bool worked = false;
        for (qvFileDevice* d = only ? only : qvFileFirstDevice(); d; d = only ? nullptr : d->listNext) {
            if (qvFileDeviceFile* f = d->FirstFileWithWork()) {
                f->Step();
                worked = true;
            }
        }
        if (!worked) {
            return;
        }
    }
}

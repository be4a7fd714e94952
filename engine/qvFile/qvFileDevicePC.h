#pragma once
// Internal to qvFile: other targets include qvFile/qvFile.h instead.
// The PC device "<PC>": maps device operations onto the real file system. Native paths keep their
// Windows form ("C:\GAME\DATA\x.bnk") and are mapped by qvFileSystemPath; asynchronous reads and
// writes are POSIX asynchronous I/O whose completion is seen by PollCompletion.

#include <aio.h>

#include "qvFile/qvFileDevice.h"

constexpr int kFilePCHandleSlots = 32;        // files the PC device holds open at once
constexpr uint32_t kFilePCCapabilities = 0x2F;
constexpr uint32_t kFileAsyncReadUnit = 2048;  // asynchronous reads ask for whole units

class qvFilePCDevice : public qvFileDevice {
public:
    qvFilePCDevice();
    bool Init() override;
    bool Term() override;
    bool OpenHandle(qvFileDeviceFile& file, const char* nativePath) override;
    bool CloseHandle(qvFileDeviceFile& file) override;
    bool Read(qvFileDeviceFile& file, void* buffer, uint32_t size) override;
    bool Write(qvFileDeviceFile& file, const void* buffer, uint32_t size) override;
    bool Seek(qvFileDeviceFile& file) override;
    bool SetFileSize(const char* nativePath, uint32_t size) override;
    bool DeleteFile(const char* nativePath) override;
    bool Find(qvFileStream& stream, int mode) override;
    bool PollCompletion(qvFileDeviceFile& file, qvFileOperation& operation, bool& result) override;
    bool MakeFolder(const char* nativePath, bool acceptExisting) override;
    bool SetAttributes(const char* nativePath, uint32_t attributes) override;
    bool FreeSpace(const char* nativePath, uint64_t* bytes, uint64_t* kib) override;
    bool EmptyFolder(const char* nativePath) override;

    int UsedHandleSlots() const;

private:
    struct HandleSlot {
        int fd = -1;
        bool used = false;
        bool async = false;
        bool pending = false;   // an asynchronous transfer has been started
        bool complete = false;  // set when the transfer (or a seek) has completed
        bool result = false;
        struct aiocb control = {};
    };
    HandleSlot* SlotOf(const qvFileDeviceFile& file);
    static void WaitPending(HandleSlot& slot);  // lets a running transfer end
    bool Transfer(qvFileDeviceFile& file, void* buffer, uint32_t size, bool write);

    HandleSlot slots[kFilePCHandleSlots];
};

qvFilePCDevice& qvFileGetPCDevice();

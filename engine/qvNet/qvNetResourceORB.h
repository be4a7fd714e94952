#pragma once
// Resource files of the game server's file service: one transfer opens a named file, then fetches it
// (a download) or sends it (an upload) chunk by chunk as reliable calls paced by the server, tells a
// listener its progress and its end, and is driven by the global list of transfers in progress, which
// the peer-to-peer game service refreshes every frame. A busy server (fetch code 2) has the file
// opened again after the wait it gives; every failure ends the transfer finished with its last
// failure set (1 download, 2 upload).

#include <cstdint>

#include "qvNet/qvNetClient.h"
#include "qvNet/qvNetServiceHandlerAction.h"
#include "qvSys/qvSysMutex.h"

class qvNetService;
class qvNetResourceInterface;

constexpr int kResourceNameSize = 512;          // 511 characters and the terminator
constexpr uint32_t kResourceChunk = 1200;       // bytes of one sent chunk
constexpr uint32_t kResourceRetries = 10;       // the calls' re-sends until the server names its own
constexpr uint32_t kResourceTimeoutMs = 1000;   // and their interval
constexpr uint8_t kResourceFacilityDefault = 1;

enum qvNetResourceState : int32_t {
    kResourceIdle = 0,
    kResourceDownloading = 1,
    kResourceUploading = 2,
    kResourceFinished = 3,
};

enum qvNetResourceFailure : int32_t {
    kResourceNoFailure = 0,
    kResourceDownloadFailed = 1,
    kResourceUploadFailed = 2,
};

// Fetch answers' codes.
constexpr uint8_t kResourceCodeOk = 0;
constexpr uint8_t kResourceCodeComeBackLater = 2;

// Hears a transfer: its end (success or failure alike), the size it needs a destination for, its
// percentage and its failure. The defaults log (and accept the allocation without giving a buffer).
// The allocation, percentage and failure calls come from inside the transfer's own call: they must not
// start that transfer again (the end, called by the list's refresh, may).
class qvNetResourceListener {
public:
    virtual ~qvNetResourceListener() = default;
    virtual void OnqvNetResourceOperationComplete(qvNetResourceInterface* transfer);
    // The listener gives the destination (SetDatas) and answers true.
    virtual bool OnqvNetResourceAllocationNeeded(qvNetResourceInterface* transfer, uint32_t size);
    virtual void OnqvNetResourcePercentChanged(qvNetResourceInterface*, uint32_t) {}
    virtual void OnqvNetResourceError(qvNetResourceInterface* transfer);
};

class qvNetResourceInterface {
public:
    virtual ~qvNetResourceInterface() = default;
    virtual void Reset();
    virtual void SetName(const char* text);  // at most 511 characters
    virtual void SetUserId(uint32_t id) { userId = id; }
    // Only kind 1 with the value 1 or 2 is taken.
    virtual void SetFacility(int32_t kind, int32_t value) = 0;
    virtual bool StartDownload() = 0;
    virtual bool StartUpload() = 0;
    virtual void Refresh() = 0;
    int32_t GetState() const { return state; }
    int32_t GetLastError() const { return lastError; }
    // The data buffer: the source of an upload, the destination of a download.
    void SetDatas(uint8_t* bytes, uint32_t bytesSize) {
        data = bytes;
        size = bytes ? bytesSize : 0;
    }
    const char* GetName() const { return name; }
    qvNetResourceListener& Listener() const;

    char name[kResourceNameSize] = {};
    uint8_t* data = nullptr;
    uint32_t size = 0;
    int32_t state = kResourceIdle;
    int32_t lastError = kResourceNoFailure;
    uint32_t userId = 0;
    qvNetResourceListener* listener = nullptr;  // none: the default one
};

class qvNetResourceORB : public qvNetResourceInterface {
public:
    qvNetResourceORB();
    ~qvNetResourceORB() override;
    qvNetResourceORB(const qvNetResourceORB&) = delete;
    qvNetResourceORB& operator=(const qvNetResourceORB&) = delete;

    void Reset() override;
    void SetFacility(int32_t kind, int32_t value) override;
    bool StartDownload() override;
    bool StartUpload() override;
    void Refresh() override;
    uint32_t GetPercent() const { return percent; }
    uint32_t GetOffset() const { return offset; }
    uint32_t GetTotalSize() const { return total; }
    // The data from the offset and the bytes available there (at most `wanted`); none without a buffer
    // or past its end.
    const uint8_t* GetDatas(uint32_t at, uint32_t wanted, uint32_t* available) const;

    // The file service's address and the transport the transfer goes over.
    void SetServer(const qvNetClient& address) { server.CopyFrom(address); }
    void UseService(qvNetService* service) { transport = service; }
    qvNetService* GetService() const { return transport; }

    // The share done in percent, computed in 64 bits (0 for a total of 0).
    static uint32_t PercentOf(uint32_t done, uint32_t all);
    // The embedded call's end (its state read before it goes idle).
    void OnCallComplete();
    // An answer handed to the transfer as its call's answer (replays and fuzzing of the answers).
    void TakeAnswer(const qvStore& answer);

    qvNetClient server;
    uint8_t facility = kResourceFacilityDefault;
    uint32_t fileId = 0;
    uint32_t total = 0;
    uint32_t offset = 0;
    uint32_t chunk = 0;
    uint32_t percent = 0;
    int32_t step = 0;          // 0 none, 1 fetch, 2 send, 3 open again
    uint32_t stepTick = 0;     // when the step may run
    uint32_t startTick = 0;
    uint32_t retries = kResourceRetries;
    uint32_t timeoutMs = kResourceTimeoutMs;

private:
    class Call : public qvNetServiceHandlerAction {
    public:
        Call() : qvNetServiceHandlerAction("qvNetResourceORB") {}
        qvNetResourceORB* owner = nullptr;
    };
    static void OnCallDone(qvNetServiceHandlerAction* action, const qvNetClient& target);
    bool Send();  // the written call to the server; false (and _OnError) when it cannot go
    bool QueryOpenFile();
    bool QueryGetFile();
    bool QueryPutFile();
    void OnError(uint32_t actionState);
    void SetPercent(uint32_t value);
    bool Begin(int32_t newState);

    Call call;
    qvNetService* transport = nullptr;
};

// The transfers in progress, refreshed once a frame.
class qvNetResourceORBList {
public:
    static qvNetResourceORBList& Get();
    // At the tail, once.
    void Add(qvNetResourceORB* transfer);
    // Every transfer refreshed; one then finished (told its end) or idle leaves the list, reset.
    void RefreshAll();
    // Reset and unlisted; false when it was not listed.
    bool Remove(qvNetResourceORB* transfer);
    int Count();

private:
    qvSysMutex lock{"qvNetResourceORBList"};
    static constexpr int kMaxTransfers = 64;
    qvNetResourceORB* transfers[kMaxTransfers] = {};
    int count = 0;
};

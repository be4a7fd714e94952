/*
 * Moves a file to or from the server as a chain of calls, one at a time, through a single embedded
 * call object. Starting a transfer lists it and sends the open request; each answer arrives in
 * OnCallComplete, which checks it and only notes the next step and its time. RefreshAll then runs
 * Refresh on each listed transfer, which sends the request for that step. Success and failure both
 * lead to the finished state, and RefreshAll then unlists the transfer, tells the listener and
 * resets it. The list's lock is held during those refreshes and end calls.
 */
#include "qvNet/qvNetResourceORB.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "qvNet/qvNetResourceTexts.h"
#include "qvNet/qvNetService.h"
#include "qvStore/NetLog.h"
#include "qvSys/qvSysTime.h"

namespace {

// The signed difference survives the tick counter's wrap: with at = 0xFFFFFFFB and now = 5 it is
// 10, so the time has passed. It holds while the two lie less than 2^31 ticks apart.
bool Passed(uint32_t now, uint32_t at) { return static_cast<int32_t>(now - at) >= 0; }

qvNetResourceListener& DefaultListener() {
    static qvNetResourceListener listener;
    return listener;
}

}  // namespace

// ---- the listener's defaults ----

void qvNetResourceListener::OnqvNetResourceOperationComplete(qvNetResourceInterface* transfer) {
    NetLogPrintf("qvNetResourceInterface::OnqvNetResourceOperationComplete[DEFAULT]  (%s)", transfer->GetName());
}

// Answering true gives no buffer, and OnCallComplete ignores the answer: it looks at the data
// pointer and size instead. With this default, a download that was given no destination beforehand
// fails once the file is open.
bool qvNetResourceListener::OnqvNetResourceAllocationNeeded(qvNetResourceInterface* transfer, uint32_t wanted) {
    NetLogPrintf("qvNetResourceInterface::OnqvNetResourceAllocationNeeded[DEFAULT]  (%s,size=%u)", transfer->GetName(),
                 static_cast<unsigned>(wanted));
    return true;
}

void qvNetResourceListener::OnqvNetResourceError(qvNetResourceInterface* transfer) {
    NetLogPrintf("qvNetResourceInterface::OnqvNetResourceError[DEFAULT]  (%s)", transfer->GetName());
}

// ---- the interface ----

void qvNetResourceInterface::Reset() {
    state = kResourceIdle;
    lastError = kResourceNoFailure;
}

// A longer name is cut to fit, and null gives an empty name.
void qvNetResourceInterface::SetName(const char* text) { snprintf(name, sizeof name, "%s", text ? text : ""); }

qvNetResourceListener& qvNetResourceInterface::Listener() const { return listener ? *listener : DefaultListener(); }

// ---- one transfer ----

qvNetResourceORB::qvNetResourceORB() {
    // The static's initialiser runs once per process, so the texts are registered by the first
    // transfer built and not again by later ones.
    static const bool registered = [] {
        qvNetRegisterTexts(kResourceTexts, static_cast<int>(std::size(kResourceTexts)));
        return true;
    }();
    static_cast<void>(registered);
    call.owner = this;
}

// Leaving the list here keeps RefreshAll from reaching a destroyed transfer through its stored
// pointer.
qvNetResourceORB::~qvNetResourceORB() { qvNetResourceORBList::Get().Remove(this); }

// Offset, total and percent survive, so they can still be read after the list has reset a finished
// transfer. The last failure does not: the base Reset clears it, so a listener has to read it
// during its error or end call.
void qvNetResourceORB::Reset() {
    qvNetResourceInterface::Reset();
    step = 0;
    stepTick = 0;
    chunk = 0;
    call.ReleaseService();
}

void qvNetResourceORB::SetFacility(int32_t kind, int32_t value) {
    if (kind == 1 && (value == 1 || value == 2)) {
        facility = static_cast<uint8_t>(value);
    }
}

// An upload knows its total from the data buffer, while a download has 0 until the open answer
// names the size. The state must be set before QueryOpenFile, which derives the direction it sends
// from it.
bool qvNetResourceORB::Begin(int32_t newState) {
    total = newState == kResourceUploading ? size : 0;
    offset = 0;
    percent = 0;
    chunk = 0;
    startTick = qvSysTickCount();
    state = newState;
    lastError = kResourceNoFailure;
    qvNetResourceORBList::Get().Add(this);
    return QueryOpenFile();
}

bool qvNetResourceORB::StartDownload() {
    NetLogPrintf("qvNetResourceORB::StartDownload(%s)...", name);
    Reset();
    // Without a transport the transfer stays idle and unlisted: only the return value and the last
    // failure tell of it, and the listener hears nothing.
    if (!transport) {
        NetLogPrintf("qvNetResourceORB::StartDownload() => NOT linked to an qvNetService...use UseService() first");
        lastError = kResourceDownloadFailed;
        return false;
    }
    return Begin(kResourceDownloading);
}

bool qvNetResourceORB::StartUpload() {
    NetLogPrintf("qvNetResourceORB::StartUpload(%s)...", name);
    Reset();
    if (!transport) {
        NetLogPrintf("qvNetResourceORB::StartUpload() => FAILED NOT linked to an qvNetService...use UseService() first");
        lastError = kResourceUploadFailed;
        return false;
    }
    return Begin(kResourceUploading);
}

// Closes the message the query methods began and sends it. Retries and interval are copied for
// each call because the open answer may have replaced them since the last one.
bool qvNetResourceORB::Send() {
    call.end();
    call.UseService(transport);
    call.retries = retries;
    call.interval = timeoutMs;
    return call.CallAction(server, OnCallDone) == 0;
}

bool qvNetResourceORB::QueryOpenFile() {
    NetLogPrintf("in qvNetResourceORB::_QueryOpenFile(%s)...", name);
    const bool upload = state == kResourceUploading;
    call.begin_write(kResourceROpenFile.id);
    call.push_byte(facility);
    call.push_uint(userId);
    call.push_string(name);
    call.push_byte(upload ? 1 : 0);
    call.push_uint(upload ? total : 0);
    return Send();
}

// Only the offset is asked for, not a length: the server picks the chunk size, and OnCallComplete
// limits what is stored.
bool qvNetResourceORB::QueryGetFile() {
    call.begin_write(kResourceRGetFile.id);
    call.push_uint(fileId);
    call.push_uint(offset);
    if (!Send()) {
        NetLogPrintf("in qvNetResourceORB::_QueryGetFile(%s,offset=%d%%)...FAILED", name, static_cast<int>(offset));
        return false;
    }
    return true;
}

const uint8_t* qvNetResourceORB::GetDatas(uint32_t at, uint32_t wanted, uint32_t* available) const {
    *available = 0;
    // Ruling out an offset at or past the end first keeps size - at from wrapping. With size 3000,
    // at 2400 and 1200 wanted, 600 bytes are available.
    if (!data || at >= size) {
        return nullptr;
    }
    *available = size - at < wanted ? size - at : wanted;
    return data + at;
}

// Sends the chunk at the offset: 3000 bytes go as 1200, 1200 and 600. The bytes are taken from the
// caller's buffer each time, so it must stay valid until the transfer ends. An empty upload has
// nothing to give and fails here, after the open.
bool qvNetResourceORB::QueryPutFile() {
    NetLogPrintf("in qvNetResourceORB::_QueryPutFile(%s,offset=%d%%)...", name, static_cast<int>(offset));
    const uint32_t rest = total > offset ? total - offset : 0;
    uint32_t available = 0;
    const uint8_t* bytes = GetDatas(offset, rest < kResourceChunk ? rest : kResourceChunk, &available);
    if (!bytes || available == 0) {
        NetLogPrintf("in qvNetResourceORB::_QueryPutFile(%s,offset=%d%%)...FAILED GetDatas() returned NULL ", name,
                     static_cast<int>(offset));
        OnError(0);
        return false;
    }
    // Remembered because the offset moves on only when the answer confirms this chunk.
    chunk = available;
    call.begin_write(kResourceRPutFile.id);
    call.push_uint(fileId);
    call.push_uint(offset);
    call.push_buffer(bytes, static_cast<int>(available));
    if (!Send()) {
        NetLogPrintf("in qvNetResourceORB::_QueryPutFile(%s,offset=%d%%)...FAILED", name, static_cast<int>(offset));
        return false;
    }
    return true;
}

// The listener hears changes only, so several small chunks may pass within one percent. Completion
// writes 100 directly, without this method; the listener learns of it through the end call.
void qvNetResourceORB::SetPercent(uint32_t value) {
    if (value != percent) {
        percent = value;
        Listener().OnqvNetResourcePercentChanged(this, percent);
    }
}

// In 64 bits: a total above 42 MB would overflow offset x 100 in 32.
uint32_t qvNetResourceORB::PercentOf(uint32_t done, uint32_t all) {
    return all == 0 ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(done) * 100u / all);
}

void qvNetResourceORB::OnError(uint32_t actionState) {
    NetLogPrintf("in qvNetResourceORB::_OnError(%s)...(action_state=0x%08X)", name, static_cast<unsigned>(actionState));
    // A transfer that is not running has nothing to fail, so a failure already reported is not
    // reported again.
    if (state != kResourceDownloading && state != kResourceUploading) {
        return;
    }
    // The failure is derived from the direction, so it must be set before the state turns
    // finished.
    lastError = state == kResourceDownloading ? kResourceDownloadFailed : kResourceUploadFailed;
    state = kResourceFinished;
    step = 0;
    stepTick = 0;
    Listener().OnqvNetResourceError(this);
}

// Takes the answer to the call just ended. The failed bit is tested before anything is read; then
// the state and the message id together select the open, fetch or send branch.
void qvNetResourceORB::OnCallComplete() {
    // With no step set, Refresh sends nothing until a branch below picks the next one.
    step = 0;
    stepTick = 0;
    const uint32_t actionState = call.GetState();
    if (actionState & kActionFailedBit) {
        OnError(actionState);
        return;
    }
    qvStore& answer = call.answer;
    const uint32_t now = qvSysTickCount();
    if ((state == kResourceDownloading || state == kResourceUploading) &&
        answer.begin_read_id(kResourceAOpenFile.id) == 0) {
        const uint8_t code = answer.pop_byte();
        const uint32_t id = answer.pop_uint();
        const uint32_t totalSize = answer.pop_uint();
        const uint32_t maxRetry = answer.pop_uint();
        const uint32_t timeout = answer.pop_uint();
        // The error test comes after all the reads, so no value from a truncated answer reaches
        // the transfer.
        if (answer.has_error() || code != kResourceCodeOk) {
            OnError(actionState);
            return;
        }
        // From here on the server's own limits replace the defaults; Send applies them to the next
        // call.
        retries = maxRetry;
        timeoutMs = timeout;
        NetLogPrintf("qvNetResourceORB(name=%s)  OpenFile OK(fileid=%u,max_retry=%u,timeout=%u) totalsize=%u", name,
                     static_cast<unsigned>(id), static_cast<unsigned>(maxRetry), static_cast<unsigned>(timeout),
                     static_cast<unsigned>(totalSize));
        offset = 0;
        percent = 0;
        fileId = id;
        // Only a download takes the server's size; an upload keeps the total from its own buffer.
        if (state == kResourceDownloading) {
            total = totalSize;
            step = 1;
            stepTick = now;
            // A destination set before the start is kept and the listener is not asked, but its
            // size is still checked below.
            if (!data) {
                Listener().OnqvNetResourceAllocationNeeded(this, total);
            }
            // A destination the listener did not give, or one too small, ends the download.
            if (!data || size < total) {
                OnError(actionState);
            }
        } else {
            // The first chunk is left to the next Refresh, so the call is not started again from
            // inside its own completion.
            step = 2;
            stepTick = now;
        }
        return;
    }
    if (state == kResourceDownloading && answer.begin_read_id(kResourceAGetFile.id) == 0) {
        const uint8_t code = answer.pop_byte();
        answer.pop_uint();  // the file id
        const uint32_t at = answer.pop_uint();
        const uint16_t wait = answer.pop_ushort();
        if (answer.has_error()) {
            OnError(actionState);
            return;
        }
        // A busy server voids what was fetched: the download goes back to offset 0 and the file is
        // opened again after the wait. The buffer stays, so the listener is not asked for another.
        if (code == kResourceCodeComeBackLater) {
            fileId = 0;
            offset = 0;
            total = 0;
            chunk = 0;
            percent = 0;
            step = 3;
            stepTick = now + wait;
            return;
        }
        int length = 0;
        const bool hasData = answer.can_read();
        // Room ends at the smaller of total and buffer size: with total 5000, size 8000 and offset
        // 4800 it is 200. Otherwise a chunk could run past the file or the buffer.
        const int room = total > offset && data && size > offset ? static_cast<int>((total < size ? total : size) - offset)
                                                                  : 0;
        // The answer must be for the offset just asked for, since its bytes are stored at that
        // place.
        if (code != kResourceCodeOk || !hasData || at != offset || room <= 0) {
            OnError(actionState);
            return;
        }
        length = answer.pop_buffer_noalloc(data + offset, room);
        // An empty chunk counts as a failure; accepting it would ask for the same offset again and
        // again.
        if (answer.has_error() || length <= 0) {
            OnError(actionState);
            return;
        }
        offset += static_cast<uint32_t>(length);
        if (offset >= total) {
            state = kResourceFinished;
            percent = 100;
            NetLogPrintf("qvNetResourceORB(name=%s, size=%u) Download COMPLETE", name, static_cast<unsigned>(total));
            return;
        }
        SetPercent(PercentOf(offset, total));
        // The next fetch waits as long as this answer asks, which is how the server paces a
        // download.
        step = 1;
        stepTick = now + wait;
        return;
    }
    if (state == kResourceUploading && answer.begin_read_id(kResourceAPutFile.id) == 0) {
        const uint8_t code = answer.pop_byte();
        answer.pop_uint();  // the file id
        const uint32_t at = answer.pop_uint();
        if (answer.has_error() || code != kResourceCodeOk || at != offset) {
            OnError(actionState);
            return;
        }
        // The offset still marks the start of the confirmed chunk, so its end is offset + chunk:
        // for 3000 bytes, 2400 + 600 completes the upload.
        if (offset + chunk >= total) {
            state = kResourceFinished;
            percent = 100;
            NetLogPrintf("qvNetResourceORB(name=%s, size=%u) Upload COMPLETE", name, static_cast<unsigned>(total));
            return;
        }
        SetPercent(PercentOf(offset, total));
        offset += chunk;
        step = 2;
        stepTick = now;
        return;
    }
    // An answer of another kind, or one that does not fit the direction, ends a running transfer.
    NetLogPrintf("**WARNING** UNHANDLED Action CRC 0x%04X", static_cast<unsigned>(call.id));
    OnError(actionState);
}

// The state of the embedded call still counts: if its failed bit is set, the answer given here is
// not read.
void qvNetResourceORB::TakeAnswer(const qvStore& answer) {
    call.answer.CopyFrom(answer);
    OnCallComplete();
}

// Fetches and reopens wait for their tick; an upload has no such test and sends its next chunk at
// the first refresh after an answer.
void qvNetResourceORB::Refresh() {
    const uint32_t now = qvSysTickCount();
    if (state == kResourceDownloading && (step == 3 || step == 1) && Passed(now, stepTick)) {
        // The step is cleared before the query, so one step sends one request and a later refresh
        // does not repeat it while the answer is awaited.
        const int32_t pending = step;
        step = 0;
        if (pending == 3) {
            QueryOpenFile();
        } else {
            QueryGetFile();
        }
    } else if (state == kResourceUploading && step == 2) {
        step = 0;
        QueryPutFile();
    }
}

void qvNetResourceORB::OnCallDone(qvNetServiceHandlerAction* action, const qvNetClient&) {
    // The cast holds because Send is where this callback is passed, and it does so on the embedded
    // call, whose owner the constructor set.
    static_cast<Call*>(action)->owner->OnCallComplete();
}

// ---- the list ----

qvNetResourceORBList& qvNetResourceORBList::Get() {
    static qvNetResourceORBList list;
    return list;
}

void qvNetResourceORBList::Add(qvNetResourceORB* transfer) {
    qvSysMutexLock guard(lock);
    // A transfer started again while still listed keeps its one place, so it is refreshed once per
    // pass.
    for (int i = 0; i < count; ++i) {
        if (transfers[i] == transfer) {
            return;
        }
    }
    if (count == kMaxTransfers) {
        NetLogPrintf("**WARNING** qvNetResourceORBList::Add(%s) => the list is full", transfer->GetName());
        return;
    }
    transfers[count++] = transfer;
}

void qvNetResourceORBList::RefreshAll() {
    qvSysMutexLock guard(lock);
    // The index advances only past transfers that stay; after a removal the next one has slid into
    // the same place.
    for (int i = 0; i < count;) {
        qvNetResourceORB* transfer = transfers[i];
        transfer->Refresh();
        const int32_t state = transfer->GetState();
        if (state != kResourceFinished && state != kResourceIdle) {
            ++i;
            continue;
        }
        for (int j = i + 1; j < count; ++j) {
            transfers[j - 1] = transfers[j];
        }
        --count;
        // A transfer that was reset to idle while listed leaves without an end call.
        if (state == kResourceFinished) {
            transfer->Listener().OnqvNetResourceOperationComplete(transfer);
        }
        transfer->Reset();
    }
}

bool qvNetResourceORBList::Remove(qvNetResourceORB* transfer) {
    qvSysMutexLock guard(lock);
    for (int i = 0; i < count; ++i) {
        if (transfers[i] == transfer) {
            // The reset is done only for a listed transfer and releases its call; the listener is
            // not told.
            transfer->Reset();
            for (int j = i + 1; j < count; ++j) {
                transfers[j - 1] = transfers[j];
            }
            --count;
            return true;
        }
    }
    return false;
}

int qvNetResourceORBList::Count() {
    // The lock keeps the count from being read in the middle of a change, but it may be out of
    // date once returned.
    qvSysMutexLock guard(lock);
    return count;
}

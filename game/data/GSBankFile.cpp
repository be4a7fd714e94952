/*
 * Holds one bank image and finds its entries by kind and type. The image comes from the boot data,
 * the file service or a caller's buffer, and notOwned records whether Unload may free it. Loading
 * only brings in the bytes; Open checks them and sets opened, without which the lookups find
 * nothing. FindFirst and FindNext share the member iterator, while the numbered lookups walk with
 * a record of their own.
 */
#include "data/GSBankFile.h"

#include <cstring>

#include "data/GSBootDatas.h"
#include "data/GSFile.h"
#include "frame/GGameLibrary.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"

namespace {

// The length the bank's header says its image has; an image shorter than that has no readable entry.
uint32_t StatedImageSize(const qvBank& bank) { return qvSysReadLE32(bank.header + QV_BANK_HDR_MIN_SIZE); }

}  // namespace

// A request in flight carries this object's address, so Unload has to wait it out before the
// object goes.
GSBankFile::~GSBankFile() {
    Unload();
    iterator.Reset();
}

void GSBankFile::Unload() {
    // A load still in flight would read into the image freed here, and its completion would open it.
    if (loading) {
        GetFileService().AbandonRequestsAndWait(reinterpret_cast<uintptr_t>(this));
        loading = 0;
    }
    // Boot images and callers' buffers are only let go of, not freed.
    if (data && !notOwned) {
        qvMemFree(data);
    }
    data = nullptr;
    opened = 0;
    bank.Close();
}

// An open bank answers true whatever name is asked for. Otherwise true means that an image was
// found; opened and openFailed tell whether it could be opened.
bool GSBankFile::Load(const char* name, uint8_t* callerBuffer, uint32_t callerCapacity) {
    if (opened) {
        return true;
    }
    Unload();  // an image kept from a failed open
    data = callerBuffer;
    notOwned = callerBuffer ? 1 : 0;
    allocator = &qvMemGetGlobalHeap();
    GSBootDatas& boot = GetBootDatas();
    auto fromBoot = [&]() {
        uint32_t bootSize = 0;
        const uint8_t* inBoot = boot.GetFile(name, &bootSize);
        if (!inBoot) {
            return false;
        }
        // The boot data keeps its image, so notOwned must be set. A caller's buffer is left unused
        // in this case.
        data = const_cast<uint8_t*>(inBoot);
        size = bootSize;
        notOwned = 1;
        return true;
    };
    auto fromFiles = [&]() {
        uint8_t* loaded = callerBuffer;
        uint32_t loadedSize = 0;
        if (!GetFileService().LoadFileEx(name, &loaded, &loadedSize, allocator, callerBuffer, callerCapacity)) {
            return false;
        }
        data = loaded;
        size = loadedSize;
        notOwned = callerBuffer ? 1 : 0;
        return true;
    };
    // The flag only picks which source is tried first; the other is the fallback.
    const bool found = g_bootDataFirst ? (fromBoot() || fromFiles()) : (fromFiles() || fromBoot());
    if (!found) {
        return false;
    }
    Open();
    return true;
}

// True means queued or already open, not ready. The service is given the addresses of data and
// size, so this object must not move until OnLoaded has run.
bool GSBankFile::LoadAsync(const char* name, qvMemHeap* heap, bool async) {
    if (!async) {
        return Load(name);
    }
    if (opened) {
        return true;
    }
    Unload();
    allocator = heap ? heap : &qvMemGetGlobalHeap();
    notOwned = 0;
    openFailed = 0;
    loading = GetFileService().LoadFileAsync(allocator, name, &data, &size, &GSBankFile::OnLoaded,
                                             reinterpret_cast<uintptr_t>(this), 0)
                  ? 1
                  : 0;
    return loading != 0;
}

bool GSBankFile::LoadAsyncInto(const char* name, bool async, uint8_t* callerBuffer, uint32_t callerCapacity) {
    if (!async || !callerBuffer) {
        return async ? LoadAsync(name, nullptr, true) : Load(name, callerBuffer, callerCapacity);
    }
    if (opened) {
        return true;
    }
    Unload();
    allocator = &qvMemGetGlobalHeap();
    notOwned = 1;
    openFailed = 0;
    // The buffer is set before queueing because data is passed as the destination; it is dropped
    // again if the request is refused.
    data = callerBuffer;
    if (!GetFileService().LoadFileAsync(allocator, name, &data, &size, &GSBankFile::OnLoaded,
                                        reinterpret_cast<uintptr_t>(this), callerCapacity)) {
        data = nullptr;
        return false;
    }
    loading = 1;
    return true;
}

void GSBankFile::OnLoaded(GSFileRequest* request, const GSFileStatus* status, int32_t flag) {
    GSFile& files = GetFileService();
    auto* holder = reinterpret_cast<GSBankFile*>(files.GetRequestUserData(request));
    if (holder) {
        // Cleared before Open, so an Unload reached from OnOpen does not wait for the very request
        // being completed.
        holder->loading = 0;
    }
    if (holder && status && status->words[0] == kFileStatusCompleted && flag == 1) {
        holder->Open();
    }
    files.ReleaseRequest(request);
}

int GSBankFile::Open() {
    // Assumed failed until the bank opens. A failed image stays in data until the next Unload.
    openFailed = 1;
    if (opened || !data) {
        return QV_BANK_NOT_OPEN;
    }
    int code = bank.Open(data, size, true);
    // A bank cut short still opens, but every lookup in it fails: it is refused here, and said.
    if (code == QV_BANK_OK && size < StatedImageSize(bank)) {
        QV_LOG_ERR(g_gameLibrary, "GSBankFile::Open: the bank is cut short: %u of its %u bytes", size,
                   StatedImageSize(bank));
        bank.Close();
        code = QV_BANK_TRUNCATED;
    }
    if (code == QV_BANK_OK) {
        openFailed = 0;
        opened = 1;
        OnOpen();
    }
    return code;
}

// Tests the current entry before stepping, so FindNext must step first or it would return the same
// entry again. Index -1 marks the end and gives null with size 0.
const uint8_t* GSBankFile::WalkFrom(int32_t kind, int32_t type, uint32_t* outSize) {
    while (iterator.GetIndex() != -1 && !Matches(iterator, kind, type)) {
        bank.GetNextEntry(iterator);
    }
    if (iterator.GetIndex() == -1) {
        if (outSize) {
            *outSize = 0;
        }
        return nullptr;
    }
    if (outSize) {
        *outSize = iterator.GetSize();
    }
    return iterator.GetData();
}

const uint8_t* GSBankFile::FindFirst(int32_t kind, int32_t type, uint32_t* outSize) {
    iterator.namesWanted = namesWanted;
    iterator.Reset();
    if (!opened) {
        return WalkFrom(kind, type, outSize);
    }
    bank.GetFirstEntry(iterator);
    return WalkFrom(kind, type, outSize);
}

const uint8_t* GSBankFile::FindNext(int32_t kind, int32_t type, uint32_t* outSize) {
    if (!opened || iterator.GetIndex() == -1) {
        iterator.Reset();
        return WalkFrom(kind, type, outSize);
    }
    bank.GetNextEntry(iterator);
    return WalkFrom(kind, type, outSize);
}

// Counts matches from 0, so n = 2 gives the third. The walk uses the caller's record and leaves a
// FindFirst/FindNext walk undisturbed; the result points to that record.
const qvBankEntry* GSBankFile::FindNth(int32_t kind, int32_t type, int32_t n, qvBankEntry& record) const {
    if (!opened || n < 0) {
        return nullptr;
    }
    record.namesWanted = 0;
    int32_t seen = 0;
    for (bank.GetFirstEntry(record); record.GetIndex() != -1; bank.GetNextEntry(record)) {
        if (Matches(record, kind, type) && seen++ == n) {
            return &record;
        }
    }
    return nullptr;
}

const uint8_t* GSBankFile::GetEntryData(int32_t kind, int32_t type, int32_t n, uint32_t* outSize) {
    qvBankEntry record;
    const qvBankEntry* e = FindNth(kind, type, n, record);
    if (outSize) {
        *outSize = e ? e->GetSize() : 0;
    }
    return e ? e->GetData() : nullptr;
}

// Gives 0 for a missing entry and for an empty one; HasEntry tells them apart.
uint32_t GSBankFile::GetEntrySize(int32_t kind, int32_t type, int32_t n) {
    uint32_t entrySize = 0;
    GetEntryData(kind, type, n, &entrySize);
    return entrySize;
}

bool GSBankFile::HasEntry(int32_t kind, int32_t type, int32_t n) {
    qvBankEntry record;
    return FindNth(kind, type, n, record) != nullptr;
}

// A given destination must hold the whole entry, as no capacity is checked; GetEntrySize tells how
// much. Without one, the caller gets a heap block to free with qvMemFree, at least 1 byte long so
// that an empty entry still differs from a missing one.
uint8_t* GSBankFile::CopyEntryData(int32_t kind, int32_t type, int32_t n, uint8_t* destination, uint32_t* outSize) {
    uint32_t entrySize = 0;
    const uint8_t* source = GetEntryData(kind, type, n, &entrySize);
    if (outSize) {
        *outSize = entrySize;
    }
    if (!source) {
        return nullptr;
    }
    uint8_t* out = destination ? destination : static_cast<uint8_t*>(qvMemAlloc(entrySize ? entrySize : 1));
    if (out && entrySize) {
        memcpy(out, source, entrySize);
    }
    return out;
}

// Copies the bytes only: lookups find nothing until Open has run on the copy. The destination
// needs room for other.size bytes, stays the caller's and must outlive its use here.
bool GSBankFile::CopyFrom(const GSBankFile& other, uint8_t* destination) {
    if (opened || !destination || !other.data) {
        return false;
    }
    Unload();  // an image kept from a failed open
    memcpy(destination, other.data, other.size);
    data = destination;
    size = other.size;
    notOwned = 1;
    return true;
}

/*
 * Hands out small files from one bank kept in memory, with the file service as the other source.
 * LoadBootBank queues the bank's read; the completion runs from the file service's poll, and until
 * the bank is open GetFile answers null. LoadFileBootFirst puts both sources behind one result
 * code, in the order g_bootDataFirst gives. Data found in the bank is not copied, so its pointers
 * must not outlive the unload in Term or the destructor.
 */
#include "data/GSBootDatas.h"

#include <cstdio>
#include <cstring>

#include "data/GSFile.h"
#include "qvMemMaster/qvMemHeap.h"

bool g_bootDataFirst = true;
GSBootDatas* g_bootDatas = nullptr;

namespace {

// The text after the last "/" or "\"; empty when the name ends with one.
bool FileNamePart(const char* name, char (&out)[kBootFileNameSize]) {
    const char* part = name;
    for (const char* p = name; *p; ++p) {
        // The last separator wins: "a/b\c.xml" gives "c.xml", and a name without one is kept
        // whole.
        part = (*p == '/' || *p == '\\') ? p + 1 : part;
    }
    if (strlen(part) >= sizeof out) {
        return false;
    }
    strcpy(out, part);
    return true;
}

}  // namespace

GSBootDatas& GetBootDatas() {
    static GSBootDatas service;
    return service;
}

GSBootDatas::GSBootDatas() { g_bootDatas = this; }

GSBootDatas::~GSBootDatas() {
    // Another instance may have published itself since; its pointer is left alone.
    if (g_bootDatas == this) {
        g_bootDatas = nullptr;
    }
    bootBank.Unload();
}

bool GSBootDatas::Init(GApplication* app) {
    GService::Init(app);
    requested = false;
    return true;
}

void GSBootDatas::Term() {
    if (requested && bootBank.IsOpen()) {
        bootBank.Unload();
    }
    requested = false;
}

void GSBootDatas::LoadBootBank() {
    if (requested) {
        return;
    }
    // An already open bank counts as loaded; GetFile refuses it while requested is false.
    if (bootBank.IsOpen()) {
        requested = true;
        return;
    }
    GSFile& files = GetFileService();
    char path[kFileRequestPathSize];
    snprintf(path, sizeof path, "%s%s", files.GetDataRoot(), kBootBankName);
    bootBank.Unload();
    // LoadFileAsync takes a non-null pointer here for a caller's buffer, which the capacity of 0
    // passed below would make it refuse.
    bootBank.data = nullptr;
    bootBank.notOwned = 0;
    bootBank.allocator = &qvMemGetGlobalHeap();
    bootBank.openFailed = 0;
    // On false, requested stays false and a later call tries again.
    requested = files.LoadFileAsync(bootBank.allocator, path, &bootBank.data, &bootBank.size, &GSBankFile::OnLoaded,
                                    reinterpret_cast<uintptr_t>(&bootBank), 0, ".\\Sources\\GSBootDatas");
    bootBank.loading = requested ? 1 : 0;
}

const uint8_t* GSBootDatas::GetFile(const char* name, uint32_t* outSize) {
    if (outSize) {
        *outSize = 0;
    }
    char part[kBootFileNameSize];
    if (!requested || !bootBank.IsOpen() || !name || !FileNamePart(name, part)) {
        return nullptr;
    }
    qvBankEntry entry;
    entry.namesWanted = 0;
    if (bootBank.bank.GetEntryByName(part, entry) != QV_BANK_OK || !entry.GetData()) {
        return nullptr;
    }
    if (outSize) {
        *outSize = entry.GetSize();
    }
    return entry.GetData();
}

int32_t GSBootDatas::LoadFileBootFirst(const char* name, uint8_t** outBuffer, uint32_t* outSize, bool bootBankOnly) {
    if (outBuffer) {
        *outBuffer = nullptr;
    }
    if (!outBuffer) {
        return BOOT_DATA_NONE;
    }
    auto fromBank = [&]() {
        const uint8_t* data = GetFile(name, outSize);
        *outBuffer = const_cast<uint8_t*>(data);
        return data != nullptr;
    };
    auto fromFiles = [&]() {
        return !bootBankOnly && GetFileService().LoadFileEx(name, outBuffer, outSize, nullptr, nullptr, 0);
    };
    if (g_bootDataFirst) {
        if (fromBank()) {
            return BOOT_DATA_FROM_BANK;
        }
        if (fromFiles()) {
            return BOOT_DATA_FROM_FILES;
        }
    } else {
        if (fromFiles()) {
            return BOOT_DATA_FROM_FILES;
        }
        if (fromBank()) {
            return BOOT_DATA_FROM_BANK;
        }
    }
    return BOOT_DATA_NONE;
}

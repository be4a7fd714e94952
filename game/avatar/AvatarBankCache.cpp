#include "avatar/AvatarBankCache.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "data/GSFile.h"
#include "frame/GGameLibrary.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"

const char kAvatarCacheNoName[] = "NoName";

AvatarBankCache::AvatarBankCache() { snprintf(name, sizeof name, "%s", kAvatarCacheNoName); }

AvatarBankCache::~AvatarBankCache() {
    Release();
    FreeBuffer();
}

bool AvatarBankCache::AllocBuffer() {
    if (buffer) {
        return true;
    }
    buffer = static_cast<uint8_t*>(qvMemAllocAligned(kAvatarCacheBufferSize, kAvatarCacheAlignment));
    QV_GUARD_RET(g_gameLibrary, buffer != nullptr, false,
                 "AvatarBankCache::AllocBuffer: no block of kAvatarCacheBufferSize=%u", kAvatarCacheBufferSize);
    capacity = kAvatarCacheBufferSize;
    return true;
}

void AvatarBankCache::FreeBuffer() {
    qvMemFree(buffer);
    buffer = nullptr;
    capacity = 0;
}

void AvatarBankCache::Release() {
    AvatarBnk::Release();
    snprintf(name, sizeof name, "%s", kAvatarCacheNoName);
}

AvatarBnk* AvatarBankCache::Request(const char* bankName, const char* folder, uint32_t arguments) {
    QV_GUARD_RET(g_gameLibrary, bankName && folder, nullptr, "AvatarBankCache::Request: no name or folder");
    ++requests;
    snprintf(request, sizeof request, "%s", bankName);
    if (IsInstalled() && strcasecmp(name, bankName) == 0) {
        ++hits;
        return this;
    }
    ++misses;
    Release();
    char path[kAvatarBnkPathSize];
    const int length = snprintf(path, sizeof path, "%s%s.bnk", folder, bankName);
    QV_GUARD_RET(g_gameLibrary, length > 0 && length < static_cast<int>(sizeof path), nullptr,
                 "AvatarBankCache::Request: path longer than kAvatarBnkPathSize=%d", kAvatarBnkPathSize);
    userValue = arguments;
    // The buffer must hold the file and the loader's slack; without a buffer the image gets its own block.
    if (!GSBankFile::Load(path, buffer, capacity) || !IsInstalled()) {
        Release();
        return nullptr;
    }
    snprintf(name, sizeof name, "%s", bankName);
    return this;
}

#pragma once
// AvatarBankCache: further avatar banks loaded on request into one load buffer, with request, hit and
// miss counters. It holds one bank at a time (itself a holder); a request for the bank it holds is a
// hit, any other replaces it.
//
// The full cache (its table of resource entries and its list of holders) comes with the avatar model;
// this keeps the request, the buffer and the counters that the common banks rely on.

#include <cstdint>

#include "avatar/AvatarBnk.h"

constexpr uint32_t kAvatarCacheBufferSize = 524288;  // one avatar bank at most
constexpr uint32_t kAvatarCacheAlignment = 16;
extern const char kAvatarCacheNoName[];  // "NoName"

class AvatarBankCache : public AvatarBnk {
public:
    AvatarBankCache();
    ~AvatarBankCache() override;

    // The holder of the bank, loaded into the buffer when it is not the one held; null when it cannot be.
    AvatarBnk* Request(const char* bankName, const char* folder, uint32_t arguments);
    bool AllocBuffer();
    void FreeBuffer();
    void Release() override;
    void ClearRequest() { request[0] = '\0'; }

    uint8_t* buffer = nullptr;
    uint32_t capacity = 0;
    uint32_t requests = 0;
    uint32_t hits = 0;
    uint32_t misses = 0;
    char request[kAvatarBnkNameSize] = {};
};

// The local-cache backend: the cache is a folder of the player's data, made when missing.

#include <sys/stat.h>

#include "ads/Ads.h"
#include "ads/AdsLocal.h"

namespace {

bool IsFolder(const char* path) {
    struct stat info {};
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

int32_t AdsLocalCacheClient::Start(const char* folder) {
    if (running) {
        return kAdsErrorRunning;
    }
    if (folder == nullptr || folder[0] == '\0') {
        return kAdsErrorNoFolder;
    }
    if (!IsFolder(folder)) {
        mkdir(folder, 0700);
        if (!IsFolder(folder)) {
            return kAdsErrorNoCache;
        }
    }
    running = true;
    return kAdsOk;
}

void AdsLocalCacheClient::Stop() { running = false; }

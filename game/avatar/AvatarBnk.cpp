#include "avatar/AvatarBnk.h"

#include <cstdio>
#include <cstring>

#include "data/GSFile.h"
#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"

bool AvatarBnk::Load(const char* folder, const char* bankName, uint32_t value, bool async, bool loadNow) {
    Release();
    installed = 0;
    QV_GUARD_RET(g_gameLibrary, folder && bankName, false, "AvatarBnk::Load: no folder or name");
    char path[kAvatarBnkPathSize];
    const int length = snprintf(path, sizeof path, "%s%s.bnk", folder, bankName);
    QV_GUARD_RET(g_gameLibrary, length > 0 && length < static_cast<int>(sizeof path), false,
                 "AvatarBnk::Load: path longer than kAvatarBnkPathSize=%d", kAvatarBnkPathSize);
    userValue = value;
    snprintf(name, sizeof name, "%s", bankName);
    if (loadNow) {
        return GSBankFile::Load(path) && IsOpen() && IsInstalled();
    }
    if (!GetFileService().FileExists(path)) {
        QV_LOG_WARN(g_gameLibrary, "bank %s doesnt exist", path);
        return false;
    }
    state = kAvatarBnkLoading;
    if (!LoadAsync(path, nullptr, async)) {
        state = kAvatarBnkNone;
        return false;
    }
    return true;
}

void AvatarBnk::Install() {
    installed = 1;
    state = kAvatarBnkLoaded;
}

void AvatarBnk::Release() {
    if (state == kAvatarBnkLoading) {
        GetFileService().WaitPendingLoads();
    }
    Unload();
    installed = 0;
    state = kAvatarBnkNone;
}

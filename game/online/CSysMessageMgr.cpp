#include "online/CSysMessageMgr.h"

#include <cstdio>

#include "qvNet/qvNetSocket.h"

LogStatObserver CSysMessageMgr::observer = nullptr;

bool CSysMessageMgr::LogStat(const char* section, const char* event, uint16_t status, uint32_t count) {
    if (observer) {
        observer(section, event, status, count);
    }
    return false;  // the log server has no address: the statistic is dropped
}

CSysMessageMgr::CSysMessageMgr() {
    services[kServiceRpcHandler] = qvNetClient(ResolveHostName(kDirectoryDefaultHost), kDirectoryDefaultPort);
    SetClientName(kClientNameUndefined);
}

void CSysMessageMgr::Reset(const char* directoryHost, uint16_t directoryPort) {
    if (directoryHost && directoryHost[0] != '\0') {
        const uint32_t ip = ResolveHostName(directoryHost);
        services[kServiceRpcHandler] = qvNetClient(ip == kNetUnresolved ? 0 : ip, directoryPort);
    }
}

void CSysMessageMgr::ResetRequestHandlers() {
    for (qvNetClient& service : services) {
        service.ip = 0;
    }
}

bool CSysMessageMgr::IsAvailable(int service) const {
    return service >= 0 && service < kServiceCount && services[service].ip != 0;
}

bool CSysMessageMgr::AreStorageServersAvailable() const {
    for (int i = 0; i < kServiceStorageCount; ++i) {
        if (!IsAvailable(kServiceFirstStorage + i)) {
            return false;
        }
    }
    return true;
}

void CSysMessageMgr::SetClientName(const char* text) {
    snprintf(clientName, sizeof clientName, "%s", text ? text : "");
}

// The peer-to-peer game service's blob side.

#include "p2p/CP2PGameService.h"

CP2PBlobTransfer& CP2PGameService::BeginTransfer(const CP2PBlobTransfer& start) {
    transfer = start;
    hasTransfer = true;
    return transfer;
}

CP2PGameService& GetP2PGameService() {
    static CP2PGameService service;
    return service;
}

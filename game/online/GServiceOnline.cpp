#include "online/GServiceOnline.h"

GServiceOnline& GetOnlineService() {
    static GServiceOnline service;
    return service;
}

// The upload client comes with the online services; until then nothing is sent.
bool GServiceOnline::SavegameSave(const void* header, uint32_t size) { return false; }

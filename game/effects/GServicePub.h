#pragma once
// "Service : Pub": advertising on the billboards of the world (none with the "nopub" switch).
// Placeholder: every service operation is the base one until its subsystem is built.

#include <cstdint>

#include "frame/GService.h"

class GServicePub : public GService {
public:
    const char* GetName() override { return "Service : Pub"; }

    int32_t bandwidth = 0;              // "PUB_BANDWIDTH"
    int32_t maxVisibility = 0;          // "PUB_VISIBILITY_MAX": distance beyond which no billboard shows
    float maxVisibilitySquared = 0.0f;  // its square, for distance tests
};

inline GServicePub& GetPubService() {
    static GServicePub service;
    return service;
}

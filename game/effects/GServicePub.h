#pragma once
// "Service : Pub": advertising on the billboards of the world (none with the "nopub" switch).
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class GServicePub : public GService {
public:
    const char* GetName() override { return "Service : Pub"; }
};

inline GServicePub& GetPubService() {
    static GServicePub service;
    return service;
}

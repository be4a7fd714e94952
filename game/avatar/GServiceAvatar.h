#pragma once
// "Service : Avatar": avatars: configured, dressed and animated.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class GServiceAvatar : public GService {
public:
    const char* GetName() override { return "Service : Avatar"; }
};

inline GServiceAvatar& GetAvatarService() {
    static GServiceAvatar service;
    return service;
}

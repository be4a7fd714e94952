#pragma once
// "Service : PhysicsFX": collision sounds read from the physics-sound event buffer.
// The sound of collisions is not built yet: impacts posted by the physics step are kept (the last
// kImpactPosts of them) for the sound to play once it exists.

#include <cstdint>

#include "frame/GService.h"

struct PhysicsImpactPost {
    const void* body = nullptr;
    float strength = 0.0f;
    int32_t materialA = 0;
    int32_t materialB = 0;
};

class GSPhysicsFX : public GService {
public:
    static constexpr int32_t kImpactPosts = 16;  // posts kept; older ones are overwritten
    const char* GetName() override { return "Service : PhysicsFX"; }
    // An impact of a body with the strength and the surface materials of both sides.
    void PostImpact(const void* body, float strength, int32_t materialA, int32_t materialB) {
        posts[postCount % kImpactPosts] = PhysicsImpactPost{body, strength, materialA, materialB};
        ++postCount;
    }
    PhysicsImpactPost posts[kImpactPosts];
    int64_t postCount = 0;
};

inline GSPhysicsFX& GetPhysicsFXService() {
    static GSPhysicsFX service;
    return service;
}

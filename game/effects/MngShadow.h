#pragma once
// MngShadow: the shadow manager; null while shadows are not drawn. Models add their render instances
// as shadow casters each frame, at most kShadowCastersPerFrame.
// Only the caster list is kept so far; casting the shadows comes with the shadow renderer.

#include <cstdint>

class qvRenderInstance;

constexpr int32_t kShadowCastersPerFrame = 25;

class MngShadow {
public:
    // False when the frame's casters are all taken.
    bool AddCaster(qvRenderInstance* instance, float weight) {
        if (!instance || casterCount >= kShadowCastersPerFrame) {
            return false;
        }
        casters[casterCount] = instance;
        weights[casterCount] = weight;
        ++casterCount;
        return true;
    }
    void NewFrame() { casterCount = 0; }

    int32_t mode = 0;
    int32_t casterCount = 0;
    qvRenderInstance* casters[kShadowCastersPerFrame] = {};
    float weights[kShadowCastersPerFrame] = {};
};

inline MngShadow* g_mngShadow = nullptr;

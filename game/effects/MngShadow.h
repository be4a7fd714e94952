#pragma once
// MngShadow: the shadow manager, the shadow-caster sink while shadows are drawn. Models add their
// render instances as shadow casters each frame, at most kShadowCastersPerFrame.
// Only the caster list is kept so far; casting the shadows comes with the shadow renderer.

#include <cstdint>

#include "frame/ShadowCasterSink.h"

constexpr int32_t kShadowCastersPerFrame = 25;

class MngShadow : public ShadowCasterSink {
public:
    bool AddCaster(qvRenderInstance* instance, float weight) override {
        if (!instance || casterCount >= kShadowCastersPerFrame) {
            return false;
        }
        casters[casterCount] = instance;
        weights[casterCount] = weight;
        ++casterCount;
        return true;
    }
    int32_t ShadowMode() const override { return mode; }
    void NewFrame() { casterCount = 0; }

    int32_t mode = 0;
    int32_t casterCount = 0;
    qvRenderInstance* casters[kShadowCastersPerFrame] = {};
    float weights[kShadowCastersPerFrame] = {};
};

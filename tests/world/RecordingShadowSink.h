#pragma once
// A shadow-caster sink for tests: it records the instances and weights the models offer, at most
// kShadowCastersPerFrame a frame, and answers the shadow mode it is given.

#include <cstdint>

#include "frame/ShadowCasterSink.h"

constexpr int32_t kShadowCastersPerFrame = 25;

class RecordingShadowSink : public ShadowCasterSink {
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

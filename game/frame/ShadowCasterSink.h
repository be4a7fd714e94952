#pragma once
// Where the models below the shadow manager add their render instances as shadow casters each frame.
// The shadow manager installs itself while shadows are drawn; null otherwise.

#include <cstdint>

class qvRenderInstance;

class ShadowCasterSink {
public:
    virtual ~ShadowCasterSink() = default;
    // False when the frame's casters are all taken.
    virtual bool AddCaster(qvRenderInstance* instance, float weight) = 0;
    // The shadow mode in force (1: the low shadow plane).
    virtual int32_t ShadowMode() const = 0;
};

inline ShadowCasterSink* g_shadowCasterSink = nullptr;

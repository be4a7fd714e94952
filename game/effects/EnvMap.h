#pragma once
// The environment-map manager: two cube-map render targets rendered around the followed car, and the
// sinks told of its events (kEnvMapRebuilt once it has rebuilt its targets). A global, null while the
// environment maps are not rendered.

#include <cstdint>

#include "effects/EventSink.h"

class qvRenderTexture;

constexpr int32_t kEnvMapRebuilt = 1;
constexpr int32_t kEnvMapTargets = 2;

class EnvMap {
public:
    // A sink is listed once; removing one not listed does nothing.
    void AddSink(CEventSink* sink);
    void RemoveSink(CEventSink* sink);
    bool HasSink(const CEventSink* sink) const;
    // Each sink in list order until one answers false.
    void Notify(int32_t code);
    // New targets, then the sinks told that they were rebuilt.
    void SetTargets(qvRenderTexture* first, qvRenderTexture* second);
    qvRenderTexture* Target(int32_t i) const { return i >= 0 && i < kEnvMapTargets ? targets[i] : nullptr; }

private:
    CEventSink* sinks = nullptr;
    qvRenderTexture* targets[kEnvMapTargets] = {};
};

EnvMap* GetEnvMapManager();
void SetEnvMapManager(EnvMap* manager);

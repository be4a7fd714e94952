#pragma once
// The environment maps as the models below the effects see them: two cube-map render targets rendered
// around the followed car, and the dependants (sinks) told of their events (kEnvMapRebuilt once the
// targets were rebuilt). The effects install the manager; null while the maps are not rendered.

#include <cstdint>

#include "frame/EventSink.h"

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

/*
 * Keeps the sinks in a singly linked list threaded through their own nextSink, in the order they
 * were added; new targets are stored before the sinks hear of them.
 */
#include "frame/EnvMap.h"

namespace {

EnvMap* g_envMap = nullptr;

}  // namespace

EnvMap* GetEnvMapManager() { return g_envMap; }
void SetEnvMapManager(EnvMap* manager) { g_envMap = manager; }

void EnvMap::AddSink(CEventSink* sink) {
    // Relinking a listed sink would reset its nextSink and cut off those behind it.
    if (!sink || HasSink(sink)) {
        return;
    }
    CEventSink** at = &sinks;
    // Ends on the null link itself, which is the head when the list is empty, so the append needs
    // no special case.
    while (*at) {
        at = &(*at)->nextSink;
    }
    sink->nextSink = nullptr;
    *at = sink;
}

void EnvMap::RemoveSink(CEventSink* sink) {
    for (CEventSink** at = &sinks; *at; at = &(*at)->nextSink) {
        if (*at == sink) {
            *at = sink->nextSink;
            sink->nextSink = nullptr;
            return;
        }
    }
}

bool EnvMap::HasSink(const CEventSink* sink) const {
    for (const CEventSink* s = sinks; s; s = s->nextSink) {
        if (s == sink) {
            return true;
        }
    }
    return false;
}

void EnvMap::Notify(int32_t code) {
    for (CEventSink* s = sinks; s;) {
        CEventSink* next = s->nextSink;  // a sink may leave the list while it is told
        if (!s->OnEvent(code)) {
            return;
        }
        s = next;
    }
}

void EnvMap::SetTargets(qvRenderTexture* first, qvRenderTexture* second) {
    targets[0] = first;
    targets[1] = second;
    Notify(kEnvMapRebuilt);
}

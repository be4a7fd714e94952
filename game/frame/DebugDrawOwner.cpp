/*
 * Hands out the published owner, falling back to a static one that is built on first use.
 */
#include "frame/DebugDrawOwner.h"

namespace {

DebugDrawOwner* g_published = nullptr;

}  // namespace

DebugDrawOwner& GetDefaultDebugDrawOwner() {
    static DebugDrawOwner owner;
    return owner;
}

DebugDrawOwner& GetDebugDrawOwner() { return g_published ? *g_published : GetDefaultDebugDrawOwner(); }

void PublishDebugDrawOwner(DebugDrawOwner* owner) { g_published = owner; }

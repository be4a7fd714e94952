/*
 * Forwards the pass list to one replaceable sink; nothing is stored for a sink installed later.
 */
#include "frame/Render2DSceneLink.h"

namespace {
Render2DSceneSink g_sink = nullptr;
}

void SetRender2DSceneSink(Render2DSceneSink sink) { g_sink = sink; }

void Render2DSceneChanged(qvRenderScene* scene) {
    if (g_sink) {
        g_sink(scene);
    }
}

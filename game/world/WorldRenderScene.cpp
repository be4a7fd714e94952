/*
 * Keeps the scenes and callbacks that the render service supplies, so that world code can reach
 * them without depending on the service. Each starts null, and the getters and callers below test
 * for that, giving null, false or no action. The pointers are not owned.
 */
#include "world/WorldRenderScene.h"

#include "qvRender/qvRenderScene.h"
#include "world/CWorldPosTracker.h"
#include "world/TileDebugLines.h"

namespace {
qvRenderScene* g_worldScene = nullptr;
qvRenderScene* g_helmetScene = nullptr;
RenderSceneLookup g_sceneLookup = nullptr;
WorldMaterialClassifier g_classifier = nullptr;
WorldDebugMaterialSource g_debugMaterial = nullptr;
}  // namespace

void SetWorldRenderScene(qvRenderScene* scene) {
    // Setting the same scene again keeps the debug lines registered; only a real change releases
    // them, while the old scene is still the current one.
    if (scene != g_worldScene) {
        // What the world registered in the scene's lists leaves it before the scene (and its device) goes.
        GetTileDebugLines().Release();
    }
    g_worldScene = scene;
}
qvRenderScene* GetWorldRenderScene() { return g_worldScene; }

void SetRenderSceneLookup(RenderSceneLookup lookup) { g_sceneLookup = lookup; }
qvRenderScene* GetRenderSceneAt(int32_t index) { return g_sceneLookup != nullptr ? g_sceneLookup(index) : nullptr; }

void SetHelmetRenderScene(qvRenderScene* scene) { g_helmetScene = scene; }
qvRenderScene* GetHelmetRenderScene() { return g_helmetScene; }

const qvRenderCamera* GetWorldRenderCamera() { return g_worldScene != nullptr ? g_worldScene->camera : nullptr; }

bool GetWorldCameraPosition(qvMathVec* out) {
    const qvRenderCamera* camera = GetWorldRenderCamera();
    if (camera == nullptr) {
        return false;
    }
    // The camera works relative to the moving origin, so the origin is added back: a camera x of
    // 10 with an origin x of 6144 gives 6154. Without a camera, out is left untouched.
    const qvMathVec origin = CWorldPosTracker::GetOrigin();
    const qvMathVec& p = camera->Position();
    *out = qvMathVec{p.x + origin.x, p.y + origin.y, p.z + origin.z, 1.0f};
    return true;
}

void SetWorldMaterialClassifier(WorldMaterialClassifier classifier) { g_classifier = classifier; }

void ClassifyWorldMaterial(const qvRenderModel* material) {
    if (g_classifier != nullptr && material != nullptr) {
        g_classifier(material);
    }
}

void SetWorldDebugMaterialSource(WorldDebugMaterialSource source) { g_debugMaterial = source; }

uint8_t* GetWorldDebugMaterial() { return g_debugMaterial != nullptr ? g_debugMaterial() : nullptr; }

/*
 * Owns the three reflection targets and makes them again when the rendering mode changes. The
 * constructor hooks the resource into the video-mode changes; a change unloads and reloads the
 * targets, then runs the dependants, the first of which notifies the environment map.
 */
#include "effects/CubeMapResource.h"

#include "frame/EnvMap.h"
#include "render/GSRender.h"

namespace {

struct CubeMapTargetDesc {
    const char* name;
    uint32_t size;
};
// In the order of CubeMapTarget, since Target indexes the array with that enum.
constexpr CubeMapTargetDesc kCubeMapDescs[kCubeMapTargets] = {
    {kCubeMapName, kCubeMapSize}, {kCubeMapReducedName, kCubeMapReducedSize}, {kCubeMapEnvName, kCubeMapSize}};

}  // namespace

bool CEnvMapRebuildForwarder::OnRenderSettingsChanged(int32_t /*context*/) {
    if (EnvMap* map = GetEnvMapManager()) {
        map->Notify(kEnvMapRebuilt);
    }
    return true;
}

CCubeMapResource::CCubeMapResource() {
    GSRender::AddHook(GetRenderService().videoModeHooks, this);
    dependants.Add(&envMapForwarder);
}

CCubeMapResource::~CCubeMapResource() {
    GSRender::RemoveHook(GetRenderService().videoModeHooks, this);
    Unload();
}

bool CCubeMapResource::Load() {
    Unload();
    const int32_t format = ResourceTargetFormat(GetRenderService().GetHdrMode());
    for (int32_t i = 0; i < kCubeMapTargets; ++i) {
        if (!targets[i].Create(kCubeMapDescs[i].size, kCubeMapDescs[i].size, format, format, kCubeMapDescs[i].name)) {
            // The targets already made stay until the next Unload, which Load itself begins with.
            return false;
        }
    }
    return true;
}

void CCubeMapResource::Unload() {
    for (int32_t i = kCubeMapTargets - 1; i >= 0; --i) {
        targets[i].Destroy();
    }
}

bool CCubeMapResource::OnRenderSettingsChanged(int32_t /*context*/) {
    const GSRender& render = GetRenderService();
    // Only loaded cube maps are made again: a resource that was never loaded, or was unloaded, keeps no
    // targets and tells no dependant.
    if (!loaded || render.renderingMode == render.previousRenderingMode) {
        return true;
    }
    Unload();
    // Cleared first so that a failed Load leaves the resource marked as not loaded.
    loaded = false;
    loaded = Load();
    if (!loaded) {
        return false;
    }
    // Run only once all three targets exist, since the dependants bind the new ones.
    dependants.Run();
    return true;
}

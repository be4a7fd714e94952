/*
 * Fills the two records the caller passes in: pool capacities and switches in one, screen size,
 * formats and presentation in the other. Most values are fixed numbers; the caller's video
 * settings supply the window, the backend, two pool counts and the display mode. The screen size
 * is settled in the device settings first, and the surface limits in the library's record are then
 * derived from it, so those two steps have to stay in that order.
 */
#include "render/GSRenderConfig.h"

#include <algorithm>

#include "qvMemMaster/qvMemHeap.h"
#include "render/GSRender.h"

namespace {

constexpr uint32_t kDeviceStateBytes = 614400;
constexpr uint32_t kDeviceStateExtraBytes = 1228800;
constexpr uint32_t kDeviceStateMode = 2;
// The service's seven pool sizes: the render lists' five, then two further words.
constexpr uint32_t kRenderPoolSizes[7] = {45, 30, 1000, 15000, 3600, 16195320, 10026960};

// The drawing code's calls into the service that have nothing to do in the game.
int32_t NoServiceWork(void*) { return 0; }

}  // namespace

// Fields are assigned one by one, so a field not named here keeps whatever the caller had in it.
void GSRenderConfigure(const GSRenderVideoSettings& video, qvRenderConfig& config, qvRenderDeviceSettings& settings) {
    config.shaderHashBuckets = 10000;
    config.shaderHashOverflow = 10000;
    config.shaderStateBlocks = 4;
    config.pixelShaderRecords = 10000;
    config.vertexShaderRecords = 10000;
    config.shaderBindingSets = 128;
    config.deviceStateBytes = kDeviceStateBytes;
    config.deviceStateExtraBytes = kDeviceStateExtraBytes;
    config.primitiveRegistryNodes = 8000;
    config.textureRegistryNodes = 2048;
    config.batchRegistryNodes = 512;
    config.window = video.window;
    config.instanceSetModelNodes = 384;
    config.instanceSetTextureNodes = 256;
    config.resourceSetModelNodes = 1000;
    config.resourceSetTextureNodes = 2048;
    config.resourceSetAnimationNodes = 256;
    // Negative counts are raised to 0 before the cast; -1 would otherwise turn into 4294967295
    // instances.
    config.instances = static_cast<uint32_t>(video.maxRenderInstances > 0 ? video.maxRenderInstances : 0);
    config.hierarchyNodes = static_cast<uint32_t>(video.maxHierarchyNodes > 0 ? video.maxHierarchyNodes : 0);
    config.objectNodes = 4096;
    config.objectNodes2 = 4096;
    config.nameHash = true;
    // Each hook gets a callable function that returns 0, so no entry is left null.
    for (qvRenderServiceHook& hook : config.serviceHooks) {
        hook = NoServiceWork;
    }
    config.renderLists.listCount = kRenderPoolSizes[0];
    config.renderLists.sectionPool = kRenderPoolSizes[1];
    config.renderLists.materialPool = kRenderPoolSizes[2];
    config.renderLists.instancePool = kRenderPoolSizes[3];
    config.renderLists.geometryPool = kRenderPoolSizes[4];
    config.poolWords[0] = kRenderPoolSizes[5];
    config.poolWords[1] = kRenderPoolSizes[6];
    config.sceneList.sceneNodes = 154;
    config.sceneList.listSets = 90;
    config.sceneList.batchNodes = 500;
    config.sceneList.instanceNodes = 10000;
    config.sceneList.materialObjectNodes = 100;
    config.sceneList.hierarchyNodes = 380;
    config.passBinderCapacity = 64;
    config.deviceStateMode = kDeviceStateMode;
    config.heap = &qvMemGetGlobalHeap();
    config.backend = video.backend;

    // Width and height count only as a pair: a window of 1280 by 0 is not sized, and both edges
    // then take the defaults instead of mixing 1280 with a default height.
    const bool sized = video.windowed ? video.windowWidth > 0 && video.windowHeight > 0
                                      : video.fullScreenWidth > 0 && video.fullScreenHeight > 0;
    settings.width = !sized ? kDefaultScreenWidth : (video.windowed ? video.windowWidth : video.fullScreenWidth);
    settings.height = !sized ? kDefaultScreenHeight : (video.windowed ? video.windowHeight : video.fullScreenHeight);
    // Only the surface limits are raised to the minimum edge; the device settings keep the smaller
    // screen size.
    config.maxSurfaceWidth = static_cast<uint32_t>(std::max(settings.width, kRenderMinSurfaceEdge));
    config.maxSurfaceHeight = static_cast<uint32_t>(std::max(settings.height, kRenderMinSurfaceEdge));
    settings.backBufferFormat = kRenderFormatX8R8G8B8;
    settings.depthFormat = kRenderFormatD24S8;
    settings.multisample = video.antialias;
    settings.refreshRate = video.refreshRate;
    settings.presentationInterval = video.vblWait ? 1 : 0;
    settings.flags = video.windowed ? kRenderSettingsWindowed : 0;
    settings.window = video.window;
}

#pragma once
// The render library's configuration record. The library's constructor writes the defaults below; the
// Render service writes the game's values (render/GSRenderConfig) before Init. Capacities are node or
// record counts carved from the one arena at Init.

#include <cstdint>

#include "gfx/GfxDevice.h"

class qvMemHeap;

constexpr int kRenderServiceHooks = 4;     // functions of the Render service that the drawing code calls
constexpr int kRenderServiceValues = 3;    // values the Render service's own drawing reads

// What the render lists are made with: pool sizes, their list table and the material classifier.
struct qvRenderListConfig {
    uint32_t listCount = 45;
    uint32_t sectionPool = 30;
    uint32_t materialPool = 1000;
    uint32_t instancePool = 15000;
    uint32_t geometryPool = 3600;
    const void* descriptors = nullptr;                          // the list table, one entry per list
    uint16_t (*classifier)(const void* material) = nullptr;     // a material's list identifier
};

// Node counts of the scene-list renderer's pools.
struct qvRenderSceneListConfig {
    uint32_t sceneNodes = 20;
    uint32_t listSets = 20;
    uint32_t batchNodes = 100;
    uint32_t instanceNodes = 1000;
    uint32_t materialObjectNodes = 50;
    uint32_t instanceArrayNodes = 50;
    uint32_t hierarchyNodes = 100;
};

using qvRenderServiceHook = int32_t (*)(void* context);

struct qvRenderConfig {
    uint32_t shaderHashBuckets = 10000;
    uint32_t shaderHashOverflow = 10000;
    uint32_t shaderStateBlocks = 4;
    uint32_t pixelShaderRecords = 10000;
    uint32_t vertexShaderRecords = 10000;
    uint32_t shaderBindingSets = 128;
    uint32_t deviceStateBytes = 0;       // the device-state layer's own block
    uint32_t deviceStateExtraBytes = 0;  // its further block, counted with the shader registry
    uint32_t primitiveRegistryNodes = 800;
    uint32_t textureRegistryNodes = 64;
    uint32_t batchRegistryNodes = 128;
    uint32_t serviceValues[kRenderServiceValues] = {0, 0, 0};
    WindowHandle window = nullptr;       // the window the device presents into
    uint8_t* arenaStart = nullptr;       // must be a multiple of 16
    uint32_t arenaSize = 0;
    uint32_t instanceSetModelNodes = 100;
    uint32_t instanceSetTextureNodes = 100;
    uint32_t resourceSetModelNodes = 600;
    uint32_t resourceSetTextureNodes = 1000;
    uint32_t resourceSetAnimationNodes = 100;
    uint32_t instances = 5000;
    uint32_t hierarchyNodes = 5000;
    uint32_t objectNodes = 256;          // render-object list nodes, first pool
    uint32_t objectNodes2 = 1;           // second pool
    bool nameHash = false;               // keys names with the summed hash form; set before any resource loads
    qvRenderServiceHook serviceHooks[kRenderServiceHooks] = {nullptr, nullptr, nullptr, nullptr};
    qvRenderListConfig renderLists;
    qvRenderSceneListConfig sceneList;
    uint32_t passBinderCapacity = 32;
    uint32_t deviceStateMode = 0;        // read by the device-state layer
    qvMemHeap* heap = nullptr;           // the device-state layer's own allocations
    uint32_t poolWords[2] = {0, 0};      // the service's two further pool sizes, kept for its drawing code
    uint32_t maxSurfaceWidth = 0;        // the largest surface the service will ask for
    uint32_t maxSurfaceHeight = 0;
    bool commonDepth = false;            // a D24S8 depth surface of the largest surface's size for targets to share
    qvRenderServiceHook frameHook = nullptr;  // called once a frame before the scenes are drawn
    GfxBackend backend = kGfxBackendOpenGL;  // what the device is made on (the null device in tests)
};

#pragma once
// The door of the render library: the one owner of the graphics device. The Render service fills its
// configuration and arena, initialises it, and the frame loop calls DrawFrame once a frame. The core
// behind it is qvRenderLibrary. Other targets include this header; the headers marked internal are
// the library's own.

#include <cstdint>

#include "qvRender/qvRenderBatch.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderCaps.h"
#include "qvRender/qvRenderConfig.h"
#include "qvRender/qvRenderDeviceSettings.h"
#include "qvRender/qvRenderEffect.h"
#include "qvRender/qvRenderEffectTypes.h"
#include "qvRender/qvRenderFont.h"
#include "qvRender/qvRenderFormat.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderHeightGrid.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderLibrary.h"
#include "qvRender/qvRenderLifecycle.h"
#include "qvRender/qvRenderList.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderObjectList.h"
#include "qvRender/qvRenderPassRegistry.h"
#include "qvRender/qvRenderPrimitive.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderScreenQuad.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvRender/qvRenderTarget.h"
#include "qvRender/qvRenderTexAnim.h"
#include "qvRender/qvRenderTextureCache.h"
#include "qvRender/qvRenderTextureConvert.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysLibrary.h"
#include "qvSys/qvSysMutex.h"

// Library states answered by Init and DrawFrame.
enum qvRenderState : int32_t {
    QV_RENDER_READY = 0,
    QV_RENDER_INIT_FAILED = 1,
    QV_RENDER_ARENA_MISALIGNED = 3,
    QV_RENDER_DEVICE_UNUSABLE = 4,  // sticky until Term: the game ends its frame loop
};

constexpr uintptr_t kRenderArenaAlignment = 16;  // all render data is 16-byte aligned
constexpr int32_t kRenderFrameConstantWords = 32;  // the frame constants block the service fills

class qvRender : public qvLibrary {
public:
    qvRender();

    bool Init() override;  // true when the state is ready; the state says why not
    void Term() override;

    // Bytes the library carves from its arena at Init.
    uint32_t GetMemorySize() const;

    // One frame: drawn, and presented when asked. Answers the state (0 while all works).
    static int32_t DrawFrame(bool present);
    static int32_t GetState();

    qvRenderConfig config;
    float lodFactor = 1.0f;
    float frameTime = 0.0f;                             // the last frame's duration, written by the service
    float frameConstants[kRenderFrameConstantWords] = {};  // copied in by the service every frame
    int32_t state = QV_RENDER_READY;
    bool initOnce = false;          // set on the first successful Init
    uint32_t framesDrawn = 0;
    uint32_t framesPresented = 0;
    qvSysMutex renderListMutex;     // guards the scenes' render lists against the worker
};

qvRender& qvRenderGetLibrary();

#pragma once
// A movie's picture of its lower layers: the primitives at the start of its frame that were the same
// in the frame before, drawn once into an off-screen premultiplied-alpha target of the screen's size
// and then laid over the screen each frame with one quad, the primitives after them drawn straight on
// top. Drawing a translucent layer over a picture gives the same pixels as drawing the picture's own
// layers there (to the rounding of the 8-bit steps), so the screen shows what drawing every primitive
// would. The picture is drawn by a screen scene of its own at the head of the render service's scene
// list, only in a frame that asks for it (FlashMovieBatch decides which frames and which layers).

#include <cstdint>

#include "qvRender/qvRender2D.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderer.h"
#include "render/qvRenderHelper.h"

class FlashPictureCache {
public:
    FlashPictureCache();
    ~FlashPictureCache();
    FlashPictureCache(const FlashPictureCache&) = delete;
    FlashPictureCache& operator=(const FlashPictureCache&) = delete;

    // The target, its composite material, the layers' batch and the scene, made (or made again) at the
    // back buffer's size. False while the movies draw without the render service's 2-D list or when
    // any of them cannot be had (logged once): the movie then draws every primitive straight.
    bool Prepare();
    // Everything given back; the next Prepare makes it again.
    void Release();
    // Counts the makings: a picture made again holds nothing drawn yet.
    uint32_t Generation() const { return generation; }

    // A frame's start: the picture is not drawn unless Redraw asks for it.
    void BeginFrame();
    // The layers' batch, with room for at least the sub-batches and vertices given (grown when short);
    // null when it cannot grow.
    qvRenderBatch* LayersBatch(int32_t subBatches, int32_t vertices);
    // The layers' batch is drawn into the picture in this frame, once however often it is asked.
    void Redraw();
    uint8_t* CompositeMaterial() const { return composite.Body(); }
    int32_t Redraws() const { return redraws; }

    // A texture whose texels stay as they are while the movie shows (its bank's own, the plain and the
    // mask textures): only primitives of such textures go into the picture.
    static bool StaticTexture(uint32_t handle);
    // Every picture's resources given back, when the render library stops.
    static void ReleaseAll();

private:
    bool Make(uint32_t width, uint32_t height);

    qvRenderHelperRenderTarget target;
    qvRender2DMaterial composite;
    qvRenderHelperBatch layers;
    int32_t layerSubBatches = 0;
    int32_t layerVertices = 0;
    qvRenderScene scene;
    bool sceneSet = false;
    qvRenderTarget* targets[kRenderSceneTargets] = {};
    qvRenderViewportClear clear;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t generation = 0;
    uint32_t deviceTexture = 0;
    bool queued = false;
    bool refusedLogged = false;
    int32_t redraws = 0;
    FlashPictureCache* nextCache = nullptr;
    FlashPictureCache* previousCache = nullptr;
};

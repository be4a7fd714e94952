#pragma once
// A movie's render batch as the player sees it: primitives become sub-batches of the movie's
// "FlashRes" geometry batch, each vertex with the current colour and texture coordinates, each
// sub-batch with the material of the texture current at its Begin.
//
// The player opens one primitive per shape part, glyph run and mask step, most of them a few
// triangles with the texture of the one before. The primitives of a frame are gathered first and
// written when the frame's drawing ends (Flush): consecutive triangle primitives of one texture go
// into one sub-batch, a triangle list in drawing order (strips unrolled into their triangles), so that
// the device draws them in one call with the same pixels. Line strips stay primitives of their own.
// The gathering arrays grow to the largest frame drawn and are kept: no allocation in a frame like
// the ones before.
//
// A mask's rectangle (the mask pass writes it into the depth buffer over the clip's whole screen
// rectangle, and writes it again to erase it when the mask changes) is cut down to what the
// primitives drawn while it stands cover, with a margin for their rasterising: nothing else tests
// the depth it writes, so every pixel comes out as before and the rest of the rectangle is not
// drawn twice a frame.
//
// With picture caching on, a frame's lower layers that are the same as the frame before's (the longest run of primitives from
// the start that equals the last frame's, cut where no mask stands and before any texture whose texels
// may change) go into the movie's picture (FlashPictureCache) the frame after they first repeat, and
// are laid over the screen with one quad from then on, the rest drawn straight: while the layers stay
// as they are, the picture is not drawn again. A layer that changes (a clip placed or removed, a frame
// of an animation, a text set by the game, a button's highlight) makes the frame draw every primitive,
// and the next frame takes the layers under the change again (a layer that changes, an animation's,
// stays out of the picture until the picture has been kept kFlashPictureRetakeFrames frames); a new
// screen size makes the picture again.

#include <cstdint>
#include <vector>

#include "flash/FlashPictureCache.h"
#include "qvFlash/qvFlash.h"
#include "qvRender/qvRenderBatch.h"

constexpr int32_t kFlashPictureRetakeFrames = 50;  // a second of frames: a changing layer stays out that long
constexpr qvRenderVertexFormat kFlashBatchFormat{{0, 1, 0, 1, 0, 0}, 1};  // a colour and a texture set

// The material a sub-batch takes for a texture handle (kFlashPlainTexture, kFlashMaskTexture or a
// handle of FlashTextures). Installed by the renderer's side; without one sub-batches keep none.
using FlashMaterialProvider = uint8_t* (*)(uint32_t texture);
void FlashSetMaterialProvider(FlashMaterialProvider provider);

class FlashMovieBatch : public qvFlashBatch {
public:
    explicit FlashMovieBatch(qvRenderBatch* batch = nullptr) : batch(batch) {}
    void Attach(qvRenderBatch* target);

    bool Begin(int kind, int vertexCount) override;
    void End() override;
    void SetTexture(uint32_t handle) override { texture = handle; }
    void SetColour(uint32_t argb) override { colour = argb; }
    void SetUV(float u, float v) override;
    void AddVertex(float x, float y, float z) override;
    void ResetColourMatrix() override;

    // Writes the primitives gathered since the last flush into the render batch.
    void Flush();
    // The end of a frame's drawing (the render host calls it when the player has drawn its frame): as
    // Flush, the frame's unchanged lower layers taken from the movie's picture.
    void FlushFrame();
    // A frame's start, before the player draws it (and draws it again when the batch grew).
    void BeginFrame() { picture.BeginFrame(); }
    // On: the frame's unchanged lower layers come from the movie's picture. Off by default: on the
    // software rasteriser the login screen's frame costs about twice as much with the picture as
    // without (the picture's sampling and composite outweigh the layers it saves).
    void SetPictureCaching(bool on);
    // Primitives the frame just flushed took from the picture, and the frames that drew the picture.
    int32_t PictureLayers() const { return static_cast<int32_t>(pictureLayers); }
    int32_t PictureRedraws() const { return picture.Redraws(); }
    // Off: every primitive is a sub-batch of its own, as the player opened it (merging is on by default).
    void SetMerging(bool on);
    // Off: masks' rectangles are drawn as the player gave them (fitting is on by default).
    void SetMaskFitting(bool on);

    uint32_t CurrentTexture() const { return texture; }
    // Primitives the batch had no room for since the last reset, and the vertices they asked for.
    int32_t Refused() const { return refused; }
    int32_t RefusedVertices() const { return refusedVertices; }
    void ResetRefused() { refused = refusedVertices = 0; }

private:
    struct Vertex {
        float x, y, z;
        uint32_t colour;
        float u, v;
    };
    struct Primitive {
        int kind;        // kFlashPrimLineStrip, kFlashPrimTriangleList or kFlashPrimTriangleStrip
        uint32_t texture;
        int32_t first;   // in `vertices`
        int32_t count;   // vertices added
        int32_t reserved;
    };

    bool Joins(const Primitive& run, const Primitive& next) const;
    size_t StablePrimitives() const;
    size_t PictureCut(size_t limit) const;
    bool WriteLayers(size_t layers, bool redraw);
    void WriteComposite(float depth);
    void WriteRange(qvRenderBatch* target, size_t from, size_t to);
    void Remember();
    float FirstDepth() const;
    bool IsMaskRect(const Primitive& p, float depth) const;
    bool SameCorners(const Primitive& a, const Primitive& b) const;
    void FitMaskRects();
    void FitMaskRect(size_t opening, size_t erasing);
    int32_t RunVertices(size_t from, size_t to) const;
    void WriteRun(qvRenderBatch* target, size_t from, size_t to);
    void WriteVertex(qvRenderBatch* target, const Vertex& v);

    qvRenderBatch* batch = nullptr;
    uint32_t texture = kFlashPlainTexture;
    uint32_t colour = 0;
    float uv[2] = {};
    bool open = false;
    bool merging = true;
    bool maskFitting = true;
    bool identity = false;  // the render batch's transform is the identity
    std::vector<Vertex> vertices;
    std::vector<Primitive> primitives;
    // The last frame's primitives, and how many of its first ones the picture holds.
    std::vector<Vertex> lastVertices;
    std::vector<Primitive> lastPrimitives;
    size_t pictureLayers = 0;
    size_t layerCap = SIZE_MAX;  // the first primitive that changed under the last picture
    int32_t framesKept = 0;
    uint32_t pictureGeneration = 0;
    bool caching = false;
    bool partialFrame = false;  // a flush wrote part of the frame before its end
    FlashPictureCache picture;
    int32_t refused = 0;
    int32_t refusedVertices = 0;
};

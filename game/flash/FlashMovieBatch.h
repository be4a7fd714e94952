#pragma once
// A movie's render batch as the player sees it: primitives become sub-batches of the movie's
// "FlashRes" geometry batch, each vertex with the current colour and texture coordinates, each
// sub-batch with the material of the texture current at its Begin.

#include <cstdint>

#include "qvFlash/qvFlash.h"

class qvRenderBatch;

// The material a sub-batch takes for a texture handle (kFlashPlainTexture, kFlashMaskTexture or a
// handle of FlashTextures). Installed by the renderer's side; without one sub-batches keep none.
using FlashMaterialProvider = uint8_t* (*)(uint32_t texture);
void FlashSetMaterialProvider(FlashMaterialProvider provider);

class FlashMovieBatch : public qvFlashBatch {
public:
    explicit FlashMovieBatch(qvRenderBatch* batch = nullptr) : batch(batch) {}
    void Attach(qvRenderBatch* target) { batch = target; }

    bool Begin(int kind, int vertexCount) override;
    void End() override;
    void SetTexture(uint32_t handle) override { texture = handle; }
    void SetColour(uint32_t argb) override;
    void SetUV(float u, float v) override;
    void AddVertex(float x, float y, float z) override;
    void ResetColourMatrix() override;

    uint32_t CurrentTexture() const { return texture; }
    // Primitives the batch had no room for since the last reset, and the vertices they asked for.
    int32_t Refused() const { return refused; }
    int32_t RefusedVertices() const { return refusedVertices; }
    void ResetRefused() { refused = refusedVertices = 0; }

private:
    qvRenderBatch* batch = nullptr;
    uint32_t texture = kFlashPlainTexture;
    bool open = false;
    int32_t refused = 0;
    int32_t refusedVertices = 0;
};

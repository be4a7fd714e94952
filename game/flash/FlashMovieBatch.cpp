#include "flash/FlashMovieBatch.h"

#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderBatch.h"

namespace {

constexpr int32_t kAttributeColour = 2;    // stream kind B: one 32-bit colour
constexpr int32_t kAttributeTexture = 4;   // stream kind D: two floats
FlashMaterialProvider g_provider = nullptr;

GfxPrimitiveType PrimitiveOf(int kind) {
    switch (kind) {
    case kFlashPrimLineStrip: return kGfxLineStrip;
    case kFlashPrimTriangleStrip: return kGfxTriangleStrip;
    default: return kGfxTriangleList;
    }
}

}  // namespace

void FlashSetMaterialProvider(FlashMaterialProvider provider) { g_provider = provider; }

bool FlashMovieBatch::Begin(int kind, int vertexCount) {
    if (!batch || vertexCount <= 0) {
        return false;
    }
    batch->SetMaterial(g_provider ? g_provider(texture) : nullptr);
    open = batch->Begin(PrimitiveOf(kind), vertexCount);
    if (!open) {
        ++refused;
        refusedVertices += vertexCount;
    }
    return open;
}

void FlashMovieBatch::End() {
    if (batch && open) {
        batch->End();
    }
    open = false;
}

void FlashMovieBatch::SetColour(uint32_t argb) {
    if (batch) {
        batch->SetAttribute(kAttributeColour, 0, &argb);
    }
}

void FlashMovieBatch::SetUV(float u, float v) {
    if (batch) {
        const float uv[2] = {u, v};
        batch->SetAttribute(kAttributeTexture, 0, uv);
    }
}

void FlashMovieBatch::AddVertex(float x, float y, float z) {
    if (batch && open) {
        batch->AddVertex(x, y, z);
    }
}

void FlashMovieBatch::ResetColourMatrix() {
    if (batch) {
        qvMathMatrix identity;
        qvMathMat44Identity(identity);
        batch->SetTransform(identity);
    }
}

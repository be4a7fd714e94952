#pragma once
// The screen quad: the renderer's one full-screen drawing context. Four clip-space corners drawn as a
// strip over the bound target's viewport, with shaders set per use (null: the quad's default pair,
// which copies stage 0) and a small render state (blending off unless asked). Effect passes set its
// shaders, state and size and draw it; render targets draw their source texture with it. Its device
// objects are made at every device restore and released at every invalidate.

#include <cstdint>

#include "gfx/GfxDevice.h"
#include "qvMath/qvMathTypes.h"
#include "qvRender/qvRenderMaterial.h"

class qvRenderShaderRecord;

// Blend operations of a quad state: 0 and 1 add, 2 subtract, 3 reverse subtract, 4 minimum, 5 maximum,
// 6 blending off. Factors are the device's blend factors.
constexpr uint8_t kQuadBlendOff = 6;
constexpr uint32_t kQuadVertexStride = 8;  // two floats a corner
constexpr int32_t kQuadCorners = 4;
constexpr int32_t kQuadParamRegister = 56;  // vertex register of the quad's size (constant 126)
constexpr uint32_t kRenderQuadNoStencil = 0xFFFFFFFFu;
constexpr int32_t kQuadParamId = 126;        // the quad's size
constexpr int32_t kQuadEffectParamId = 150;  // what the effect passes write through the constant data
constexpr uint32_t kQuadMaterialBytes = 800; // the generated material image: two 16-byte constants

struct qvRenderQuadState {
    uint8_t blendOp = kQuadBlendOff;
    uint8_t srcBlend = kGfxBlendOne;
    uint8_t destBlend = kGfxBlendZero;
};

class qvRenderScreenQuad {
public:
    // The vertex buffer, its declaration and the default shaders; false at the first device refusal
    // (what was made stays until Release).
    bool Create();
    void Release();
    bool IsCreated() const { return vertexBuffer.id != 0; }

    // The shader records of the next draws; null takes the default of that kind.
    void SetShaders(qvRenderShaderRecord* vertex, qvRenderShaderRecord* pixel);
    // The defaults: blending off, source one, destination zero.
    static void InitState(qvRenderQuadState* state);
    // Copies a state for the next draws; null restores the defaults.
    void SetState(const qvRenderQuadState* state);
    // The size the quad covers, in pixels (constant 126 for the shaders that read it).
    void SetParam(float x, float y);
    // Draws the quad over the bound target, writing only the `mask` colour channels when `masked`
    // (all otherwise). False without device objects or when the device refuses.
    bool DrawQuad(bool masked, uint32_t mask);
    // Applies the quad's state, clears the buffers asked (colour 0, depth 1, stencil 0) and draws the
    // quad; with a stencil mask other than kRenderQuadNoStencil only where the stencil holds every bit
    // of the mask. A pass without blending keeps its flag, the quad's own blending applies meanwhile.
    bool Draw(bool clearTarget, bool clearDepth, bool clearStencil, uint32_t stencilMask);

    // The generated material: one parameter block with the constants 126 and 150 for the vertex shader,
    // built once; its constant data (two float4) is where SetParam and the effect passes write.
    bool BuildMaterial();
    float* ConstantData() const { return constants; }

    GfxBuffer vertexBuffer;
    GfxVertexDecl declaration;
    GfxShader defaultVertex;
    GfxShader defaultPixel;
    qvRenderShaderRecord* vertex = nullptr;
    qvRenderShaderRecord* pixel = nullptr;
    qvRenderQuadState state;
    qvMathVec param;

private:
    bool BindShaders();
    // The quad's render state, its colour mask and, unless kRenderQuadNoStencil, its stencil test.
    void ApplyState(uint32_t colourMask, uint32_t stencilMask);
    bool DrawMasked(uint32_t colourMask, uint32_t stencilMask);
    // Shaders, constants, declaration and stream, then the strip; the state is applied before.
    bool Submit(uint32_t colourMask);

    alignas(16) uint8_t materialMemory[kQuadMaterialBytes] = {};
    qvRenderModel material;
    float* constants = nullptr;
};

qvRenderScreenQuad& qvRenderGetScreenQuad();

// The quad's default shaders (GLSL of the device's dialect): corners to texture coordinates, and a copy
// of stage 0.
extern const char kQuadVertexSource[];
extern const char kQuadPixelSource[];

#pragma once
// The screen quad: the renderer's one full-screen drawing context. Four clip-space corners drawn as a
// strip over the bound target's viewport with a generated material of its own: the material holds the
// quad's fixed-function state (depth, cull, fill, alpha test, blending, stencil), the shader records of
// the next draws in its slot 0 (the records it resolved to when loaded stand for the quad's own pair,
// which copies stage 0) and the two constants 126 and 150. Effect passes set its shaders, state and
// size and draw it; render targets draw their source texture with it. Its device objects and material
// are made at every device restore and released at every invalidate.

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

// A quad state record: a material body's fixed-function fields at the same offsets (depth mode and
// write, cull, fill, alpha test and reference, blend factors and operation, stencil mode, operations,
// reference and masks). Offset 27, the colour-write mask, is not part of the quad's state.
constexpr uint32_t kQuadStateBytes = 68;
struct qvRenderQuadState {
    uint8_t record[kQuadStateBytes] = {};
    // Blend operation (kQuadBlendOff: none) and the source and destination factors.
    void SetBlend(uint8_t operation, uint8_t source, uint8_t destination);
};

class qvRenderScreenQuad {
public:
    // The vertex buffer and declaration, the material (built and loaded, its slot-0 records kept as
    // the defaults, the default state), the second declaration and the embedded shaders, in that order;
    // false at the first refusal (what was made stays until Release).
    bool Create();
    void Release();
    bool IsCreated() const { return vertexBuffer.id != 0; }

    // The shader records of the next draws, into the material's slot 0; null takes the default of
    // that kind.
    void SetShaders(qvRenderShaderRecord* vertex, qvRenderShaderRecord* pixel);
    // The records the material's slot 0 holds (null without a material or a record there).
    qvRenderShaderRecord* VertexRecord() const;
    qvRenderShaderRecord* PixelRecord() const;
    // A record with a material's defaults: no depth test or writes, no blending, no alpha test, no stencil.
    static void InitState(qvRenderQuadState* state);
    // Copies a record's fixed-function fields into the material (not its colour-write mask); null
    // gives the material the defaults. Without a material (before Create) nothing is kept.
    void SetState(const qvRenderQuadState* state);
    // The material's fixed-function fields as a record (the defaults without a material).
    qvRenderQuadState GetState() const;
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
    // built in the quad's own memory and loaded as a material image; its constant data (two float4)
    // is where SetParam and the effect passes write. True when loaded (at once when it already is).
    bool BuildMaterial();
    float* ConstantData() const { return constants; }
    const qvRenderModel& Material() const { return material; }

    GfxBuffer vertexBuffer;
    GfxVertexDecl declaration;
    GfxVertexDecl texturedDeclaration;  // position at 0, texture coordinate 0 at 8
    GfxShader defaultVertex;
    GfxShader defaultPixel;
    qvRenderShaderRecord* defaultVertexRecord = nullptr;  // the material's slot 0 when loaded
    qvRenderShaderRecord* defaultPixelRecord = nullptr;
    qvMathVec param;

private:
    bool BindShaders();
    // Writes the stencil test of the next draw into the material: off for kRenderQuadNoStencil, else
    // only where the stencil holds every bit of the mask.
    void SetStencilMask(uint32_t stencilMask);
    // The material's fixed-function state, without the scissor, with the colour mask given.
    void ApplyState(uint32_t colourMask);
    bool DrawMasked(uint32_t colourMask, uint32_t stencilMask);
    // Shaders, constants, declaration and stream, then the strip; the state is applied before.
    bool Submit(uint32_t colourMask);

    alignas(16) uint8_t materialMemory[kQuadMaterialBytes] = {};
    qvRenderMaterialBank materialResource;
    qvRenderModel material;
    float* constants = nullptr;
};

qvRenderScreenQuad& qvRenderGetScreenQuad();

// The quad's default shaders (GLSL of the device's dialect): corners to texture coordinates, and a copy
// of stage 0.
extern const char kQuadVertexSource[];
extern const char kQuadPixelSource[];

#pragma once
// Private to the null backend: its call record and the geometry part of its device (buffers,
// declarations and draws, GfxDeviceNull_draw.cpp) and its shading part (textures, samplers, render
// states and shaders, GfxDeviceNull_textures.cpp), which the device forwards to.

#include <vector>

#include "gfx/GfxDeviceNull.h"

void GfxNullRecord(GfxNullCall call, int32_t a = 0, int32_t b = 0, uint32_t c = 0);

class GfxNullGeometry {
public:
    GfxResult CreateBuffer(uint32_t bytes, bool index, GfxIndexFormat format, GfxBuffer* out);
    GfxResult UpdateBuffer(GfxBuffer buffer, uint32_t offset, const void* data, uint32_t bytes);
    void ReleaseBuffer(GfxBuffer buffer);
    GfxResult CreateDeclaration(const GfxVertexElement* elements, int32_t count, GfxVertexDecl* out);
    void ReleaseDeclaration(GfxVertexDecl declaration);
    GfxResult SetStreamSource(int32_t stream, GfxBuffer buffer, uint32_t offset, uint32_t stride);
    GfxResult SetIndices(GfxBuffer buffer);
    GfxResult SetDeclaration(GfxVertexDecl declaration);
    GfxResult Draw(GfxPrimitiveType type, uint32_t startVertex, uint32_t primitives);
    GfxResult DrawIndexed(GfxPrimitiveType type, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                          uint32_t startIndex, uint32_t primitives);
    void ReleaseAll();  // the device's objects go with it

private:
    struct Buffer {
        uint32_t bytes = 0;  // 0 once released
        bool index = false;
        GfxIndexFormat format = kGfxIndex16;
    };
    struct Declaration {
        std::vector<GfxVertexElement> elements;  // empty once released
    };
    struct Stream {
        uint32_t buffer = 0;
        uint32_t offset = 0;
        uint32_t stride = 0;
    };
    const Buffer* Find(uint32_t id, bool index) const;
    int64_t VerticesAvailable() const;  // -1 when the declaration reads an unbound stream
    int64_t MeasureVerticesAvailable() const;
    void Changed() { availableKnown = false; }  // the bound streams, declaration or buffers changed
    void Note(GfxPrimitiveType type, uint32_t primitives, bool indexed, int32_t baseVertex, uint32_t first);

    std::vector<Buffer> buffers;  // id - 1
    std::vector<Declaration> declarations;
    Stream streams[kGfxStreams];
    uint32_t indices = 0;
    uint32_t declaration = 0;
    // VerticesAvailable's answer while the bound streams, the declaration and the buffers stay as they are.
    mutable int64_t available = -1;
    mutable bool availableKnown = false;
};

// Textures, samplers, render states and shaders; what they hold is in the null state for tests to read.
class GfxNullShading {
public:
    GfxResult CreateTexture(const GfxTextureDesc& desc, GfxTexture* out);
    void ReleaseTexture(GfxTexture texture);
    GfxResult LockTexture(GfxTexture texture, int32_t level, int32_t face, uint32_t flags, GfxLockedBox* out);
    GfxResult UnlockTexture(GfxTexture texture, int32_t level, int32_t face);
    GfxResult GenerateMipSubLevels(GfxTexture texture);
    GfxResult StretchTexture(GfxTexture source, GfxTexture destination);
    GfxResult SetTexture(int32_t stage, GfxTexture texture);
    GfxResult SetSamplerState(int32_t stage, GfxSamplerState state, uint32_t value);
    GfxResult SetRenderState(GfxRenderState state, uint32_t value);
    GfxResult SetStreamSourceFreq(int32_t stream, uint32_t divider);
    GfxResult CreateShader(bool vertex, const void* blob, uint32_t size, GfxShader* out);
    void ReleaseShader(GfxShader shader);
    GfxResult SetShader(bool vertex, GfxShader shader);
    void ReleaseAll();  // the device's objects go with it

private:
    GfxNullTexture* Find(uint32_t id);
    std::vector<uint8_t> lockMemory;  // the locked level's bytes until the unlock
    uint32_t lockFlags = 0;
};

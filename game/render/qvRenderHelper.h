#pragma once
// Render helpers: the renderer's handles paired with the memory that holds their images, so that game
// code can make batches, textures and render targets in memory and release handle and memory in one
// call. The helpers keep no state; create operations answer false and leave the handle without memory.

#include <cstdint>

#include "qvRender/qvRenderBatch.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderTexAnim.h"

class qvRenderTarget;

class qvRenderHelperBatch : public qvRenderBatch {
public:
    void* memory = nullptr;
    uint32_t memorySize = 0;
};

class qvRenderHelperTexture : public qvRenderTexture {
public:
    uint8_t* imageBuffer = nullptr;
    uint32_t imageSize = 0;
};

// Images read whole from a file, kept with the handle that attaches them.
class qvRenderHelperObjectBank : public qvRenderObjectBank {
public:
    uint8_t* imageBuffer = nullptr;
    uint32_t imageSize = 0;
};

class qvRenderHelperGeometryBank : public qvRenderGeometryBank {
public:
    uint8_t* imageBuffer = nullptr;
    uint32_t imageSize = 0;
};

class qvRenderHelperMaterialBank : public qvRenderMaterialBank {
public:
    uint8_t* imageBuffer = nullptr;
    uint32_t imageSize = 0;
};

class qvRenderHelperTexAnim : public qvRenderTexAnim {
public:
    uint8_t* imageBuffer = nullptr;
    uint32_t imageSize = 0;
};

class qvRenderHelperRenderTarget : public qvRenderHelperTexture {
public:
    qvRenderTarget* target = nullptr;
};

// Texture format codes the renderer fills when the device is made, and what a texture takes for them.
constexpr int32_t kRenderHelperFormatHdr = 56;
constexpr int32_t kRenderHelperFormatHdrSubstitute = 58;
constexpr int32_t kRenderHelperFormatTwoChannel = 57;
constexpr int32_t kRenderHelperFormatG16R16 = 9;
constexpr uint32_t kRenderHelperRenderTargetBit = 0x200;

class qvRenderHelper {
public:
    static bool CreateBatch(qvRenderHelperBatch& batch, int32_t subBatches, int32_t vertices, int32_t indices,
                            const qvRenderVertexFormat* format, bool strip, bool dynamic, const char* name);
    static void ReleaseBatch(qvRenderHelperBatch& batch);

    static bool CreateTexture(qvRenderHelperTexture& texture, uint32_t width, uint32_t height, uint32_t depth,
                              uint32_t mips, int32_t format, uint32_t bitmapFlags, const char* name);
    static void DestroyTexture(qvRenderHelperTexture& texture);

    static bool CreateRenderTarget(qvRenderHelperRenderTarget& helper, uint32_t width, uint32_t height,
                                   int32_t format, int32_t multisample, uint32_t targetFlags, const char* name,
                                   uint32_t mips, uint32_t bitmapFlags, bool substitute);
    static void DestroyRenderTarget(qvRenderHelperRenderTarget& helper);

    // Reads the whole file through the file service and attaches it to the handle. False when the file
    // cannot be read or its image is refused; the handle then holds no buffer.
    static bool LoadObjects(qvRenderHelperObjectBank& bank, const char* file);
    static bool LoadGeometry(qvRenderHelperGeometryBank& bank, const char* file);
    static bool LoadMaterials(qvRenderHelperMaterialBank& bank, const char* file);
    static bool LoadTexAnim(qvRenderHelperTexAnim& animation, const char* file);
    static bool LoadTexture(qvRenderHelperTexture& texture, const char* file);
    // Detaches the image and frees its buffer; a handle holding nothing is left as it is.
    static void Unload(qvRenderHelperObjectBank& bank);
    static void Unload(qvRenderHelperGeometryBank& bank);
    static void Unload(qvRenderHelperMaterialBank& bank);
    static void Unload(qvRenderHelperTexAnim& animation);
    static void Unload(qvRenderHelperTexture& texture);

    // The texture format a render target of `format` gets.
    static int32_t TextureFormatFor(int32_t format, bool substitute);
};

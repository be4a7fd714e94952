#pragma once
// Private to the effect passes: what they ask of the device, the shader registry and the textures.

#include <cstdint>

#include "gfx/GfxDevice.h"

class qvRenderShaderRecord;
class qvRenderTarget;
class qvRenderTexture;

GfxDevice* PassDevice();
// The registry's record for a key, null when none is registered.
qvRenderShaderRecord* PassFindShader(uint64_t key);
// Drops a record (its device shader is given back) and clears the pointer.
void PassReleaseShader(qvRenderShaderRecord** record);
// The "BMAP" bitmap a stage binds for a target's texture or a texture handle; null for none.
uint8_t* PassTargetBitmap(const qvRenderTarget* target);
uint8_t* PassTextureBitmap(qvRenderTexture* texture);
// The target an image index of a multi-draw pass names: the input, the output or a temporary.
qvRenderTarget* PassImage(int32_t image, qvRenderTarget* input, qvRenderTarget* output, qvRenderTarget* const* temps);

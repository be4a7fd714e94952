#pragma once
// Internal to qvRender: other targets include qvRender/qvRender.h instead.
// Small device helpers shared by the texture, target and drawing code: copying pixel rows into locked
// texture levels, copying one texture onto another, the device formats' row rule, shader constants
// placed by semantic, the current instance's colour as a constant, the key search of keyed tracks and
// two device checks.

#include <cstdint>

#include "gfx/GfxDevice.h"
#include "qvRender/qvRenderConstantMapSet.h"

class qvRenderTexture;

// Bytes one row of w texels of a device format takes (block formats: one row of blocks is 4 rows of this).
uint32_t qvRenderDeviceRowBytes(GfxFormat format, uint32_t width);

// Copies `rows` rows of `rowBytes` bytes into a level of a texture (face 0): one block when the locked
// pitch equals the row length, otherwise row by row, never past the pitch. Rows the source does not
// reach are zeroed. Answers the lock's error, copying nothing, when the level cannot be locked.
GfxResult qvRenderUploadLevel(GfxTexture texture, int32_t level, const uint8_t* source, uint32_t rowBytes,
                              uint32_t rows);
// The same for the six faces of a cube level, the source advancing by `faceStride` after each face; a face
// whose lock fails is skipped (the first failure is answered).
GfxResult qvRenderUploadCubeFaces(GfxTexture texture, int32_t level, const uint8_t* source, uint32_t rowBytes,
                                  uint32_t rows, uint32_t faceStride);
// A volume level: `slices` slices of `rows` rows follow each other in the source.
GfxResult qvRenderUploadVolumeLevel(GfxTexture texture, int32_t level, const uint8_t* source, uint32_t rowBytes,
                                    uint32_t rows, uint32_t slices);

// Level 0 of one texture onto level 0 of another (null rectangles: whole); kGfxInvalidCall when either is
// missing.
GfxResult qvRenderCopySurface(GfxTexture source, GfxTexture destination, const GfxRect* sourceRect,
                              const GfxRect* destinationRect, GfxTextureFilter filter);
// The same for two texture handles; false unless both have device textures.
bool qvRenderCopyTextureHandle(const qvRenderTexture& source, const qvRenderTexture& destination,
                               const GfxRect* sourceRect, const GfxRect* destinationRect, GfxTextureFilter filter);

// False (nothing sent) when the map has no register for the semantic.
bool qvRenderSetShaderConstantBySemantic(const qvRenderConstantMap& map, int32_t semantic, const float* data,
                                         int32_t vectors, int32_t registerOffset);

// The current instance's colour as four floats, each byte / 255, converted once per draw. The drawing
// code names the instance's colour bytes (null without an instance) and begins each draw.
void qvRenderSetCurrentInstanceColour(const uint8_t* colourBytes);
void qvRenderBeginDrawColour();
const float* qvRenderGetInstanceColour();

// Keys ascending, the first 0: the segment around x and the fraction of x within it (see the .cpp).
float qvRenderFindKeySegment(int32_t count, const float* keys, float x, int32_t* lower, int32_t* upper);

// Whether a render-target format of the engine matches a D24S8 depth buffer on the chosen adapter.
bool qvRenderIsTargetFormatDepthCompatible(int32_t format);

// Whether the device reads every element of a declaration up to its end marker (stream 0xFF).
constexpr uint8_t kRenderDeclarationEnd = 0xFF;
bool qvRenderIsDeclarationSupported(const GfxVertexElement* elements, int32_t capacity);

// Releases a device texture and clears the handle; nothing for a null one.
void qvRenderSafeRelease(GfxTexture* texture);

#pragma once
// The movies' textures as the player sees them: 32-bit handles (0 is the plain texture) naming the
// textures the loader attached. The player's records hold handles, never addresses.

#include <cstdint>

class qvRenderTexture;

constexpr int32_t kFlashTextureSlots = 1024;  // textures of every loaded movie and shared bank at once

// A handle for the texture; 0 (logged) when every slot is taken.
uint32_t FlashRegisterTexture(qvRenderTexture* texture);
void FlashReleaseTexture(uint32_t handle);
// Null for 0, a released handle or one out of range.
qvRenderTexture* FlashTextureOf(uint32_t handle);
// The material of a texture: its bank's resource image names the texture by hashcode in a material of
// the renderer's default family (vertex colour times texture); it is given the 2-D template's plain
// states (the front-end list, depth tested against the movie's masks, blended).
void FlashSetTextureMaterial(uint32_t handle, uint8_t* material);
// The texture's material alone; null for the plain and mask handles and textures without one.
uint8_t* FlashMaterialOf(uint32_t handle);

// The plain and mask materials, made from the renderer's 2-D template while the render library runs.
// False (logged) when either cannot be made: sub-batches then keep the renderer's default material.
bool FlashCreateMaterials();
void FlashReleaseMaterials();
// The material a movie's sub-batch takes for a handle: the plain material for the plain handle and for
// textures without a material of their own, the mask material for the mask handle, else the texture's.
uint8_t* FlashMaterialFor(uint32_t handle);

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
// the renderer's default family (vertex colour times texture), blended.
void FlashSetTextureMaterial(uint32_t handle, uint8_t* material);
// The material a movie's sub-batch takes for a handle: the texture's material; null (the renderer's
// default material) for the plain and mask handles and textures without one.
uint8_t* FlashMaterialOf(uint32_t handle);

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
// The material a movie's sub-batch takes for a handle: until the movie materials of the 2-D template
// exist, the renderer's blended default-family material (vertex colour times its one texture), with the
// handle's texture linked into its slot, made on first use; the plain and mask handles take it
// without texture.
uint8_t* FlashMaterialOf(uint32_t handle);

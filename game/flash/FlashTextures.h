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

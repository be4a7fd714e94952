#pragma once
// A named texture that a render target draws into, as the shared resources and the post effects make
// them: an in-memory texture image of one level (render-target bit set), registered by name in the
// global resource set so that materials naming it are linked to it, and the target drawn into it.

#include <cstdint>

#include "render/qvRenderHelper.h"

class qvRenderTarget;

class CRenderTargetTexture : public qvRenderHelperTexture {
public:
    CRenderTargetTexture() = default;
    ~CRenderTargetTexture() override { Destroy(); }
    CRenderTargetTexture(const CRenderTargetTexture&) = delete;
    CRenderTargetTexture& operator=(const CRenderTargetTexture&) = delete;

    // Makes the texture and its target, sharing the device's main depth surface. The target is made
    // from the texture itself, unless the texture reports a format other than `targetFormat`: a target
    // of its own in `targetFormat` (multisample 0) then draws into the texture. Pass the texture's
    // format as `targetFormat` for a target made from the texture always. False (nothing kept) when
    // the texture or the target cannot be made.
    bool Create(uint32_t width, uint32_t height, int32_t format, int32_t targetFormat, const char* name);
    // Deletes the target and destroys the texture; nothing when none was made.
    void Destroy();

    bool Made() const { return target != nullptr; }
    // The format the texture reports (its "BMAP"), the unset format when none was made.
    int32_t TextureFormat() const;

    qvRenderTarget* target = nullptr;
    bool separateTarget = false;  // the target is not the texture's own
};

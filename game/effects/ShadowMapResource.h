#pragma once
// The shadow maps' render targets: "SHADOW" (900 x 900, A8R8G8B8) for the world's shadows and
// "COCKPIT SHADOW" (900 x 900, R32F) for the cockpit's.

#include "effects/RenderTargetTexture.h"
#include "effects/TypedResource.h"

constexpr uint32_t kShadowMapSize = 900;
constexpr char kShadowMapName[] = "SHADOW";
constexpr char kCockpitShadowMapName[] = "COCKPIT SHADOW";

class CShadowMapResource : public CTypedResource {
public:
    // True only when both targets exist; the cockpit's is not tried when the world's fails.
    bool Load() override;
    void Unload() override;

    qvRenderTarget* WorldTarget() const { return world.target; }
    qvRenderTarget* CockpitTarget() const { return cockpit.target; }
    const CRenderTargetTexture& World() const { return world; }
    const CRenderTargetTexture& Cockpit() const { return cockpit; }

private:
    CRenderTargetTexture world;
    CRenderTargetTexture cockpit;
};

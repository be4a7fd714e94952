#pragma once
// PFX_FAKEDOF: a blurred copy of the world picture ("NEAR") at half size, drawn back as the background of
// the scenes "FAKEDOF PP" and "FAKEDOF" (the intro and the shop scenes switch it on).

#include "effects/PostEffect.h"
#include "render/qvRenderHelper.h"

constexpr int32_t kFakeDofTargets = 3;
constexpr float kFakeDofKernelSize = 0.5f;

// Parameter words of the blur passes.
enum BlurParam : int32_t {
    kBlurNbPass = 0,
    kBlurKernelSize = 1,
    kBlurWorkTargets = 2,
};

class CFakeDofEffect : public CPostEffect {
public:
    bool Init() override;
    void Release() override;
    bool OnRenderSettingsChanged() override;
    qvRenderEffect* GetMainPass() override { return mainPass; }

    qvRenderEffect* sourcePass = nullptr;
    qvRenderEffect* downPass = nullptr;
    qvRenderEffect* blurPass = nullptr;
    qvRenderEffect* mainPass = nullptr;
    qvRenderHelperRenderTarget textures[kFakeDofTargets];
    qvRenderTarget* pingPong[2] = {};

private:
    bool CreateTargets();
    void DeleteTargets();
    void Bind();
};

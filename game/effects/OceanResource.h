#pragma once
// The sea's shared resources: the pictures of "FX/Ocean.bnk" (the tiling "detail" normals and the lakes'
// "envmaplake"), the reflection the sea shows ("RefMapOcean", 256 x 256 in the shared targets' format,
// with the two blur targets "OcnReflBlur0" and "OcnReflBlur1" and the reflection and blur effects that
// draw through them), and the river of "FX/river.bnk": its wave pictures, their animations, its model and
// a clone of the model's first material. When the HDR mode changes the reflection targets are made again
// in the new format and the dependants (the ocean) are told with context 2. A data folder without one of
// the banks leaves its part empty (logged); targets that cannot be made leave their slots empty: the
// ocean's load never fails.

#include <cstdint>

#include "data/GSBankFile.h"
#include "effects/BankTextureArray.h"
#include "effects/RenderTargetTexture.h"
#include "effects/TypedResource.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvRender/qvRenderTexAnim.h"

class qvRenderEffect;
class qvRenderEffectBlur;

constexpr char kOceanBankPath[] = "FX/Ocean.bnk";
constexpr char kRiverBankPath[] = "FX/river.bnk";
constexpr int32_t kOceanBankKind = 15;
constexpr int32_t kOceanTextureType = 3;
constexpr int32_t kOceanTexturesMax = 2;
constexpr int32_t kRiverBankKind = 1;
constexpr int32_t kRiverTextureType = 3;
constexpr int32_t kRiverModelType = 2;
constexpr int32_t kRiverAnimationType = 15;
constexpr int32_t kRiverTexturesMax = 3;
constexpr int32_t kRiverAnimationsMax = 3;
constexpr int32_t kRiverCloneMode = 2;  // the material, its block and its layer
constexpr int32_t kOceanListenerContext = 2;
constexpr uint32_t kOceanReflectionSize = 256;
constexpr char kOceanDetailName[] = "detail";
constexpr char kOceanLakeName[] = "envmaplake";
constexpr char kOceanReflectionName[] = "RefMapOcean";
constexpr char kOceanBlurNames[2][16] = {"OcnReflBlur0", "OcnReflBlur1"};
// The reflection's blur: its passes and the spread of its kernel.
constexpr int32_t kOceanBlurPasses = 2;
constexpr float kOceanBlurSigma = 2.5f;

class COceanResource : public CTypedResource, public CRenderSettingsListener {
public:
    COceanResource() = default;
    ~COceanResource() override;
    COceanResource(const COceanResource&) = delete;
    COceanResource& operator=(const COceanResource&) = delete;

    // Joins the render service's video-mode hooks, then "<data folder>FX/Ocean.bnk", the effects, the
    // reflection targets and "<data folder>FX/river.bnk". Always true.
    bool Load() override;
    // The same over bank images the caller keeps (null for a bank that is not there).
    bool LoadImages(uint8_t* ocean, uint32_t oceanSize, uint8_t* river, uint32_t riverSize);
    // Everything out again, the hooks left.
    void Unload() override;
    // Nothing while the HDR mode is the one before the change; otherwise the
    // reflection targets are made again and the dependants run with context 2. Always true.
    bool OnRenderSettingsChanged(int32_t context) override;

    // The ocean bank's pictures by name; null when the bank has none of that name.
    const qvRenderTexture* Detail() const { return detail; }
    const qvRenderTexture* LakeEnvironment() const { return lake; }
    const CBankTextureArray& Textures() const { return textures; }
    // The reflection target and its texture; the blur targets.
    const CRenderTargetTexture& Reflection() const { return reflection; }
    qvRenderTarget* ReflectionTarget() const { return reflection.target; }
    const CRenderTargetTexture& Blur(int32_t i) const { return blurs[i]; }
    qvRenderEffect* ReflectionEffect() const { return reflectionEffect; }
    qvRenderEffectBlur* BlurEffect() const { return blurEffect; }
    // The river: its model, the clone of its first material (not valid without one), its counts.
    qvRenderMaterialBank& RiverModel() { return riverModel; }
    bool RiverLoaded() const { return riverModelLoaded; }
    const qvRenderModel& RiverClone() const { return riverClone; }
    int32_t RiverTextureCount() const { return riverTextureCount; }
    int32_t RiverAnimationCount() const { return riverAnimationCount; }

    CResourceListenerList dependants{kOceanListenerContext};

private:
    void FillOcean();
    void MakeEffects();
    void MakeTargets();
    void DestroyTargets();
    void FillRiver();
    void UnloadRiver();

    GSBankFile oceanBank;
    CBankTextureArray textures{kOceanTexturesMax};
    qvRenderResourceSet resources;
    const qvRenderTexture* detail = nullptr;
    const qvRenderTexture* lake = nullptr;
    CRenderTargetTexture reflection;
    CRenderTargetTexture blurs[2];
    qvRenderTarget* blurPair[2] = {};  // the blur effect's two targets, as it reads them
    qvRenderEffect* reflectionEffect = nullptr;
    qvRenderEffectBlur* blurEffect = nullptr;
    bool hooked = false;

    GSBankFile riverBank;
    qvRenderTexture riverTextures[kRiverTexturesMax];
    int32_t riverTextureCount = 0;
    qvRenderTexAnim riverAnimations[kRiverAnimationsMax];
    int32_t riverAnimationCount = 0;
    qvRenderMaterialBank riverModel;
    bool riverModelLoaded = false;
    qvRenderResourceSet riverResources;
    uint8_t* riverCloneMemory = nullptr;
    qvRenderModel riverClone;
};

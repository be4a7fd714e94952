#pragma once
// The sky's banks, the clouds' first: "FX/clouds.bnk", the 3-D clouds' pictures (at most 16), their
// material model (each material marked by its byte 16), geometry and object bank; then "FX/dome.bnk", the
// dome's pictures (at most 32), its material model, geometry and object bank with the model "DOME" and
// the sky objects. The pictures and the models go into the sky's resource set, the object banks into its
// instance set, where the background makes its hierarchies. Each material of the dome's family draws
// with the sky dome's shaders (two pictures blended by its first parameter). A data folder without a bank leaves the sky
// without that part (logged); a bank that is there but cannot be read fails the load, and clouds that
// fail leave the dome untried.

#include <cstdint>

#include "data/GSBankFile.h"
#include "effects/BankModel.h"
#include "effects/BankTextureArray.h"
#include "effects/TypedResource.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderResourceSet.h"

constexpr char kSkyCloudsBankPath[] = "FX/clouds.bnk";
constexpr char kSkyDomeBankPath[] = "FX/dome.bnk";
constexpr int32_t kSkyCloudsTexturesMax = 16;
constexpr int32_t kSkyBankKind = 15;
constexpr int32_t kSkyTextureType = 3;
constexpr int32_t kSkyDomeTexturesMax = 32;
// The sky dome's shader family and the parameter that blends its two pictures (the first one's weight).
constexpr uint32_t kSkyDomeFamilyLow = 0xA7B2E640u;
constexpr uint32_t kSkyDomeFamilyHigh = 0x5C1D0DE3u;
constexpr uint32_t kSkyDomeBlendParameter = 62;
constexpr uint16_t kSkyDomeShaderClass = 8;

class CSkyResource : public CTypedResource {
public:
    CSkyResource() = default;
    ~CSkyResource() override { Unload(); }

    // "<data folder>FX/clouds.bnk", then "<data folder>FX/dome.bnk"; a bank that is not there is logged
    // and left out.
    bool Load() override;
    // Each part over a bank image the caller keeps (everything loaded before is unloaded first).
    bool LoadCloudsImage(uint8_t* image, uint32_t size);
    bool LoadDomeImage(uint8_t* image, uint32_t size);
    void Unload() override;

    bool CloudsLoaded() const { return cloudModel.ObjectsLoaded(); }
    qvRenderMaterialBank& CloudModel() { return cloudModel.Materials(); }
    const CBankTextureArray& CloudTextures() const { return cloudTextures; }
    bool DomeLoaded() const { return model.ObjectsLoaded(); }
    qvRenderInstanceSet& Instances() { return instances; }
    qvRenderResourceSet& Resources() { return resources; }
    qvRenderMaterialBank& DomeModel() { return model.Materials(); }
    const CBankTextureArray& DomeTextures() const { return textures; }

private:
    bool FillClouds();
    bool Fill();
    static void PrepareCloudMaterials(qvRenderMaterialBank& model);
    static void PrepareMaterials(qvRenderMaterialBank& model);

    GSBankFile cloudsBank;
    CBankTextureArray cloudTextures{kSkyCloudsTexturesMax};
    CBankModel cloudModel;
    GSBankFile bank;
    CBankTextureArray textures{kSkyDomeTexturesMax};
    CBankModel model;
    qvRenderInstanceSet instances;
    qvRenderResourceSet resources;
};

// Registers the sky dome's shader pair for the descriptor of `material` (once) and chooses its shaders.
// False when the render library is not running or the pair cannot be registered.
bool SkyDomeResolveShaders(const qvRenderModel& material);

#pragma once
// The tyres' skid marks: the two textures of "FX/SkidMarks.bnk" (rubber on tarmac, then loose ground;
// further ones are left in the bank) and the skid model, whose first material is set up to draw the
// marks blended over the road. The skid manager reads the loaded flag and the model's materials.

#include <cstdint>

#include "data/GSBankFile.h"
#include "effects/BankTextureArray.h"
#include "effects/TypedResource.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderResourceSet.h"

constexpr char kSkidMarksBankPath[] = "FX/SkidMarks.bnk";
constexpr int32_t kSkidMarksBankKind = 2;
constexpr int32_t kSkidMarksTextureType = 3;
constexpr int32_t kSkidMarksModelType = 2;
constexpr int32_t kSkidMarksTexturesMax = 2;
// The shader family of the skid model's first block that the load sets up for the marks.
constexpr uint32_t kSkidMarksFamilyLow = 0xCF77C0C0u;
constexpr uint32_t kSkidMarksFamilyHigh = 0xD3D2B1CFu;

class CSkidMarksResource : public CTypedResource {
public:
    CSkidMarksResource() = default;
    ~CSkidMarksResource() override { Unload(); }
    CSkidMarksResource(const CSkidMarksResource&) = delete;
    CSkidMarksResource& operator=(const CSkidMarksResource&) = delete;

    // "<data folder>FX/SkidMarks.bnk": false when the bank cannot be opened or a texture does not load; a
    // bank without a model still loads, and a data folder without the bank leaves the marks empty
    // (logged, true).
    bool Load() override;
    // The same over a bank image the caller keeps.
    bool LoadImage(uint8_t* image, uint32_t size);
    void Unload() override;

    const CBankTextureArray& Textures() const { return textures; }
    const qvRenderMaterialBank& Model() const { return model; }
    bool HasModel() const { return modelLoaded; }

    // The skid material's set-up over its first block and its own states; a material without blocks, or
    // whose first block is too short, keeps its bytes there. Exposed for the tests.
    static void PrepareMaterial(const qvRenderModel& material);

private:
    bool Fill();

    GSBankFile bank;
    CBankTextureArray textures{kSkidMarksTexturesMax};
    qvRenderMaterialBank model;
    bool modelLoaded = false;
    qvRenderResourceSet resources;
};

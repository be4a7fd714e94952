#pragma once
// The sun's pictures: the textures of "FX/sun.bnk" (at most 16), registered in the sun's own resource
// set, where the sun's flare and halo models find them by name. The load fails when the bank cannot be
// opened or one of its textures cannot be loaded; a data folder without the bank leaves the sun without
// pictures (logged).

#include <cstdint>

#include "data/GSBankFile.h"
#include "effects/BankTextureArray.h"
#include "effects/TypedResource.h"
#include "qvRender/qvRenderResourceSet.h"

constexpr char kSunBankPath[] = "FX/sun.bnk";
constexpr int32_t kSunBankKind = 15;
constexpr int32_t kSunTextureType = 3;
constexpr int32_t kSunTexturesMax = 16;

class CSunResource : public CTypedResource {
public:
    CSunResource() = default;
    ~CSunResource() override { Unload(); }

    // "<data folder>FX/sun.bnk"; true without the bank (logged), with nothing loaded.
    bool Load() override;
    // The same over a bank image the caller keeps.
    bool LoadImage(uint8_t* image, uint32_t size);
    void Unload() override;

    const CBankTextureArray& Textures() const { return textures; }
    qvRenderResourceSet& Resources() { return resources; }

private:
    bool Fill();

    GSBankFile bank;
    CBankTextureArray textures{kSunTexturesMax};
    qvRenderResourceSet resources;
};

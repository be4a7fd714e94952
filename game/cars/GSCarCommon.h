#pragma once
// "GSCarCommon": the render data every car shares, the bank "%sVehicules\common_Car.bnk": textures
// such as the static reflection maps ("CUBEMAP", "CUBEMAPB"), and a few common models with their
// geometry and objects. Loaded at start-up; the display models look its textures up by hashcode.

#include <cstdint>

#include "data/GSBankFile.h"
#include "frame/GService.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderResourceSet.h"

constexpr int32_t kCarCommonTextureMax = 128;  // the static maps and the few shared textures
constexpr int32_t kCarCommonModelMax = 2;
constexpr int32_t kCarCommonBankMax = 2;       // geometry banks, and object banks
constexpr int32_t kCarCommonTextureKind = 14;
constexpr int32_t kCarCommonTextureType = 3;
constexpr int32_t kCarCommonImageKind = 9;
constexpr int32_t kCarCommonObjectType = 0;
constexpr int32_t kCarCommonGeometryType = 1;
constexpr int32_t kCarCommonModelType = 2;

class GSCarCommon : public GService {
public:
    const char* GetName() override { return "GSCarCommon"; }
    // Always true: without the bank every list stays empty.
    bool Init(GApplication* app) override;
    void Term() override;

    // The first installed texture whose image carries the hashcode, or null.
    qvRenderTexture* FindTexture(uint64_t hashcode);
    // Links this service's textures into a material bank's slots; nothing for null.
    void LinkTextures(qvRenderMaterialBank* resource);

    GSBankFile bank;
    int32_t textureCount = 0;
    uint8_t* textureEntries[kCarCommonTextureMax] = {};
    qvRenderTexture textures[kCarCommonTextureMax];
    int32_t modelCount = 0;
    uint8_t* modelEntries[kCarCommonModelMax] = {};
    qvRenderMaterialBank models[kCarCommonModelMax];
    qvRenderResourceSet resources;
    int32_t objectBankCount = 0;
    int32_t geometryBankCount = 0;
    uint8_t* objectEntries[kCarCommonBankMax] = {};
    uint8_t* geometryEntries[kCarCommonBankMax] = {};
    qvRenderObjectBank objectBanks[kCarCommonBankMax];
    qvRenderGeometryBank geometryBanks[kCarCommonBankMax];
    qvRenderInstanceSet instances;
    uint8_t registered = 0;

private:
    // The entries of (kind, type) in bank order, at most `max`, with their sizes.
    int32_t Collect(int32_t kind, int32_t type, uint8_t** entries, uint32_t* sizes, int32_t max);
    void Install();
};

GSCarCommon& GetCarCommonService();

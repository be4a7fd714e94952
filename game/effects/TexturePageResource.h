#pragma once
// The texture pages of the front end: a bank of pictures (the brand logos, the country flags) and the
// model whose materials draw them, found by name. The logo page never fails its load; the flag page's
// load fails when its bank cannot be opened. A data folder without the page's bank leaves it empty
// (logged).

#include <cstdint>
#include <memory>

#include "data/GSBankFile.h"
#include "effects/TypedResource.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderResourceSet.h"

constexpr int32_t kPageBankKind = 1;
constexpr int32_t kPageTextureType = 3;
constexpr int32_t kPageModelType = 2;
constexpr uint16_t kPageMaterialClass = 42;  // drawn with the screen overlays
constexpr char kLogoPagePath[] = "FrontEnd/AllRes/LogoTexturePage.bnk";
constexpr char kFlagPagePath[] = "FrontEnd/AllRes/FlagPage.bnk";

class CTexturePageResource : public CTypedResource {
public:
    CTexturePageResource(const char* path, bool alwaysLoads) : path(path), alwaysLoads(alwaysLoads) {}
    ~CTexturePageResource() override { Unload(); }
    CTexturePageResource(const CTexturePageResource&) = delete;
    CTexturePageResource& operator=(const CTexturePageResource&) = delete;

    // "<data folder><path>": the model and every texture of the bank, in bank order.
    bool Load() override;
    // The same over a bank image the caller keeps.
    bool LoadImage(uint8_t* image, uint32_t size);
    void Unload() override;

    // The material of the page's model named `name`; null when the page is not loaded or has none.
    uint8_t* FindMaterial(const char* name) const;
    int32_t TextureCount() const { return textureCount; }
    int32_t LoadedCount() const { return loadedCount; }
    const qvRenderMaterialBank& Model() const { return model; }

private:
    bool Fill();

    const char* path;
    bool alwaysLoads;
    GSBankFile bank;
    bool opened = false;
    qvRenderMaterialBank model;
    bool modelLoaded = false;
    std::unique_ptr<qvRenderTexture[]> textures;
    int32_t textureCount = 0;
    int32_t loadedCount = 0;
    qvRenderResourceSet resources;
};

class CLogoPageResource : public CTexturePageResource {
public:
    CLogoPageResource() : CTexturePageResource(kLogoPagePath, true) {}
};

class CFlagPageResource : public CTexturePageResource {
public:
    CFlagPageResource() : CTexturePageResource(kFlagPagePath, false) {}
};

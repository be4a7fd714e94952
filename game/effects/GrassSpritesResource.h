#pragma once
// The tall grass's sprite sheets: "FX\setgrass.2DB" (the blades) and "FX\setbush.2DB" (the bushes),
// each taken from the boot bank or the data folder in the order of the boot-data-first switch, loaded
// as textures and registered in the resource set where the grass manager adds its models. A sheet read
// from the data folder is this resource's to free; one of the boot bank stays the bank's.

#include <cstdint>

#include "effects/TypedResource.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderResourceSet.h"

constexpr int32_t kGrassSheets = 2;
enum GrassSheet : int32_t { kGrassSheetGrass = 0, kGrassSheetBush = 1 };
constexpr const char* kGrassSheetPaths[kGrassSheets] = {"FX\\setgrass.2DB", "FX\\setbush.2DB"};

class CGrassSpritesResource : public CTypedResource {
public:
    CGrassSpritesResource() = default;
    ~CGrassSpritesResource() override { Unload(); }
    CGrassSpritesResource(const CGrassSpritesResource&) = delete;
    CGrassSpritesResource& operator=(const CGrassSpritesResource&) = delete;

    // Both sheets; false when either does not load as a texture. Without either sheet in the boot bank or
    // the data folder the grass has no sprites (logged, true, both sheets empty).
    bool Load() override;
    void Unload() override;

    const qvRenderTexture& Sheet(GrassSheet which) const { return sheets[which]; }
    // Whether the sheet's bytes were read from the data folder (and are freed by Unload).
    bool OwnsSheet(GrassSheet which) const { return owned[which]; }
    qvRenderResourceSet& Resources() { return resources; }

private:
    qvRenderTexture sheets[kGrassSheets];
    uint8_t* data[kGrassSheets] = {};
    bool owned[kGrassSheets] = {};
    bool added[kGrassSheets] = {};
    qvRenderResourceSet resources;
};

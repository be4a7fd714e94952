#pragma once
// The radial blur's mask bank "FX/radialblur.bnk": exactly two textures ("rblurmask" for the world's
// blur, "rblurmaskmap" for the cockpit's), uploaded at once. Each mask's alpha says how much of the blur
// a pixel takes: none at the centre of the picture, all near its border.

#include <cstdint>

#include "data/GSBankFile.h"
#include "qvRender/qvRenderResource.h"

constexpr int32_t kRadialBlurTextures = 2;
constexpr int32_t kRadialBlurBankKind = 15;
constexpr int32_t kRadialBlurTextureType = 3;
constexpr char kRadialBlurMaskName[] = "rblurmask";
constexpr char kRadialBlurCockpitMaskName[] = "rblurmaskmap";

class CRadialBlurBank {
public:
    // "<data folder>FX/radialblur.bnk". True exactly when the bank holds two texture entries; other
    // counts (logged) leave it unloaded, and so does a bank that is missing or cannot be opened (found
    // false). Only the first two entries are attached.
    bool Load(const char* dataRoot);
    // The same over a bank image the caller keeps.
    bool LoadImage(uint8_t* image, uint32_t size);
    void Unload();
    bool IsLoaded() const { return loaded; }

    // The mask of "rblurmask" (0) or "rblurmaskmap" (1); null when not loaded or not in the bank.
    qvRenderTexture* Find(int32_t which);

    // Texture entries of the last load, attached or not.
    uint32_t entryCount = 0;
    bool found = false;  // the last load opened the bank

private:
    bool Install();

    GSBankFile bank;
    qvRenderTexture textures[kRadialBlurTextures];
    bool attached[kRadialBlurTextures] = {};
    bool loaded = false;
};

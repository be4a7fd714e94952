#pragma once
// "GServiceCarColors": the library of car colours and finishes, the colours bank
// "%sVehicules\colors.bnk". Its one material image holds a material per colour, named by the colour
// (and "<name>_N" for the finish of the second shader families); a material's three colour rows and
// the parameters of its first block are the colour's values. The display models copy them into their
// own materials; the shops show swatches made from them.

#include <cstdint>

#include "data/GSBankFile.h"
#include "frame/GService.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderResourceSet.h"

constexpr int32_t kColorsBankKind = 14;
constexpr int32_t kColorsBankType = 2;
constexpr uint32_t kColorsLoadLine = 257;  // the request's tag in the file service's listing

class GServiceCarColors : public GService {
public:
    const char* GetName() override { return "GServiceCarColors"; }
    // Always true: without the bank every colour answers as missing.
    bool Init(GApplication* app) override;
    void Term() override;

    // The colour's material, invalid when absent.
    qvRenderModel FindColor(uint64_t hashcode) const;
    // The second colour row as bytes, alpha 255; (0, 0, 0, 0) for a missing colour.
    void GetColorRGB(uint8_t out[4], uint64_t hashcode) const;
    // The swatch the shops show: (0, 0, 0, 1) for a missing colour or a shader without a swatch rule.
    void GetSwatchColor(uint8_t out[4], uint64_t hashcode) const;
    void GetSwatchColorF(float out[4], uint64_t hashcode) const;
    // The hashcode of the name of the car's n-th colour row, 0 when there is none.
    uint64_t GetCarColorHash(int32_t carId, int32_t colourIndex) const;

    GSBankFile bank;
    qvRenderResourceSet resources;
    uint8_t* colorsEntry = nullptr;
    qvRenderMaterialBank colors;
    uint8_t registered = 0;
};

GServiceCarColors& GetCarColorsService();

/*
 * Loads one bank of colour materials and answers lookups by name hash, either with the material
 * itself or with a colour worked out from it. Init opens the bank, installs its material image and
 * registers it with the renderer when there is one; Term undoes this in reverse. Swatch colours
 * depend on the shader family of the material's first block, which decides whether the base colour
 * comes from shader parameters or from the material's rows. GetCarColorHash turns a car and colour
 * index from the database into the hash the other lookups take.
 */
#include "cars/GServiceCarColors.h"

#include <cstdio>
#include <cstring>

#include "data/GSFile.h"
#include "data/GServiceDatabase.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderMaterialBinding.h"

namespace {

// Identifiers looked up in the material's first block. The satin families read their blend rate
// under a different identifier from the plain ones.
constexpr uint32_t kParameterFirstColour = 122;
constexpr uint32_t kParameterSecondColour = 123;
constexpr uint32_t kParameterRate = 124;
constexpr uint32_t kParameterSatinRate = 216;
// Used twice in Swatch: it scales the rate that blends in the second colour, and it is the share
// of the third row added at the end.
constexpr float kThirdColourShare = 0.2f;

// Shader families of the swatch rules.
constexpr uint64_t kSatinFamilies[] = {0x222157B8BC6C7222ull, 0x111157B8BC6C7111ull, 0x213157B8BC6C7363ull};
constexpr uint64_t kPlainFamilies[] = {0x1B38348331D3942Aull, 0x183157B81C6C7357ull, 0xC288DFC455AE5EF8ull};
constexpr uint64_t kPaintFamilies[] = {0x69F07F72719BF862ull, 0xB39C35015789E65Cull, 0xCAB12190A00D5C4Eull};

template <size_t N>
bool OneOf(uint64_t family, const uint64_t (&families)[N]) {
    for (uint64_t f : families) {
        if (f == family) {
            return true;
        }
    }
    return false;
}

struct Colour {
    float c[4] = {0, 0, 0, 0};
};

// A row is four floats, 16 bytes, so row 2 begins 32 bytes after the first. The row number isn't
// checked; callers here pass 0 to 2.
Colour Row(const qvRenderModel& material, int32_t row) {
    Colour out;
    std::memcpy(out.c, material.body + kMaterialReflectance + 16u * static_cast<uint32_t>(row), sizeof out.c);
    return out;
}

// A three-float parameter as a colour of alpha 1; false when the block lacks it.
bool Parameter3(const qvRenderObject& block, uint32_t id, Colour& out) {
    // When the parameter is missing, out is left as it was, so the caller must look at the result
    // before using the colour.
    const uint8_t* data = block.ParameterByIdentifier(id);
    if (!data) {
        return false;
    }
    std::memcpy(out.c, data, 3 * sizeof(float));
    out.c[3] = 1.0f;
    return true;
}

bool Parameter1(const qvRenderObject& block, uint32_t id, float& out) {
    const uint8_t* data = block.ParameterByIdentifier(id);
    if (!data) {
        return false;
    }
    std::memcpy(&out, data, sizeof out);
    return true;
}

Colour Lerp(const Colour& a, const Colour& b, float w) {
    Colour out;
    for (int i = 0; i < 4; ++i) {
        out.c[i] = a.c[i] * (1.0f - w) + b.c[i] * w;
    }
    return out;
}

// The swatch of a colour material: false when its shader has no rule.
bool Swatch(const qvRenderModel& material, Colour& out) {
    // Works in two steps: a base colour chosen by shader family, then a share of row 2 on top. A
    // false result leaves out unwritten, and GetSwatchColorF then puts in opaque black.
    const qvRenderObject block = material.GetObject(0);
    if (!block.Valid()) {
        return false;
    }
    const uint64_t family = block.Family();
    Colour base;
    if (OneOf(family, kSatinFamilies)) {
        Colour second;
        float rate = 0.0f;
        // Satin shaders need all three parameters. If one is missing the swatch is all zeros,
        // alpha included, and the result is still true, so the caller keeps it and doesn't replace
        // it with opaque black.
        if (!Parameter3(block, kParameterFirstColour, base) || !Parameter3(block, kParameterSecondColour, second) ||
            !Parameter1(block, kParameterSatinRate, rate)) {
            out = Colour{};
            return true;
        }
        // The rate is cut to a fifth before blending: a rate of 1 gives a weight of 0.2, so 80% of
        // the first colour and 20% of the second.
        base = Lerp(base, second, kThirdColourShare * rate);
    } else if (OneOf(family, kPlainFamilies)) {
        if (!Parameter3(block, kParameterFirstColour, base)) {
            out = Colour{};
            return true;
        }
        Colour second;
        float rate = 0.0f;
        // Here the second colour and its rate are optional; without both, the first colour alone
        // is the base.
        if (Parameter3(block, kParameterSecondColour, second) && Parameter1(block, kParameterRate, rate)) {
            base = Lerp(base, second, kThirdColourShare * rate);
        }
    } else if (OneOf(family, kPaintFamilies)) {
        // These families take no shader parameters: the base is the plain mean of rows 0 and 1,
        // alpha included.
        const Colour first = Row(material, 0);
        const Colour second = Row(material, 1);
        for (int i = 0; i < 4; ++i) {
            base.c[i] = (first.c[i] + second.c[i]) * 0.5f;
        }
    } else {
        return false;
    }
    const Colour third = Row(material, 2);
    for (int i = 0; i < 4; ++i) {
        // The sum can pass 1, so it is clamped: a base of 0.9 with a third-row value of 0.8 gives
        // 0.9 + 0.16 = 1.06, stored as 1. This also keeps the later conversion to bytes in range.
        const float v = base.c[i] + kThirdColourShare * third.c[i];
        out.c[i] = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    }
    return true;
}

// Truncates and does not round, so 0.5 becomes 127 and 1.0 becomes 255. There is no clamp, so the
// input must lie between 0 and 1.
uint8_t ToByte(float f) { return static_cast<uint8_t>(static_cast<int32_t>(f * 255.0f)); }

}  // namespace

GServiceCarColors& GetCarColorsService() {
    static GServiceCarColors service;
    return service;
}

bool GServiceCarColors::Init(GApplication* app) {
    application = app;
    char path[512];
    std::snprintf(path, sizeof path, "%sVehicules\\colors.bnk", GetFileService().GetDataRoot());
    // An already open bank is used again, so a repeated Init doesn't load the file twice.
    if (!bank.IsOpen()) {
        bank.Load(path);
    }
    if (bank.IsOpen()) {
        uint32_t size = 0;
        if (const uint8_t* entry = bank.FindFirst(kColorsBankKind, kColorsBankType, &size)) {
            colorsEntry = const_cast<uint8_t*>(entry);
            qvRenderResource::Load2DM(colors, colorsEntry, size);
        }
    }
    if (qvRenderGetLibrary().initialised) {
        resources.AddModel(&colors);
        if (colors.Installed()) {
            // Links the textures that are already in the renderer's global list to the new
            // materials.
            for (const qvRenderListNode* n = qvRenderGlobalResources().textures.head; n; n = n->next) {
                qvRenderMaterialLinkTexture(colors, *static_cast<const qvRenderTexture*>(n->item));
            }
        }
        // Set only when the image was really added, so Term removes it from the renderer only in
        // that case.
        registered = 1;
    }
    return true;
}

void GServiceCarColors::Term() {
    // The order matters: the renderer lets go of the image first, then the image is unloaded, and
    // the bank that supplied its data goes last.
    if (registered) {
        resources.RemoveModel(&colors);
        registered = 0;
    }
    colors.Unload();
    colors = qvRenderMaterialBank{};
    colorsEntry = nullptr;
    bank.Unload();
}

qvRenderModel GServiceCarColors::FindColor(uint64_t hashcode) const {
    // Covers a missing or unreadable bank: callers get an invalid material and use their fallback
    // colour.
    if (!colors.Installed()) {
        return qvRenderModel{};
    }
    return qvRenderModel::Find(colors, hashcode);
}

void GServiceCarColors::GetColorRGB(uint8_t out[4], uint64_t hashcode) const {
    const qvRenderModel material = FindColor(hashcode);
    if (!material.Valid()) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    // Takes row 1 as it stands, without the blending and clamping that Swatch does, so the two can
    // differ for the same hash.
    const Colour second = Row(material, 1);
    for (int i = 0; i < 3; ++i) {
        out[i] = ToByte(second.c[i]);
    }
    out[3] = 255;
}

void GServiceCarColors::GetSwatchColorF(float out[4], uint64_t hashcode) const {
    const qvRenderModel material = FindColor(hashcode);
    Colour swatch;
    if (!material.Valid() || !Swatch(material, swatch)) {
        swatch = Colour{{0.0f, 0.0f, 0.0f, 1.0f}};
    }
    std::memcpy(out, swatch.c, sizeof swatch.c);
}

void GServiceCarColors::GetSwatchColor(uint8_t out[4], uint64_t hashcode) const {
    float f[4];
    GetSwatchColorF(f, hashcode);
    for (int i = 0; i < 4; ++i) {
        out[i] = ToByte(f[i]);
    }
}

uint64_t GServiceCarColors::GetCarColorHash(int32_t carId, int32_t colourIndex) const {
    GServiceDatabase& db = GetDatabaseService();
    // The index is tested for a negative value before the database sees it. A missing row and an
    // empty name both give 0 as well, so 0 means no colour.
    if (colourIndex < 0 || !db.GetCarColor(carId, colourIndex)) {
        return 0;
    }
    const char* name = db.GetCarColorName(carId, colourIndex);
    return name && name[0] ? qvRenderHashName(name) : 0;
}

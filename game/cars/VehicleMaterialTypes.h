#pragma once
// The shader families (material type ids) the display models tell their materials apart by, and the
// parameter ids they write. A family is the 64-bit key of the shader set that draws the material.

#include <cstdint>

constexpr uint64_t kMaterialPlain = 0x183157B81C6C7357ull;        // first set
constexpr uint64_t kMaterialPaint = 0xB39C35015789E65Cull;        // first set, paint
constexpr uint64_t kMaterialTrim = 0xABCDEFFEDCBAABCDull;         // first set
constexpr uint64_t kMaterialPlainN = 0xC288DFC455AE5EF8ull;       // second set
constexpr uint64_t kMaterialMetalN = 0x1B38348331D3942Aull;       // second set
constexpr uint64_t kMaterialPaintPrivate = 0x69F07F72719BF862ull; // second set, paint, one copy per model
constexpr uint64_t kMaterialPaintN = 0xCAB12190A00D5C4Eull;       // second set, paint
constexpr uint64_t kMaterialMetalN2 = 0x6638348331D66466ull;      // second set
constexpr uint64_t kMaterialSatin = 0x213157B8BC6C7363ull;
constexpr uint64_t kMaterialSatinN1 = 0x111157B8BC6C7111ull;
constexpr uint64_t kMaterialSatinN2 = 0x222157B8BC6C7222ull;
constexpr uint64_t kMaterialFlare = 0xFCDAA96BDEADBEEFull;
constexpr uint64_t kMaterialDirtyGlass = 0xDDDDDDDD1C6C7357ull;
constexpr uint64_t kMaterialGpsScreen = 0x7DAD16B47EB57B95ull;

constexpr uint32_t kParamSatinScale = 27;
constexpr uint32_t kParamFinish = 62;
constexpr uint32_t kParamLight = 78;
constexpr uint32_t kParamColourA = 122;
constexpr uint32_t kParamColourB = 123;
constexpr uint32_t kParamRate = 124;
constexpr uint32_t kParamBodyColour = 213;
constexpr uint32_t kParamSatin = 216;

#pragma once
// Writer of the common car bank "Vehicules/common_Car.bnk": texture images as entries (14, 3) (the
// static reflection maps "CUBEMAP" and "CUBEMAPB", the switch textures...), then up to two of each of
// material images (9, 2), geometry banks (9, 1) and object banks (9, 0).

#include <string>
#include <vector>

#include "bankwriter/BankWriter.h"

constexpr uint16_t kCommonCarTextureKind = 14;
constexpr uint16_t kCommonCarTextureType = 3;

struct CommonCarBankDesc {
    struct Named {
        std::string name;
        ByteBuffer bytes;
    };
    std::vector<Named> textures;
    std::vector<ByteBuffer> models;
    std::vector<ByteBuffer> geometry;
    std::vector<ByteBuffer> objects;
};

bool BuildCommonCarBank(const CommonCarBankDesc& desc, ByteBuffer& out, std::string* error = nullptr);
// The rider's helmet: a material image with "HELMET_G" (the glass) and "HELMET_M" (the shell), and an
// object bank with the hierarchy "HELMET", a band of colour `argb` across the top of the view just in
// front of the camera it is placed at (camera space: x right, y up, looking along -z).
bool AddCommonCarHelmet(CommonCarBankDesc& desc, uint32_t argb, std::string* error = nullptr);
// A small plain texture of one colour (ARGB) named `name`; a cube of six faces when `cube` is set.
ByteBuffer CommonCarTexture(const std::string& name, uint32_t argb, bool cube, std::string* error = nullptr);

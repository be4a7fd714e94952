#pragma once
// Writer of the birds' detail bank "Birds.bnk": one texture image (".2DB") shading a bird across its
// wings, lighter along the body and darker to the wing tips, and one material image (".2DM") holding a
// material per kind of bird, named by the kind ("FAUCON", "PIGEON", "MOUETTE", "MOINEAU", "NOIR") and
// keyed by the hashcode of that name, each of one parameter block of the birds' family key
// (high word 0x73078865, low word 0xCA37336D) whose layer names the texture. The birds' geometry is
// made every frame from each kind's sizes; the bank carries none.

#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t kBirdsWriterKind = 0;
constexpr uint16_t kBirdsWriterTextureType = 3;
constexpr uint16_t kBirdsWriterModelType = 2;
constexpr uint32_t kBirdsWriterFamilyHigh = 0x73078865u;
constexpr uint32_t kBirdsWriterFamilyLow = 0xCA37336Du;
constexpr uint32_t kBirdsWriterTextureSize = 16;
extern const char kBirdsWriterTextureName[];  // "BIRDS"

struct BirdsBankDesc {
    std::vector<std::string> models = {"FAUCON", "PIGEON", "MOUETTE", "MOINEAU", "NOIR"};
    uint32_t family[2] = {kBirdsWriterFamilyHigh, kBirdsWriterFamilyLow};  // high word, low word
    bool withTexture = true;
    bool withModels = true;  // false: a bank the game refuses, for tests
};

// The bank image; empty with the reason when a part of it cannot be built (a model name longer than a
// material's 8 characters). Names are keyed with the caller's hash form (qvRenderHashName).
std::vector<uint8_t> BuildBirdsBank(const BirdsBankDesc& desc, std::string* error);

#pragma once
// Writer of the character bank "PEDESTRIANS": per set, one object bank per character (its instance
// template first), a geometry bank and a material bank keyed by the body-part names; the set's
// skeleton after a 32-byte header; shared, the common material bank (one material per part) and one
// variant bank per part. Every material carries the texture parameter 212, whose 16 bytes name the
// material: {who, set or part, index, 0} as u32 words (who: 1 a character's own, 2 common, 3 variant).

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kPedWriterOwn = 1;
constexpr uint32_t kPedWriterCommon = 2;
constexpr uint32_t kPedWriterVariant = 3;
constexpr uint32_t kPedWriterParameter = 212;

struct PedestrianBankDesc {
    int characters[2] = {2, 2};            // object banks of each set
    int materialBanks[2] = {-1, -1};       // material banks of each set; -1: one per character
    std::vector<std::string> parts = {"ACC", "BOD", "TOP", "BOT", "SHADOW"};  // materials of a character
    int variantBanks = 5;                  // one per part, in part order
    int variantsPerBank = 2;
    bool common = true;
    int bones[2] = {3, 5};                 // skeleton bone counts; 0 leaves the set without one
    bool refusedSkeleton[2] = {false, false};  // the skeleton block gives bone 1 itself as parent
    bool templateFirst = true;             // false: the first object of each object bank is no "INS."
};

// The bank image; empty when a part of it cannot be built.
std::vector<uint8_t> BuildPedestrianBank(const PedestrianBankDesc& desc);
// The key a material of a body part is named by: byte (i mod 8) sums the upper-cased characters i.
uint64_t PedestrianWriterPartKey(const std::string& name);
// The template key of character c of set s, as written.
uint64_t PedestrianWriterTemplateKey(int set, int character);

#pragma once
// Writer of material images (".2DM"): "LAYA" with the layers ("LAY.", eight texture slots each), "PARA"
// with one parameter block per material ("PAR.", kind 2: one layer and parameters; kind 1: a list of
// layers), "MATA" with the name index and the materials ("MAT."). Every pointer is an offset from the
// image's start listed for relocation. Animation tables of slots, when asked for, follow the layers in
// an "ANMR" chunk of "LAYA".

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct MaterialSlotDesc {
    uint64_t texture = 0;    // hashcode of the slot's texture; 0 leaves the slot empty
    uint64_t animation = 0;  // hashcode of its texture animation (identifier 0); 0 for none
};

struct MaterialParameterDesc {
    uint32_t identifier = 0;
    uint32_t type = 2;
    std::vector<uint8_t> data;
};

struct MaterialDesc {
    uint64_t key = 0;
    uint64_t family = 0;
    uint32_t kind = 2;                               // 2: one layer and parameters; 1: a layer list
    std::vector<std::vector<MaterialSlotDesc>> layers;  // kind 2: one; kind 1: up to 8; up to 8 slots each
    std::vector<MaterialParameterDesc> parameters;   // kind 2
    std::array<uint8_t, 48> options{};               // block bytes 16..63: the shader keys
    std::array<uint8_t, 3> blend{2, 1, 6};           // material bytes 24..26: source, destination, operation
};

// The image; empty with the reason for a description out of range.
std::vector<uint8_t> MaterialBuildImage(const std::vector<MaterialDesc>& materials, std::string* error);

#pragma once
// Writer of material images (".2DM"): "LAYA" with the layers ("LAY.", eight texture slots each), "PARA"
// with one parameter block per material ("PAR.", kind 2: one layer and parameters; kind 1: a list of
// layers), "MATA" with the name index and the materials ("MAT."). Every pointer is an offset from the
// image's start listed for relocation. Animation tables of slots, when asked for, follow the layers in
// an "ANMR" chunk of "LAYA". Named materials are listed in a last top-level chunk "MNAM": u32 count,
// 12 reserved bytes, then per material its u64 key and its name in 8 bytes, zero-padded.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct MaterialSlotDesc {
    uint64_t texture = 0;    // hashcode of the slot's texture; 0 leaves the slot empty
    uint64_t animation = 0;  // hashcode of its texture animation (identifier 0); 0 for none
    // Slot bytes 22..25: min/mag filter (0 linear, 1 point), mip filter (0 linear, 1 none, 3
    // anisotropic), address U and V (0, 1 wrap, 2 clamp, 3 mirror, 4 border).
    std::array<uint8_t, 4> sampling{};
};

struct MaterialParameterDesc {
    uint32_t identifier = 0;
    uint32_t type = 2;
    std::vector<uint8_t> data;
    uint32_t target = 0;  // entry word 3: 0 the pixel shader, otherwise the vertex shader
};

struct MaterialDesc {
    uint64_t key = 0;
    // The material's name (at most 8 characters), listed with its key in the image's "MNAM" chunk for
    // the tools and the game code that group materials by name; empty lists nothing.
    std::string name;
    uint64_t family = 0;
    uint32_t kind = 2;                               // 2: one layer and parameters; 1: a layer list
    std::vector<std::vector<MaterialSlotDesc>> layers;  // kind 2: one; kind 1: up to 8; up to 8 slots each
    std::vector<MaterialParameterDesc> parameters;   // kind 2
    std::array<uint8_t, 48> options{};               // block bytes 16..63: the shader keys
    std::array<uint8_t, 3> blend{2, 1, 6};           // material bytes 24..26: source, destination, operation
    // Material bytes 16..23 and 27: depth mode, depth write, (18), cull, fill, alpha-test mode (0 on),
    // (22), alpha reference; then the colour-write disable mask.
    std::array<uint8_t, 8> states{1, 1, 0, 3, 0, 1, 0, 0};
    uint8_t colourWriteMask = 0;
    uint32_t flags = 0;  // material word 4; bit 1: the alpha reference once the first texture is loaded
    // Material bytes 144..207: the three colour rows (ambient, diffuse, specular) and the modulate colour.
    std::array<std::array<float, 4>, 4> colours{{{1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}}};
};

// The image; empty with the reason for a description out of range.
std::vector<uint8_t> MaterialBuildImage(const std::vector<MaterialDesc>& materials, std::string* error);

#pragma once
// Writer of the colours bank "Vehicules/colors.bnk": one material image, entry (14, 2), holding each
// colour twice: "<name>" with the values of the first shader families and "<name>_N" with those of the
// second. A colour material carries its three colour rows (ambient, diffuse, specular) and, in its
// one parameter block, its shader family and its parameters (ids 122, 123: colours; 124: rate;
// 216: satin rate; 62, 27, 213 when the colour sets them), four floats each.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bankwriter/BankWriter.h"

constexpr uint16_t kCarColorsBankKind = 14;
constexpr uint16_t kCarColorsBankType = 2;

struct CarColorMaterial {
    uint64_t family = 0;
    std::array<std::array<float, 4>, 3> colours{{{1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}}};
    std::vector<std::pair<uint32_t, std::array<float, 4>>> parameters;
    uint64_t texture = 0;  // the first slot's texture (trim materials), 0 for none
};

struct CarColorDesc {
    std::string name;
    CarColorMaterial first;   // "<name>"
    CarColorMaterial second;  // "<name>_N"
};

// The material image of the colours; empty with the reason when it cannot be built.
std::vector<uint8_t> CarColorsImage(const std::vector<CarColorDesc>& colours, std::string* error = nullptr);
// The whole bank; false with the reason.
bool BuildCarColorsBank(const std::vector<CarColorDesc>& colours, ByteBuffer& out, std::string* error = nullptr);

#pragma once
// Writer of a map-screen bank ("FrontEnd/AllRes/MapScreens/<category>/<name>.bnk"): the screen's image,
// a material image (kind 1, type 2) whose one material shows the picture, and its textures (kind 1,
// type 3).

#include <cstdint>
#include <string>
#include <vector>

#include "bankwriter/BankWriter.h"

constexpr uint32_t kMapScreenWriterBuffer = 65536;  // the buffer the game reads the bank into

struct MapScreenSpec {
    std::string name;         // also the key of the picture's texture and material
    uint32_t width = 32;      // the picture, A8R8G8B8 rows top first
    uint32_t height = 32;
    std::vector<uint32_t> argb;  // empty: a plain picture of `colour`
    uint32_t colour = 0xFF808080;
    bool withImage = true;    // false: the textures only
};

// False (with the reason) when the pieces cannot be written or the bank would not fit the buffer.
bool BuildMapScreenBank(const MapScreenSpec& spec, ByteBuffer& out, std::string* error = nullptr);

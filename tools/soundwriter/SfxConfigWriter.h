#pragma once
// The collision sounds' configuration file: a chunk tree (16-byte headers: 8 free bytes, the offset to
// the next sibling, the child count, the offset to the first child) whose root holds the sample list,
// the pair list (pair records > mass ranges > layers of 128-byte sound entries) and the settings.

#include <cstdint>
#include <string>
#include <vector>

// One chunk: its payload after the header and its children, laid out after the payload.
struct SfxChunk {
    std::vector<uint8_t> payload;
    std::vector<SfxChunk> children;
};

struct SfxEntryDesc {
    int32_t sample = 0;
    float volume[2] = {1.0f, 1.0f};  // at the low and the high speed
    float pitch[2] = {1.0f, 1.0f};
    float speed[2] = {0.0f, 1000.0f};  // low (inclusive) and high (exclusive) contact speed
    std::string effects[2];            // particle family names, empty for none
    float emission[2] = {1.0f, 1.0f};
    float size[2] = {1.0f, 1.0f};
    float effectSpeed[2] = {1.0f, 1.0f};
};

struct SfxLayerDesc {
    std::vector<SfxEntryDesc> entries;
};

struct SfxRangeDesc {
    float firstMass[2] = {0.0f, 1.0e9f};  // least and greatest, inclusive
    float secondMass[2] = {0.0f, 1.0e9f};
    std::vector<SfxLayerDesc> layers;
};

struct SfxPairDesc {
    int32_t first = 0;
    int32_t second = 0;
    int32_t kind = 0;
    std::vector<SfxRangeDesc> ranges;
};

struct SfxConfigDesc {
    std::vector<std::string> samples;  // entry names in the samples bank
    std::vector<SfxPairDesc> pairs;
    float clipNear = 1.0f;
    float clipFar = 100.0f;
    float refraction = 1.0f;
};

// The chunk tree of a configuration.
SfxChunk SfxBuildConfigTree(const SfxConfigDesc& desc);
// A chunk tree as the file stores it, the root first. Empty when a chunk's first child would lie
// farther than the header's 16-bit offset reaches.
std::vector<uint8_t> SfxWriteChunkTree(const SfxChunk& root);
std::vector<uint8_t> SfxWriteConfig(const SfxConfigDesc& desc);

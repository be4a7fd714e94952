#pragma once
// What the collision sounds play, read from "SFXConfig.bin": the sample names, the pair records (two
// sound classes and a contact kind) with their mass ranges, each range's two layers of sound entries
// keyed by contact speed, and the clip and refraction settings. The file is a chunk tree; every
// offset and count is checked against the file before it is followed.

#include <cstdint>
#include <string>
#include <vector>

#include "frame/PhysicsContactRecord.h"

constexpr int32_t kSfxLayersPerRange = 2;
constexpr int32_t kSfxEffectsPerEntry = 2;
constexpr int32_t kSfxFamilyNameSize = 32;

struct SfxSoundEntry {
    int32_t sample = -1;  // index in the sample list; below 0 plays nothing
    float volumeLow = 0.0f;
    float volumeHigh = 0.0f;
    float pitchLow = 1.0f;
    float pitchHigh = 1.0f;
    float speedLow = 0.0f;   // inclusive
    float speedHigh = 0.0f;  // exclusive
    char families[kSfxEffectsPerEntry][kSfxFamilyNameSize] = {};  // particle families, empty for none
    float emission[kSfxEffectsPerEntry] = {};
    float size[kSfxEffectsPerEntry] = {};
    float speed[kSfxEffectsPerEntry] = {};
};

struct SfxMassRange {
    float firstMin = 0.0f;
    float firstMax = 0.0f;
    float secondMin = 0.0f;
    float secondMax = 0.0f;
    std::vector<SfxSoundEntry> layers[kSfxLayersPerRange];
    bool Holds(float firstMass, float secondMass) const {
        return firstMass >= firstMin && firstMass <= firstMax && secondMass >= secondMin && secondMass <= secondMax;
    }
};

struct SfxPairRecord {
    int32_t firstClass = 0;
    int32_t secondClass = 0;
    int32_t kind = 0;
    std::vector<SfxMassRange> ranges;
};

class PhysicsSoundConfig {
public:
    // Reads a whole file. False (logged, nothing kept) when a chunk lies outside it, a list points
    // backwards or a payload is cut short. Pair records of a class outside 0..21 or a kind outside
    // 0..3 are left out (logged).
    bool Read(const uint8_t* data, uint32_t size);
    void Clear();
    // The first entry of a layer whose speeds hold the contact speed, or null.
    static const SfxSoundEntry* FindEntry(const std::vector<SfxSoundEntry>& layer, float speed);

    std::vector<std::string> samples;
    std::vector<SfxPairRecord> pairs;  // in file order
    bool hasPairList = false;
    float clipNear = 0.0f;
    float clipFar = 0.0f;
    float refraction = 0.0f;
};

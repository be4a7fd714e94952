#pragma once
// Writers of the spot tables ".SPT": the level's table of every spot (64-byte records, kind 6) and a
// sector's spot data (240-byte records, kind 7), both sorted by spot id.

#include <cstdint>
#include <string>
#include <vector>

#include "bankwriter/BankWriter.h"

struct SpotSpec {
    std::string name;      // at most 8 characters
    uint64_t id = 0;       // 0: the id of the name
    std::string bankName;  // the spot bank's short name, at most 8 characters
    float x = 0.0f, y = 0.0f, z = 0.0f;
    uint8_t type = 0;
    uint8_t subType = 0;
    uint8_t level = 0;
    uint8_t vehicles = 0;
    uint32_t vehicleIds[3] = {};
    uint8_t restriction = 0;
    uint8_t vehicleClass = 0;
    uint8_t highestClass = 0;
    uint8_t lowestClass = 0;
};

struct SpotDataSpec {
    std::string name;
    uint64_t id = 0;  // 0: the id of the name
    float angles[3] = {};
    float marker[3] = {};
    float rotation = 0.0f;
    float place[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// The 64-bit id of a name (its eight bytes, zero-padded, little-endian); false for a longer name.
bool SpotIdOf(const std::string& name, uint64_t* id);
// False (with the reason) for a name over 8 characters or two spots of one name.
bool BuildSpotTable(const std::vector<SpotSpec>& spots, ByteBuffer& out, std::string* error = nullptr);
bool BuildSpotData(const std::vector<SpotDataSpec>& records, ByteBuffer& out, std::string* error = nullptr);

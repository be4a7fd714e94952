#pragma once
// Shared by the spot table's files only.

#include <cstdint>

constexpr uint16_t kChallengeOnline = 0xC0C1;  // online challenges: only while the online mode is on
constexpr uint16_t kChallengeClub = 0xC0C2;

struct SpotHeader {
    bool valid = false;  // ".SPT", version 1, kind 6 or 7
    bool chunk = false;  // the chunk tag is "SPTA"
    uint32_t chunkSize = 0;
};

// False for a header that is not valid (or data shorter than a header).
bool ReadSpotHeader(const uint8_t* data, uint32_t size, SpotHeader& out);
// The records the chunk declares, bounded by the records the entry holds.
int32_t SpotRecordCount(const SpotHeader& header, uint32_t size, uint32_t recordSize);
void ClearSpotSets();

struct CSpot;
struct SpotMarkerPlacement;
class SpotActorHost;
int32_t PickSpotMarkerTemplate(SpotActorHost& host, uint8_t type, uint8_t subType);
void BuildSpotMarkerPlacement(const CSpot& spot, const uint8_t* record, SpotMarkerPlacement& out);

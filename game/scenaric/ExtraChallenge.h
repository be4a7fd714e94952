#pragma once
// The passenger missions of the open world, objects of the extra-challenge bank: a shopping girl
// ('SHOG'), a hitch-hiker ('HIHI'), a transporter ('TRAN') and a convoy ('CVOY'). Each keeps where its
// mission starts (the place), its trigger volume's key, the character variant, the passenger's style
// and name, its car requirement and the values its kind reads. The scenaric service numbers them in
// the bank's order as it installs the bank (missionIndex, the index of the player's mission states).
// Stream after the entity's part (little-endian; a text is zero-terminated and padded to 4 bytes):
//   float radius; 40 bytes of zone data; 40 bytes of place data (quaternion x y z w, position x y z);
//   u64 trigger key; u32 variant; text style;
//   SHOG: u32 value; text name; u32 seat wish; requirement; u64 destination key
//   HIHI: u32 value; text name; u32 value; u32 value; requirement; u64 destination key
//   TRAN: text name; u32 value; u32 value; text second style; requirement; u64 destination key
//   CVOY: u32 value; text name; seven u32 values (the first is the convoy's car id); text second style
// The values other than the seat wish land in `values` in stream order (a convoy's car id is values[1]).
// A requirement is a u32 kind and its value: a text for kind 2 (a brand's name), else a u32.
// The mission marker ('MPTS') shows a mission on the road: its parameter is the marker kind.

#include <cstdint>

#include "scenaric/Entity.h"

constexpr int32_t kPassengerKindNone = -1;
constexpr int32_t kPassengerKindShopGirl = 16;
constexpr int32_t kPassengerKindHitchHiker = 17;
constexpr int32_t kPassengerKindTransporter = 18;
constexpr int32_t kPassengerKindConvoy = 19;

constexpr uint32_t kExtraChallengeBlockSize = 40;
constexpr int32_t kConvoyValues = 7;
constexpr int32_t kExtraChallengeValues = 1 + kConvoyValues;
constexpr uint32_t kRequirementKindBrand = 2;

// 16 to 19 for the four mission type codes; kPassengerKindNone for any other object (or none).
int32_t GetPassengerMissionKind(const Entity* entity);
int32_t PassengerMissionKindOfCode(uint32_t typeCode);

class ExtraChallenge : public Entity {
public:
    const char* GetTypeName() override;
    // The entity's part, the common part and the part of the object's kind; false (logged) when the
    // element ends before them.
    bool Load(SCBankReader& reader) override;
    // The entity's placement, then the place from the place data.
    void LoadPhysics() override;
    void CopyTo(MngActor* manager, Entity* instance) override;

    int32_t Kind() const { return PassengerMissionKindOfCode(GetTypeCode()); }
    // Where the passenger waits: the place's position.
    qvMathVec PassengerPosition() const { return place.row[3]; }

    int32_t missionIndex = -1;
    float radius = 0.0f;
    const uint8_t* zoneData = nullptr;
    const uint8_t* placeData = nullptr;
    qvMathMatrix place;
    uint64_t triggerKey = 0;
    uint32_t variant = 0;
    const char* style = "";
    const char* secondStyle = "";
    const char* passengerName = "";
    uint32_t requirementKind = 0;
    uint32_t requirementValue = 0;
    const char* requirementText = "";
    uint64_t destinationKey = 0;
    uint32_t seatWish = 0;  // the shopping girl's seat wish (1 to 3)
    uint32_t values[kExtraChallengeValues] = {};  // the kind's other values, in stream order
    int32_t ConvoyCarId() const { return static_cast<int32_t>(values[1]); }

private:
    bool LoadKind(SCBankReader& reader);
    bool LoadRequirement(SCBankReader& reader);
    void PlaceFromData();
};

// 'MPTS': the marker of the current passenger mission, its parameter the marker kind (5 to 8).
class SCMissionMarker : public Entity {
public:
    SCMissionMarker();
    SCMissionMarker(const SCMissionMarker&) = delete;
    SCMissionMarker& operator=(const SCMissionMarker&) = delete;
    const char* GetTypeName() override { return "MissionMarker"; }
    int32_t markerKind = 0;

private:
    uint8_t ownHeader[kSCHeaderMinSize] = {};  // made by the game, not by a bank: its own type descriptor
};

#pragma once
// Encoders of the records that dress the world, each after the entity's own fields (EncodeEntityFields):
// boat paths 'BOPA', aircraft paths 'ACPA' (12-byte points from version 33, 48-byte ones before),
// reference lists 'AACM', flags 'FLAG', the kind-bearing boat and aircraft actors, the sound emitters
// 'SDEM' and 'SDEN' and the scenaric pedestrian 'PTDR'.

#include <cstdint>
#include <string>
#include <vector>

#include "scenaricbankwriter/ScenaricBankWriter.h"

struct BoatPathPointSpec {
    uint64_t key = 0;
    uint32_t kind = 0;  // 0 plain, 1 stop, 2 reverse
    float value = 0.0f;  // stop time
};

struct BoatPathSpec {
    std::vector<BoatPathPointSpec> points;
    uint32_t boatKind = 0;
    float spacingMin = 0.0f, spacingMax = 0.0f, cruiseSpeed = 0.0f;
    bool loop = false;
};

struct AircraftPathPointSpec {
    uint64_t key = 0;
    uint32_t kind = 0;
};

struct AircraftPathSpec {
    std::vector<AircraftPathPointSpec> points;
    uint32_t aircraftKind = 0;
    float spacingMin = 0.0f, spacingMax = 0.0f, speedMin = 0.0f, speedMax = 0.0f;
    uint64_t optional[2] = {0, 0};  // 0: absent
    uint64_t cinematic = 0;
};

struct FlagSpec {
    float width = 1.0f, height = 1.0f, depth = 0.0f;
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t pinMode = 0;
    bool edge = false;
    std::vector<uint64_t> references;
};

// An actor's own fields: no animation, no skeleton.
ByteBuffer EncodeActorFields(uint32_t version);
// A driver figure ("AVPL"): the actor, then its animation references: the bike-state list (from
// version 23, empty), the car-state list (from 27: the keys of the animations given, in the bank's
// animation table), a word before version 25, and above version 30 seven empty single references. A
// reference is a 64-bit key and room for its pointer.
ByteBuffer EncodeAvatarDriver(uint32_t version, const std::vector<uint64_t>& carStates = {});
ByteBuffer EncodeBoatPath(const BoatPathSpec& path, uint32_t version);
ByteBuffer EncodeAircraftPath(const AircraftPathSpec& path, uint32_t version);
ByteBuffer EncodeReferenceList(const std::vector<uint64_t>& references, uint32_t version);
ByteBuffer EncodeFlag(const FlagSpec& flag, uint32_t version);
// Actors with no animation, no skeleton and no display data.
ByteBuffer EncodeBoat(uint32_t kind, uint32_t version);
ByteBuffer EncodeAircraft(uint32_t kind, uint32_t version);

// A cut-scene 'CINE': the fields each version stores (absent ones are left out), the files and, from
// version 32, the substitution table: its keys (column 0) and named columns of as many values.
struct CinematicRecordSpec {
    uint32_t flags = 0;
    uint32_t endMode = 3;
    uint64_t subject = 0, secondReference = 0;
    float nearClip = -1.0f, farClip = -1.0f;
    uint64_t musicA = 0, musicB = 0;
    uint64_t focus = 0, spot = 0;
    std::vector<uint64_t> files;
    std::vector<uint64_t> substitutionKeys;
    std::vector<std::pair<std::string, std::vector<uint64_t>>> columns;
};
// The record alone (what follows the entity's fields); `offset` is where it starts in its image, whose
// 4-byte boundaries place a column's values.
void AppendCinematicRecord(ByteBuffer& out, const CinematicRecordSpec& cinematic, uint32_t version, size_t offset = 0);
ByteBuffer EncodeCinematic(const CinematicRecordSpec& cinematic, uint32_t version);
// A spot mesh ("SPTM") marking spots of a type and sub-type: the actor, then its 8-byte spot key
// holding the type and the sub-type in its first two bytes.
ByteBuffer EncodeSpotMesh(uint8_t spotType, uint8_t spotSubType, uint32_t version);
// A sound emitter ('SDEM'): the sound flag and key, the seven floats and the loop flag of `sound` (its
// `key` and `tag` are not written).
ByteBuffer EncodeSoundEmitter(const ScenaricSoundDescSpec& sound, uint32_t version);
// A streamed sound emitter ('SDEN'): its file name under "Sound/Cinematics/", padded to 4 bytes, then the
// seven floats and the loop flag of `sound`.
ByteBuffer EncodeStreamedSoundEmitter(const std::string& fileName, const ScenaricSoundDescSpec& sound,
                                      uint32_t version);
// A scenaric pedestrian ('PTDR'): an actor with no animation and no skeleton, then its kind name
// ("Pieton", "Pietonne") padded to 4 bytes.
ByteBuffer EncodePedestrian(const std::string& kindName, uint32_t version);

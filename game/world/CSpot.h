#pragma once
// The named places of the island. The spot bank carries one table of every spot (64-byte records,
// sorted by id); each streamed sector carries the detailed data of the spots that lie in it (240-byte
// records), installed as one of seven spot sets while the sector is loaded. A spot's id is its name of
// at most eight characters packed into 64 bits.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class Sector;

constexpr uint32_t kSpotHeaderSize = 32;        // ".SPT", version, kind, chunk tag and size
constexpr uint32_t kSpotChunkHeaderSize = 16;   // counted in the chunk size
constexpr uint32_t kSpotRecordSize = 64;        // a record of the spot table
constexpr uint32_t kSpotDataRecordSize = 240;   // a record of a sector's spot data
constexpr uint32_t kSpotVersion = 1;
constexpr uint32_t kSpotKindTable = 6;
constexpr uint32_t kSpotKindData = 7;
constexpr int32_t kSpotSetCount = 7;            // one per streamed sector
constexpr int32_t kSpotFilterCount = 8;         // spots the markers can be narrowed to
constexpr int32_t kSpotNameSize = 8;

enum SpotType : uint8_t {
    kSpotHouse = 0,
    kSpotChallenge = 7,  // challenge or special spot
    kSpotService = 8,
};

enum SpotRestriction : uint8_t {
    kSpotRestrictNone = 0,
    kSpotRestrictBrand = 1,
    kSpotRestrictModel = 2,
    kSpotRestrictClass = 3,
    kSpotRestrictRange = 4,
};

enum SpotVehicles : uint8_t { kSpotCarsAndBikes = 0, kSpotCarsOnly = 1, kSpotBikesOnly = 2 };

// What the spot screens' filters read of a spot.
struct CSpotFilterRecord {
    uint8_t group = 0;  // 1 challenges, 2 places
    uint32_t vehicleMask = 0;
    uint32_t placeMask = 0;
    uint32_t reserved[2] = {};
};

// One record of the spot table, decoded.
struct CSpot {
    uint64_t id = 0;
    char bankName[kSpotNameSize + 1] = {};  // the spot bank's short name
    qvMathVec position{0.0f, 0.0f, 0.0f, 1.0f};
    uint8_t type = 0;
    uint8_t subType = 0;  // challenges: code in the low four bits, mode in the high four
    uint8_t level = 0;    // level the player must have reached (0: none)
    uint8_t vehicles = kSpotCarsAndBikes;
    uint32_t vehicleIds[3] = {};
    uint8_t restriction = kSpotRestrictNone;
    uint8_t vehicleClass = 0;
    uint8_t highestClass = 0;
    uint8_t lowestClass = 0;

    // The id of a name of at most eight characters; 0 (no spot) for a longer name or null.
    static uint64_t MakeId(const char* name);
    // The name back from an id (out holds nine bytes).
    static void IdToName(uint64_t id, char out[kSpotNameSize + 1]);

    uint16_t GetChallengeCode() const;
    int32_t GetChallengeMode() const;  // -1 when the spot has none
    bool IsAvailable() const;
    bool IsChallenge() const { return type == kSpotChallenge; }

    static void GetFilterFlags(const CSpot& spot, CSpotFilterRecord& out);
    static void GetIconKind(const CSpot& spot, int32_t& icon, int32_t& codeClass);
    static void CheckEntry(const CSpot& spot, bool& levelTooLow, bool& vehicleAllowed);
    // Among the world's spot slots, the one whose key is the given spot data record: when its scenaric
    // bank is loaded, the bank (into outBank) and its cinematic of that name; null otherwise.
    static void* FindCinematic(const uint8_t* spotKey, const char* name, void** outBank);
    // The same spot's loaded scenaric bank: the world matrix of its object of that type code and exact
    // name (false without a loaded bank or such an object; `out` is then untouched).
    static bool FindObjectMatrix(const uint8_t* spotKey, uint32_t code, const char* name, qvMathMatrix* out);
};

// Decodes one 64-byte record (the caller checked the bytes); false, logged, when its position is not
// a finite point.
bool DecodeSpotRecord(const uint8_t* record, CSpot& out);

// The global table of spots, from the first (8, 19) entry of the spot bank.
namespace CSpotTable {
// Accepts ".SPT", version 1, kind 6 or 7 and the chunk "SPTA"; the count is bounded by the entry
// size. Anything else, or a record whose position is not finite, is logged and leaves the table empty.
bool Install(const uint8_t* data, uint32_t size);
void Clear();  // the table, the seven spot sets and the filter
int32_t GetCount();
const CSpot* GetRecord(int32_t index);
// The spot the player is at (-1 none), kept across modes; the spot entry sets it.
int32_t GetCurrentIndex();
void SetCurrentIndex(int32_t index);
// Its record; null for none or an index outside the table.
const CSpot* GetCurrent();
int32_t FindIndex(uint64_t id);
const CSpot* Find(uint64_t id);
const CSpot* FindByName(const char* name);
const CSpot* FindNth(uint8_t type, uint8_t subType, int32_t n, int32_t* outIndex);
const CSpot* FindNthOfKind(int32_t n, uint8_t type, uint8_t subKind);
int32_t CountOfKind(uint8_t type, uint8_t subKind);
}  // namespace CSpotTable

// One 240-byte record of a sector's spot data, read in place.
class CSpotDataRecord {
public:
    explicit CSpotDataRecord(const uint8_t* record) : bytes(record) {}
    uint64_t Id() const;
    qvMathVec Angles() const;          // bytes 16 to 27: the placement's three angles
    qvMathVec MarkerPosition() const;  // bytes 32 to 43, w 1
    float MarkerRotation() const;      // byte 44: about the vertical axis
    qvMathMatrix PlaceMatrix() const;  // bytes 112 to 175: the place marker's matrix
    const uint8_t* Bytes() const { return bytes; }

private:
    const uint8_t* bytes;
};

struct CSpotSetRecord {
    const uint8_t* data = nullptr;  // the sector's spot data; null while the record is free
    int32_t count = 0;
    const uint8_t* records = nullptr;
    Sector* sector = nullptr;
    uint8_t active = 0;  // its marker actors exist
};

namespace CSpotSet {
// False without data or without a free record. A record whose header is not valid stays free.
bool Install(const uint8_t* data, uint32_t size, Sector* sector);
void Reinstall();
void Remove(const uint8_t* data, bool clear);
void DeactivateAll();
void CreateActors(CSpotSetRecord& set);
// The markers of a set's sector (null: of every sector).
void DestroyActors(Sector* sector);
}  // namespace CSpotSet

namespace CSpotDataTable {
const uint8_t* Find(uint64_t id);  // the first 240-byte record with that id over the seven sets
void SetFilter(const CSpot* spot);  // null clears it
bool IsInFilter(const CSpot* spot);  // true when no filter is set
CSpotSetRecord& GetSet(int32_t index);
// The sets are filled on the worker and scanned each frame: the scan holds this lock.
void LockSets();
void UnlockSets();
}  // namespace CSpotDataTable

// The class bit of a vehicle class name (its database name identifier); 0 for any other.
uint32_t GetVehicleClassFlag(const char* className);
uint32_t GetVehicleClassFlagOfId(int32_t nameId);
uint32_t GetVehicleClassFlagOf(const uint8_t* vehicle);  // a database vehicle row; 0 for none

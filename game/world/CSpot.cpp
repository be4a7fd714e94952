/*
 * Decodes the spot table into g_spots, with the ids repeated in g_ids at the same indices, and
 * answers lookups by index, id, name or kind. Install has to succeed before a lookup can find a
 * spot. The lookups hand out pointers into g_spots, which the next Install or Clear makes stale.
 * The current spot is kept as an index and resolved at each request, so it outlives a new Install,
 * while Clear resets it. The last methods read fields of a sector's data record straight from its
 * bytes.
 */
#include "world/CSpot.h"

#include <cstring>
#include <vector>

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysStoredFloat.h"
#include "world/CSpotLocal.h"
#include "world/SpotHooks.h"

namespace {

constexpr uint16_t kChallengeCodeBase = 0xC0C0;
constexpr uint16_t kChallengeCodeOther = 0xC0C3;
constexpr uint8_t kChallengeModeLimit = 240;  // sub-types from here on carry no mode

std::vector<CSpot> g_spots;    // the table, decoded when installed
std::vector<uint64_t> g_ids;   // their ids in one run, for the halving search
int32_t g_currentIndex = -1;   // the spot the player is at, kept across modes

// Types 1 to 4 match on the type alone: a spot of type 3 answers to type 3 with whatever sub-kind
// is asked for. Other types need both values to agree.
bool TypeMatchesKind(const CSpot& s, uint8_t type, uint8_t subKind) {
    if (s.type != type) {
        return false;
    }
    if (type >= 1 && type <= 4) {
        return true;
    }
    return s.subType == subKind;
}

}  // namespace

bool ReadSpotHeader(const uint8_t* data, uint32_t size, SpotHeader& out) {
    out = SpotHeader{};
    if (data == nullptr || size < kSpotHeaderSize) {
        return false;
    }
    const uint32_t version = qvSysReadLE32(data, 4);
    const uint32_t kind = qvSysReadLE32(data, 8);
    if (std::memcmp(data, ".SPT", 4) != 0 || version != kSpotVersion ||
        (kind != kSpotKindTable && kind != kSpotKindData)) {
        return false;
    }
    out.valid = true;
    // A different chunk tag does not make the header invalid; it only leaves chunk false, which
    // SpotRecordCount turns into zero records.
    out.chunk = std::memcmp(data + 16, "SPTA", 4) == 0;
    out.chunkSize = qvSysReadLE32(data, 20);
    return true;
}

// Takes the smaller of the declared and the stored count. With 64-byte records, a chunk size of
// 656 declares (656 - 16) / 64 = 10, but an entry of 632 bytes holds (632 - 32) / 64 = 9, so the
// result is 9. The size must be at least 32, or the unsigned subtraction wraps; ReadSpotHeader has
// checked that whenever chunk is true.
int32_t SpotRecordCount(const SpotHeader& header, uint32_t size, uint32_t recordSize) {
    if (!header.chunk || header.chunkSize < kSpotChunkHeaderSize) {
        return 0;
    }
    const uint32_t declared = (header.chunkSize - kSpotChunkHeaderSize) / recordSize;
    const uint32_t room = (size - kSpotHeaderSize) / recordSize;
    return static_cast<int32_t>(declared < room ? declared : room);
}

uint64_t CSpot::MakeId(const char* name) {
    if (name == nullptr) {
        return 0;
    }
    // Looks at nine characters at most, enough to tell a name that is too long without running on
    // through it.
    const size_t length = strnlen(name, kSpotNameSize + 1);
    if (length > static_cast<size_t>(kSpotNameSize)) {
        return 0;
    }
    uint8_t bytes[kSpotNameSize] = {};
    std::memcpy(bytes, name, length);
    // The first character lands in the lowest byte and unused bytes stay zero: "AB" gives 0x4241.
    // IdToName unpacks in the same order.
    return qvSysReadLE64(bytes);
}

void CSpot::IdToName(uint64_t id, char out[kSpotNameSize + 1]) {
    for (int32_t i = 0; i < kSpotNameSize; ++i) {
        out[i] = static_cast<char>(id >> (8 * i));
    }
    out[kSpotNameSize] = '\0';
}

// For a challenge the low four bits of the sub-type go into the base: 0x31 gives 0xC0C1, the
// online code. Type 6 has the plain base code.
uint16_t CSpot::GetChallengeCode() const {
    if (type == 6) {
        return kChallengeCodeBase;
    }
    if (type == kSpotChallenge) {
        return static_cast<uint16_t>(kChallengeCodeBase | (subType & 0x0F));
    }
    return kChallengeCodeOther;
}

int32_t CSpot::GetChallengeMode() const {
    // Sub-type 0x31 gives mode 3. From 240 on the high four bits are 15, so the modes run from 0
    // to 14.
    if (type == kSpotChallenge && subType < kChallengeModeLimit) {
        return subType >> 4;
    }
    return -1;
}

bool CSpot::IsAvailable() const {
    const SpotHooks& hooks = GetSpotHooks();
    // Without the hook the game counts as offline, which hides the online challenges.
    const bool online = hooks.onlineMode != nullptr && hooks.onlineMode();
    if (type == kSpotChallenge && GetChallengeCode() == kChallengeOnline && !online) {
        return false;
    }
    if (hooks.gameSwitch != nullptr && hooks.gameSwitch()) {
        if (type == kSpotChallenge && GetChallengeCode() == kChallengeCodeBase) {
            return false;
        }
        if (type == kSpotService && subType >= 5 && subType <= 8) {
            return false;
        }
    }
    return true;
}

// Resets the whole record first, so the ninth byte of bankName stays zero and ends the eight
// copied characters. On failure the decoded fields remain in out, and it is up to the caller to
// drop them.
bool DecodeSpotRecord(const uint8_t* r, CSpot& out) {
    out = CSpot{};
    out.id = qvSysReadLE64(r);
    std::memcpy(out.bankName, r + 8, kSpotNameSize);
    out.position = qvMathVec(qvSysReadLEFloat(r, 16), qvSysReadLEFloat(r, 20), qvSysReadLEFloat(r, 24), 1.0f);
    out.type = r[28];
    out.subType = r[29];
    out.level = r[30];
    out.vehicles = r[35];
    for (int32_t i = 0; i < 3; ++i) {
        out.vehicleIds[i] = qvSysReadLE32(r, 36 + 4 * static_cast<size_t>(i));
    }
    out.restriction = r[48];
    out.vehicleClass = r[49];
    out.highestClass = r[50];
    out.lowestClass = r[51];
    const float position[3] = {out.position.x, out.position.y, out.position.z};
    return qvSysStoredFloatsOk(g_gameLibrary, "CSpotTable::Install", "position", position, 3);
}

namespace CSpotTable {

// The old table goes first, so a failure leaves no table at all. One refused record rejects the
// whole table, which keeps g_spots and g_ids the same length. Records stay in stored order and are
// not sorted here, yet FindIndex relies on ascending ids.
bool Install(const uint8_t* data, uint32_t size) {
    g_spots.clear();
    g_ids.clear();
    SpotHeader header;
    if (!ReadSpotHeader(data, size, header) || !header.chunk) {
        QV_LOG_ERR(g_gameLibrary, "CSpotTable::Install: no spot table in the entry (%u bytes)", size);
        return false;
    }
    const int32_t count = SpotRecordCount(header, size, kSpotRecordSize);
    g_spots.resize(static_cast<size_t>(count));
    g_ids.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        if (!DecodeSpotRecord(data + kSpotHeaderSize + static_cast<size_t>(i) * kSpotRecordSize, g_spots[i])) {
            QV_LOG_ERR(g_gameLibrary, "CSpotTable::Install: spot record %d refused", i);
            g_spots.clear();
            g_ids.clear();
            return false;
        }
        g_ids[static_cast<size_t>(i)] = g_spots[static_cast<size_t>(i)].id;
    }
    return true;
}

void Clear() {
    g_spots.clear();
    g_ids.clear();
    g_currentIndex = -1;
    // The marker filter holds pointers into g_spots, so it has to go together with the table.
    ClearSpotSets();
}

int32_t GetCount() { return static_cast<int32_t>(g_spots.size()); }

int32_t GetCurrentIndex() { return g_currentIndex; }

void SetCurrentIndex(int32_t index) { g_currentIndex = index; }

const CSpot* GetCurrent() { return GetRecord(g_currentIndex); }

const CSpot* GetRecord(int32_t index) {
    if (index < 0 || index >= GetCount()) {
        return nullptr;
    }
    return &g_spots[static_cast<size_t>(index)];
}

// Halves the range until one candidate is left, then compares it. For 30 in {10, 20, 30, 40},
// probe 2 moves low to 2, probe 3 moves high to 3, and index 2 matches. An id below the first ends
// at index 0 and fails the comparison. Id 0 means no spot and is refused at once.
int32_t FindIndex(uint64_t id) {
    if (g_ids.empty() || id == 0) {
        return -1;
    }
    const uint64_t* ids = g_ids.data();
    size_t low = 0;
    size_t high = g_ids.size();
    while (high - low > 1) {
        const size_t probe = (low + high) / 2;
        if (ids[probe] <= id) {
            low = probe;
        } else {
            high = probe;
        }
    }
    return ids[low] == id ? static_cast<int32_t>(low) : -1;
}

const CSpot* Find(uint64_t id) { return GetRecord(FindIndex(id)); }

const CSpot* FindByName(const char* name) {
    const uint64_t id = CSpot::MakeId(name);
    return id == 0 ? nullptr : Find(id);
}

// Counts n from 0 and compares the sub-type for each type, unlike FindNthOfKind. A negative n
// finds nothing.
const CSpot* FindNth(uint8_t type, uint8_t subType, int32_t n, int32_t* outIndex) {
    int32_t seen = 0;
    for (size_t i = 0; i < g_spots.size(); ++i) {
        // The counter moves only on a match, because && stops before seen++ otherwise.
        if (g_spots[i].type == type && g_spots[i].subType == subType && seen++ == n) {
            if (outIndex != nullptr) {
                *outIndex = static_cast<int32_t>(i);
            }
            return &g_spots[i];
        }
    }
    if (outIndex != nullptr) {
        *outIndex = -1;
    }
    return nullptr;
}

const CSpot* FindNthOfKind(int32_t n, uint8_t type, uint8_t subKind) {
    int32_t seen = 0;
    for (const CSpot& s : g_spots) {
        if (TypeMatchesKind(s, type, subKind) && seen++ == n) {
            return &s;
        }
    }
    return nullptr;
}

// Uses the same test as FindNthOfKind, so n from 0 to this count less one finds a spot there.
int32_t CountOfKind(uint8_t type, uint8_t subKind) {
    int32_t count = 0;
    for (const CSpot& s : g_spots) {
        count += TypeMatchesKind(s, type, subKind) ? 1 : 0;
    }
    return count;
}

}  // namespace CSpotTable

uint64_t CSpotDataRecord::Id() const { return qvSysReadLE64(bytes); }

qvMathVec CSpotDataRecord::Angles() const {
    return qvMathVec(qvSysReadLEFloat(bytes, 16), qvSysReadLEFloat(bytes, 20), qvSysReadLEFloat(bytes, 24), 0.0f);
}

qvMathVec CSpotDataRecord::MarkerPosition() const {
    return qvMathVec(qvSysReadLEFloat(bytes, 32), qvSysReadLEFloat(bytes, 36), qvSysReadLEFloat(bytes, 40), 1.0f);
}

float CSpotDataRecord::MarkerRotation() const { return qvSysReadLEFloat(bytes, 44); }

qvMathMatrix CSpotDataRecord::PlaceMatrix() const {
    qvMathMatrix m;
    for (int32_t r = 0; r < 4; ++r) {
        for (int32_t c = 0; c < 4; ++c) {
            // Rows lie 16 bytes apart: row 3, column 0 is read at 112 + 48 = 160.
            m.row[r][c] = qvSysReadLEFloat(bytes, 112 + 16 * static_cast<size_t>(r) + 4 * static_cast<size_t>(c));
        }
    }
    return m;
}

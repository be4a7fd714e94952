// The bot table accessors: the game database's "MRV_Bots" rows read as bots.

#include <cstdio>
#include <cstring>

#include "ai/GS_AI.h"
#include "data/GServiceDatabase.h"
#include "player/GServicePlayerData.h"
#include "player/MngAchievements.h"
#include "world/GServiceWorld.h"
#include "world/World.h"

namespace {

// The text ids of the twelve driver types, difficulty-major: id = first + difficulty x 4 + personality.
constexpr uint64_t kFirstDriverTypeId = 9311;
constexpr int32_t kDefaultDifficulty = 1;   // STANDARD
constexpr int32_t kDefaultPersonality = 2;  // NORMAL

// The count starts at 0, so a GetBots call that leaves it untouched reports an empty table, and
// BotRow then refuses every index.
int32_t BotCount() {
    int32_t count = 0;
    GetDatabaseService().GetBots(&count);
    return count;
}

// Row i of the table; null without a table or outside it.
const uint8_t* BotRow(int32_t i) {
    // The range test comes first, so an index outside the table never reaches GetRow. The
    // accessors below rely on this null instead of checking the index themselves.
    return i >= 0 && i < BotCount() ? GetDatabaseService().GetRow(DB_BOTS, i) : nullptr;
}

// A missing name becomes an empty string, because the callers hand the result to snprintf's "%s",
// which must not get a null pointer.
const char* BotName(const uint8_t* row) {
    const char* name = dbReadRef<const char>(row, kDbBotName);
    return name ? name : "";
}

// The row refers to the driver type's text, not its id, so the text pointer is first turned back
// into an id through the bot table's own text list. AiBotDriverType then splits that id.
void DriverTypeOf(const uint8_t* row, int32_t& difficulty, int32_t& personality) {
    GServiceDatabase& db = GetDatabaseService();
    const char* text = dbReadRef<const char>(row, kDbBotDriverType);
    AiBotDriverType(db.GetIdOfStringPtr(db.GetTextList(DB_BOTS), text), difficulty, personality);
}

// Starts at -1 so that "no bot" stays distinct from the (1, 2) that a bot with an unknown driver
// type gets.
struct BotDriverPair {
    int32_t difficulty = -1;
    int32_t personality = -1;
};

// The (difficulty, personality) pair of bot i; -1 and -1 for no bot.
BotDriverPair BotDriverType(int32_t i) {
    BotDriverPair pair;
    if (const uint8_t* row = BotRow(i)) {
        DriverTypeOf(row, pair.difficulty, pair.personality);
    }
    return pair;
}

int32_t VehicleIdOf(const uint8_t* row) {
    const uint8_t* car = dbReadRef<const uint8_t>(row, kDbBotCar);
    return car ? dbReadI32(car, kDbCarVehicleId) : -1;
}

// The world cells of each hard-coded zone, zone 0 first.
struct ZoneCell {
    int8_t column;
    int8_t row;
    int8_t zone;
};
// No cell is listed twice, so the order of the entries does not affect the answer. Keep it that
// way when adding one, since the first match wins.
constexpr ZoneCell kZoneCells[] = {
    {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {5, 1, 0}, {6, 1, 0}, {6, 2, 0}, {6, 3, 0}, {7, 3, 0}, {6, 4, 0}, {7, 4, 0},
    {3, 1, 1}, {4, 1, 1}, {1, 2, 1}, {2, 2, 1}, {3, 2, 1}, {4, 2, 1}, {1, 3, 1}, {2, 3, 1}, {3, 3, 1}, {4, 3, 1},
    {0, 2, 2}, {0, 3, 2}, {0, 4, 2}, {1, 4, 2}, {1, 5, 2}, {2, 5, 2},
    {2, 4, 3}, {3, 4, 3}, {4, 4, 3}, {3, 5, 3}, {4, 5, 3}, {5, 5, 3}, {6, 5, 3}, {7, 5, 3},
    {1, 6, 4}, {2, 6, 4}, {3, 6, 4}, {4, 6, 4}, {2, 7, 4}, {3, 7, 4}, {4, 7, 4},
    {5, 6, 5}, {6, 6, 5}, {7, 6, 5}, {5, 7, 5}, {6, 7, 5}, {7, 7, 5}, {7, 8, 5},
    {8, 4, 6}, {9, 4, 6}, {8, 5, 6}, {9, 5, 6}, {8, 6, 6}, {9, 6, 6}, {8, 7, 6}, {9, 7, 6}, {10, 7, 6},
    {8, 8, 6}, {9, 8, 6}, {10, 8, 6},
};

}  // namespace

int32_t AiGetWorldZone(int32_t column, int32_t row) {
    // For example (7, 8) gives zone 5 and its neighbour (8, 8) zone 6, while (5, 4) is in no entry
    // and gives -1.
    for (const ZoneCell& cell : kZoneCells) {
        if (cell.column == column && cell.row == row) {
            return cell.zone;
        }
    }
    return -1;
}

int32_t GS_AI::GetZoneAt(const qvMathVec* position) {
    const World* world = GetWorldService().GetWorld();
    WorldCell area;
    WorldCell sector;
    // The position is tested before it is dereferenced. The call fills both cells, but only the
    // area, the coarser one, decides the zone.
    if (!position || !world || !world->GetSectorCoords(*position, &area, &sector)) {
        return -1;
    }
    return AiGetWorldZone(area.x, area.z);
}

void AiBotDriverType(uint64_t textId, int32_t& difficulty, int32_t& personality) {
    const uint64_t count = static_cast<uint64_t>(kAiDifficultyCount * kAiPersonalityCount);
    // With twelve pairs the known ids run from 9311 to 9322.
    if (textId < kFirstDriverTypeId || textId - kFirstDriverTypeId >= count) {
        difficulty = kDefaultDifficulty;
        personality = kDefaultPersonality;
        return;
    }
    const int32_t pair = static_cast<int32_t>(textId - kFirstDriverTypeId);
    // Id 9317 leaves 6, so difficulty 6 / 4 = 1 and personality 6 % 4 = 2; the last id, 9322,
    // leaves 11 and gives (2, 3).
    difficulty = pair / kAiPersonalityCount;
    personality = pair % kAiPersonalityCount;
}

int32_t AiBotClassReward(int32_t vehicleClass) {
    switch (vehicleClass) {
        case 0:
            return 100;
        case 1:
            return 1000;
        case 2:
            return 10000;
        default:
            return 0;
    }
}

bool GS_AI::GetBotInfo(int32_t i, AiBotInfo& out) {
    const uint8_t* row = BotRow(i);
    if (!row) {
        // Difficulty and personality keep what the caller had in them, so a failed call is
        // recognised by the return value or the index of -1.
        out.index = -1;
        out.name[0] = '\0';
        out.value = -1;
        return false;
    }
    out.index = i;
    snprintf(out.name, sizeof out.name, "%s", BotName(row));
    out.value = dbReadI32(row, kDbBotZone);
    DriverTypeOf(row, out.difficulty, out.personality);
    return true;
}

int32_t GS_AI::GetBotPersonality(int32_t i) { return BotDriverType(i).personality; }

int32_t GS_AI::GetBotVehicleClass(int32_t i) { return BotDriverType(i).difficulty; }

int32_t GS_AI::GetBotVehicleId(int32_t i) {
    const uint8_t* row = BotRow(i);
    return row ? VehicleIdOf(row) : -1;
}

int32_t GS_AI::FindBotByVehicle(int32_t vehicleId) {
    const int32_t count = BotCount();
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* row = BotRow(i);
        // The car is tested first because VehicleIdOf returns -1 for a bot without one, which a
        // search for -1 would otherwise match. When several bots share a vehicle, the lowest index
        // wins.
        if (dbReadRef<const uint8_t>(row, kDbBotCar) && VehicleIdOf(row) == vehicleId) {
            return i;
        }
    }
    return -1;
}

bool GS_AI::GetBotName(int32_t i, char* buffer, size_t size) {
    const uint8_t* row = BotRow(i);
    // The full name size is demanded even for a short name, which is why the write below can use
    // that size as its limit. On failure the buffer is left untouched.
    if (!row || !buffer || size < static_cast<size_t>(kAiBotNameSize)) {
        return false;
    }
    snprintf(buffer, kAiBotNameSize, "%s", BotName(row));
    return true;
}

bool GS_AI::GetBotNumber(int32_t i, int32_t* out) {
    const uint8_t* row = BotRow(i);
    if (!row || !out) {
        return false;
    }
    *out = dbReadI32(row, kDbBotNumber);
    return true;
}

int32_t GS_AI::GetBotSpawnNumber(int32_t i) {
    const uint8_t* row = BotRow(i);
    return row ? dbReadI32(row, kDbBotSpawnNumber) : -1;
}

int32_t GS_AI::GetBotReward(int32_t i) {
    // The bound protects the botBeaten array. A bot beyond it, or one asked for while there are no
    // flags, counts as unbeaten and goes on to its class reward.
    if (i >= 0 && i < kAchvBots) {
        const MngAchievements* flags = GetPlayerDataService().GetUnlockFlags();
        if (flags && flags->botBeaten[i]) {
            return 0;
        }
    }
    // An index without a bot yields class -1 here, which AiBotClassReward turns into 0.
    return AiBotClassReward(GetBotVehicleClass(i));
}

// The 21 kinds of achievement condition and the 44 key ids of the achievements table that select
// them. A kind only answers how far the player has come.

#include <cmath>
#include <cstring>

#include "data/GServiceDatabase.h"
#include "player/CAchievement.h"
#include "player/CPlayerData.h"
#include "player/MngAchievements.h"
#include "player/PlayerStatsLayout.h"
#include "qvRender/qvRenderHash.h"

namespace {

constexpr float kMilesPerKilometre = 0.62150407f;
constexpr float kRoadsAllShare = 0.99f;
// About 100 / 99: it stretches the displayed percentage so that it reaches 100 at about the share
// where kRoadsAllShare counts the roads as done.
constexpr float kRoadsPercentScale = 1.010101f;
constexpr int32_t kRoadsPercentTotal = 100;
constexpr int32_t kChallengeCodeBase = 0xC0C0;
constexpr int32_t kChallengeCodeAny = 0xC0C3;
// Spots past this number are left out of the counts in ChallengeSpots.
constexpr int32_t kChallengeSpotCapacity = 2048;
constexpr uint64_t kSpecialClassTextId = 56468917;
constexpr int32_t kDistinctVehicles = 640;
// Byte offsets within a row of the after-market pack table: a reference to the key text, the
// category text stored in the row itself, and a 32-bit price.
constexpr int32_t kPackKeyText = 8;
constexpr int32_t kPackCategory = 16;
constexpr int32_t kPackPrice = 40;
// Nine letters and the terminating zero. PackCounts compares all ten bytes, so a longer category
// that merely begins with these letters is not excluded.
constexpr char kPackCategoryExcluded[10] = "RAR_EVADO";
constexpr uint32_t kResultChallengeWonPair2 = kStatsChallengeWon + 2 * 8;

// Null when the achievement has no owner or the owner has no player. The kinds that read player
// data go through this and then report no progress instead of failing.
CPlayerData* PlayerOf(const CAchievement& a) { return a.owner ? a.owner->player : nullptr; }
const AchievementSources& Sources() { return MngAchievements::Sources(); }

void WriteTotal(int32_t* total, int32_t value) {
    if (total) {
        *total = value;
    }
}

// Gives each kind its Clone by passing the kind itself as the template argument. The cast holds
// only if Kind derives from CloneOf<Kind>; with another class named there, the wrong type would be
// copied. The copy constructor carries the kind's parameters along, and text parameters are copied
// as pointers, so the text must outlive every clone.
template <class Kind>
class CloneOf : public CAchievement {
public:
    using CAchievement::CAchievement;
    std::unique_ptr<CAchievement> Clone() const override {
        return std::make_unique<Kind>(static_cast<const Kind&>(*this));
    }
};

class CAchvCarMileage : public CloneOf<CAchvCarMileage> {
public:
    CAchvCarMileage() : CloneOf(kAchvEventRoads, false) {}
    uint32_t GetProgress(int32_t*) const override {
        const CPlayerData* p = PlayerOf(*this);
        // The result is cut to whole miles: a distance of 100 gives 62.15 and so 62. The cast goes
        // through a signed integer because converting a negative float straight to unsigned is
        // undefined. The total is left as the caller set it.
        return p ? static_cast<uint32_t>(static_cast<int32_t>(p->playerRecord.GetDistance() * kMilesPerKilometre)) : 0;
    }
};

// The share of a count of places of which all must be done: nothing to do achieves nothing.
uint32_t AllDone(int32_t done, int32_t count) { return count > 0 && done >= count ? 1 : 0; }

class CAchvDealersVisited : public CloneOf<CAchvDealersVisited> {
public:
    // Here and below, the second base argument is true for the kinds whose progress is a yes or no
    // over a whole set, and false for the others.
    CAchvDealersVisited() : CloneOf(kAchvEventRoads, true) {}
    int32_t Count(int32_t* visited) const {
        *visited = 0;
        const CPlayerData* p = PlayerOf(*this);
        // With no player or no source both numbers are 0, which AllDone turns into not achieved.
        return p && Sources().countDealers ? Sources().countDealers(*p, visited) : 0;
    }
    uint32_t GetProgress(int32_t* total) const override {
        int32_t visited = 0;
        const int32_t count = Count(&visited);
        WriteTotal(total, count);
        return AllDone(visited, count);
    }
    // GetProgress stays 0 until the last dealer is visited, so the display takes the running
    // number visited against the same total.
    uint32_t GetDisplayProgress(int32_t* total) const override {
        int32_t visited = 0;
        WriteTotal(total, Count(&visited));
        return static_cast<uint32_t>(visited);
    }
};

// The statistics value of a spot, -1 when the spot has no result.
int32_t SpotValue(const CAchievement& a, uint64_t spotId) {
    CPlayerData* p = PlayerOf(a);
    // A spot id of 0 stands for no spot and is not looked up.
    CSpotResult* result = p && spotId ? p->spotResults.Find(spotId) : nullptr;
    return result ? result->GetValueInt() : -1;
}

class CAchvSpotWon : public CloneOf<CAchvSpotWon> {
public:
    explicit CAchvSpotWon(const char* spot) : CloneOf(kAchvEventProgress, false), spotName(spot) {}
    // The name is resolved to an id on each call, not stored. Only the statistics value 1 counts
    // as won; a missing result (-1) and other values give 0.
    uint32_t GetProgress(int32_t* total) const override {
        WriteTotal(total, 1);
        const uint64_t id = Sources().findSpot ? Sources().findSpot(spotName) : 0;
        return id && SpotValue(*this, id) == 1 ? 1 : 0;
    }
    const char* spotName;
};

// Asks the source for the number of missions of a kind, or with done set for the number completed.
// Without a source both are 0.
int32_t PassengerMissions(int32_t kind, bool done) {
    return Sources().passengerMissions ? Sources().passengerMissions(kind, done) : 0;
}

class CAchvPassengerMissionsAll : public CloneOf<CAchvPassengerMissionsAll> {
public:
    explicit CAchvPassengerMissionsAll(int32_t k) : CloneOf(kAchvEventProgress, true), kind(k) {}
    // Two separate queries, the whole count and then the completed ones, feed AllDone; a kind
    // without missions is therefore never achieved.
    uint32_t GetProgress(int32_t* total) const override {
        const int32_t count = PassengerMissions(kind, false);
        WriteTotal(total, count);
        return AllDone(PassengerMissions(kind, true), count);
    }
    uint32_t GetDisplayProgress(int32_t* total) const override {
        WriteTotal(total, PassengerMissions(kind, false));
        return static_cast<uint32_t>(PassengerMissions(kind, true));
    }
    int32_t kind;
};

class CAchvLevel : public CloneOf<CAchvLevel> {
public:
    CAchvLevel() : CloneOf(kAchvEventLevel, false) {}
    uint32_t GetProgress(int32_t* total) const override {
        WriteTotal(total, 1);
        // The progress is the level itself while the total is written as 1, so the two are not a
        // fraction of each other.
        return owner ? static_cast<uint32_t>(owner->GetLevel()) : 0;
    }
};

// Progress stays 0 whatever the player does, and the total is not written. It lets a key id have a
// valid object that cannot be achieved by its progress.
class CAchvNever : public CloneOf<CAchvNever> {
public:
    CAchvNever() : CloneOf(kAchvEventGarage, false) {}
    uint32_t GetProgress(int32_t*) const override { return 0; }
};

class CAchvClothesBrand : public CloneOf<CAchvClothesBrand> {
public:
    explicit CAchvClothesBrand(const char* b) : CloneOf(kAchvEventGarage, false), brand(b) {}
    uint32_t GetProgress(int32_t* total) const override {
        // A total of 0 is what the open-ended counts in this file report: clothes, counters,
        // counter sums and statistics values have no upper number to show.
        WriteTotal(total, 0);
        return Sources().clothesOfBrand ? static_cast<uint32_t>(Sources().clothesOfBrand(brand)) : 0;
    }
    const char* brand;
};

class CAchvCounter : public CloneOf<CAchvCounter> {
public:
    // The event mask is a parameter here because the counters in use belong to different events: 3
    // and 4 are created with the progress event, 0 and 5 with the garage event.
    CAchvCounter(uint32_t mask, int32_t n) : CloneOf(mask, false), counter(n) {}
    uint32_t GetProgress(int32_t* total) const override {
        WriteTotal(total, 0);
        return owner ? static_cast<uint32_t>(owner->GetCounter(counter)) : 0;
    }
    int32_t counter;
};

class CAchvBotsBeaten : public CloneOf<CAchvBotsBeaten> {
public:
    CAchvBotsBeaten() : CloneOf(kAchvEventProgress, false) {}
    uint32_t GetProgress(int32_t* total) const override {
        int32_t rows = 0;
        // CountBotsBeaten fills rows as well as returning the number beaten, so the total can be
        // written only after this call. Without an owner both stay 0.
        const int32_t beaten = owner ? owner->CountBotsBeaten(&rows) : 0;
        WriteTotal(total, rows);
        return static_cast<uint32_t>(beaten);
    }
};

// Adds counter 1 when selectorA is set and counter 2 when selectorB is set. CreateAchievement uses
// both together and each alone.
class CAchvCounterSum : public CloneOf<CAchvCounterSum> {
public:
    CAchvCounterSum(bool a, bool b) : CloneOf(kAchvEventProgress, false), selectorA(a), selectorB(b) {}
    uint32_t GetProgress(int32_t* total) const override {
        WriteTotal(total, 0);
        if (!owner) {
            return 0;
        }
        return static_cast<uint32_t>((selectorA ? owner->GetCounter(1) : 0) + (selectorB ? owner->GetCounter(2) : 0));
    }
    bool selectorA;
    bool selectorB;
};

class CAchvRecordFlag : public CloneOf<CAchvRecordFlag> {
public:
    CAchvRecordFlag() : CloneOf(kAchvEventGarage, false) {}
    uint32_t GetProgress(int32_t* total) const override {
        WriteTotal(total, 1);
        const CPlayerData* p = PlayerOf(*this);
        return p && p->playerRecord.flag != 0 ? 1 : 0;
    }
};

class CAchvResultCounter : public CloneOf<CAchvResultCounter> {
public:
    // The offset is handed to the player's statistics unchanged, so it must be one of the layout's
    // offsets for an integer value.
    explicit CAchvResultCounter(uint32_t at) : CloneOf(kAchvEventProgress, false), offset(at) {}
    uint32_t GetProgress(int32_t* total) const override {
        WriteTotal(total, 0);
        const CPlayerData* p = PlayerOf(*this);
        return p ? static_cast<uint32_t>(p->statistics.GetInt(offset)) : 0;
    }
    uint32_t offset;
};

// Achieved by share, not by an exact match of miles, and displayed as a percentage. The two
// methods compute separately: GetProgress compares the raw share with 0.99, while
// GetDisplayProgress scales, rounds down and caps.
class CAchvRoadsPercent : public CloneOf<CAchvRoadsPercent> {
public:
    CAchvRoadsPercent() : CloneOf(kAchvEventRoads, true) {}
    uint32_t GetProgress(int32_t* total) const override {
        if (!owner) {
            return 0;
        }
        const uint32_t all = static_cast<uint32_t>(owner->RoadsTotalMiles());
        WriteTotal(total, static_cast<int32_t>(all));
        const uint32_t discovered = static_cast<uint32_t>(owner->RoadsDiscoveredMiles());
        // The zero test must come first, as it guards the division. The share has to be above
        // 0.99: 990 of 1000 miles is not enough, 991 is.
        if (all == 0 || static_cast<float>(discovered) / static_cast<float>(all) <= kRoadsAllShare) {
            return 0;
        }
        // A query with a side effect: once the share is passed, each call hands the player to the
        // discoverAllRoads source, although this method is const. Callers should expect that work
        // whenever they poll a finished achievement.
        if (owner->player && Sources().discoverAllRoads) {
            Sources().discoverAllRoads(*owner->player);
        }
        return 1;
    }
    uint32_t GetDisplayProgress(int32_t* total) const override {
        WriteTotal(total, kRoadsPercentTotal);
        if (!owner) {
            return 0;
        }
        const float all = static_cast<float>(static_cast<uint32_t>(owner->RoadsTotalMiles()));
        const float discovered = static_cast<float>(static_cast<uint32_t>(owner->RoadsDiscoveredMiles()));
        if (all <= 0.0f) {
            return 0;
        }
        // Rounded down after scaling: 50 of 100 miles gives 50.5 and shows 50, 98 of 100 gives
        // 98.99 and shows 98. 995 of 1000 gives 100.5 and shows 100.
        const float percent = std::floor(discovered * 100.0f / all * kRoadsPercentScale);
        // The cap is needed because a full 100 percent scales to about 101.
        return static_cast<uint32_t>(percent < kRoadsPercentTotal ? percent : kRoadsPercentTotal);
    }
};

// The plain mile count, with no threshold and no effect on the player. Without an owner the total
// is left unwritten.
class CAchvRoadsMiles : public CloneOf<CAchvRoadsMiles> {
public:
    CAchvRoadsMiles() : CloneOf(kAchvEventRoads, false) {}
    uint32_t GetProgress(int32_t* total) const override {
        if (!owner) {
            return 0;
        }
        WriteTotal(total, owner->RoadsTotalMiles());
        return static_cast<uint32_t>(owner->RoadsDiscoveredMiles());
    }
};

// The after-market packs: owned when the player holds the item of the pack's key text.
bool PackOwned(const CPlayerData& p, const uint8_t* pack) {
    const char* key = dbReadRef<const char>(pack, kPackKeyText);
    // The item id is the hash of the key text, so changing a pack's key in the table changes which
    // item proves ownership. A pack without a key is never owned.
    return key && p.HasItem(qvRenderHashName(key));
}

// Tells which packs belong to the full set: those with a price above 0 and outside the excluded
// category. CAchvPacksOwned does not apply this test, CAchvAllPacks does.
bool PackCounts(const uint8_t* pack) {
    const char* category = reinterpret_cast<const char*>(pack + kPackCategory);
    return dbReadI32(pack, kPackPrice) > 0 && memcmp(category, kPackCategoryExcluded, sizeof kPackCategoryExcluded) != 0;
}

class CAchvPacksOwned : public CloneOf<CAchvPacksOwned> {
public:
    CAchvPacksOwned() : CloneOf(kAchvEventGarage, false) {}
    uint32_t GetProgress(int32_t* total) const override {
        GServiceDatabase& database = GetDatabaseService();
        const int32_t rows = database.GetItemCount(DB_AFTER_MARKET_PACKS);
        // The total is the raw row count, written before the player is looked at, so it is right
        // even when there is no player and the loop below does not run.
        WriteTotal(total, rows);
        const CPlayerData* p = PlayerOf(*this);
        uint32_t owned = 0;
        for (int32_t i = 0; p && i < rows; ++i) {
            const uint8_t* pack = database.GetRow(DB_AFTER_MARKET_PACKS, i);
            owned += pack && PackOwned(*p, pack) ? 1 : 0;
        }
        return owned;
    }
};

class CAchvAllPacks : public CloneOf<CAchvAllPacks> {
public:
    CAchvAllPacks() : CloneOf(kAchvEventGarage, true) {}
    // Shared by both queries so that they agree on which packs count. Packs are counted without a
    // player too; only the owned number then stays 0.
    int32_t Count(int32_t* owned) const {
        GServiceDatabase& database = GetDatabaseService();
        const CPlayerData* p = PlayerOf(*this);
        int32_t count = 0;
        *owned = 0;
        for (int32_t i = 0; i < database.GetItemCount(DB_AFTER_MARKET_PACKS); ++i) {
            const uint8_t* pack = database.GetRow(DB_AFTER_MARKET_PACKS, i);
            if (pack && PackCounts(pack)) {
                ++count;
                *owned += p && PackOwned(*p, pack) ? 1 : 0;
            }
        }
        return count;
    }
    uint32_t GetProgress(int32_t* total) const override {
        int32_t owned = 0;
        const int32_t count = Count(&owned);
        WriteTotal(total, count);
        return AllDone(owned, count);
    }
    uint32_t GetDisplayProgress(int32_t* total) const override {
        int32_t owned = 0;
        WriteTotal(total, Count(&owned));
        return static_cast<uint32_t>(owned);
    }
};

bool IsSpecialClass(const uint8_t* car) { return GetDatabaseService().IsVehicleOfClass(car, kSpecialClassTextId); }

// Returns 0 for a vehicle without a record or brand name. The caller compares it only with a
// non-zero hash, so such a vehicle cannot match a wanted brand.
uint64_t BrandHash(int32_t vehicleId) {
    const GDatabaseCarSummary* summary = GetDatabaseService().FindRecord(vehicleId);
    return summary && summary->brandName ? qvRenderHashName(summary->brandName) : 0;
}

// The vehicle ids of the garage's used places, each once (at most 640).
int32_t GarageVehicles(const CPlayerData& p, int32_t (&ids)[kDistinctVehicles]) {
    int32_t count = 0;
    int32_t seen = 0;
    // Stops as soon as usedCount used places have been seen, to avoid walking the empty rest. It
    // relies on usedCount agreeing with the places: if it were too low, later vehicles would be
    // missed.
    for (int32_t i = 0; i < kGarageSlotCount && seen < p.garage.usedCount; ++i) {
        const CPlayerCarSlot& slot = p.garage.places[i].slot;
        if (!slot.IsUsed()) {
            continue;
        }
        // Counted before the duplicate check, because usedCount counts places and not distinct
        // vehicles. Places holding ids 7, 9 and 7 give seen = 3 but count = 2.
        ++seen;
        const int32_t id = slot.GetVehicle();
        bool known = false;
        for (int32_t k = 0; k < count && !known; ++k) {
            known = ids[k] == id;
        }
        // Once the array is full, further new ids are dropped without notice.
        if (!known && count < kDistinctVehicles) {
            ids[count++] = id;
        }
    }
    return count;
}

class CAchvVehiclesOfBrand : public CloneOf<CAchvVehiclesOfBrand> {
public:
    CAchvVehiclesOfBrand(const char* b, bool c) : CloneOf(kAchvEventGarage, false), brand(b), classFlag(c) {}
    uint32_t GetProgress(int32_t* total) const override {
        GServiceDatabase& database = GetDatabaseService();
        // Walking the car table is skipped when the caller wants no total. The total depends on
        // classFlag but not on the brand, and leaves out cars for which IsCarOfBrand is true.
        if (total) {
            int32_t count = 0;
            for (int32_t i = 0; i < database.GetItemCount(DB_CARS); ++i) {
                const uint8_t* car = database.GetVehicle(i);
                count += car && !database.IsCarOfBrand(car) && IsSpecialClass(car) == classFlag ? 1 : 0;
            }
            *total = count;
        }
        const CPlayerData* p = PlayerOf(*this);
        if (!p) {
            return 0;
        }
        int32_t ids[kDistinctVehicles];
        const int32_t count = GarageVehicles(*p, ids);
        // A wanted hash of 0 means that any brand is accepted; it is set when the brand text has
        // no first character.
        const uint64_t wanted = brand[0] ? qvRenderHashName(brand) : 0;
        uint32_t matching = 0;
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t* car = database.FindVehicle(ids[i]);
            const bool brandOk = wanted == 0 || BrandHash(ids[i]) == wanted;
            // The null test comes first: a garage id that the database no longer finds gives no
            // car and is not counted. Each vehicle counts once, however many copies the garage
            // holds.
            matching += car && IsSpecialClass(car) == classFlag && brandOk ? 1 : 0;
        }
        return matching;
    }
    const char* brand;
    bool classFlag;
};

// Goes through the car table, skipping special-class cars and those IsCarOfBrand reports, and
// looks for each remaining id among the garage's distinct vehicles.
class CAchvAllVehicles : public CloneOf<CAchvAllVehicles> {
public:
    CAchvAllVehicles() : CloneOf(kAchvEventGarage, true) {}
    uint32_t GetProgress(int32_t* total) const override {
        GServiceDatabase& database = GetDatabaseService();
        const CPlayerData* p = PlayerOf(*this);
        int32_t ids[kDistinctVehicles];
        // Without a player the ids stay uninitialised; the count of 0 keeps the search below from
        // reading them.
        const int32_t count = p ? GarageVehicles(*p, ids) : 0;
        int32_t examined = 0;
        uint32_t all = 1;
        // The loop ends at the first car not held, so the total is the number examined up to then.
        // With five eligible cars and the third missing, it is 3 and the progress 0.
        for (int32_t i = 0; i < database.GetItemCount(DB_CARS) && all; ++i) {
            const uint8_t* car = database.GetVehicle(i);
            if (!car || IsSpecialClass(car) || database.IsCarOfBrand(car)) {
                continue;
            }
            ++examined;
            // The summary is fetched with the same index as the row, so both must describe the
            // same car; the garage holds vehicle ids, not indices.
            const GDatabaseCarSummary* summary = database.GetRecordAt(i);
            const int32_t id = summary ? summary->vehicleId : 0;
            bool held = false;
            for (int32_t k = 0; k < count && !held; ++k) {
                held = ids[k] == id;
            }
            all = held ? 1 : 0;
        }
        WriteTotal(total, examined);
        // Because all starts at 1, an empty table or one with no eligible car would count as
        // achieved without this test.
        return examined > 0 ? all : 0;
    }
};

// The challenge spots of a code (any for 0xC0C3) and mode (any for -1): their count, how many
// have the statistics value 1 and whether every one has a result at all.
int32_t ChallengeSpots(const CAchievement& a, int32_t code, int32_t mode, int32_t* won, bool* allHaveResults) {
    *won = 0;
    *allHaveResults = true;
    // Without a source allHaveResults is still true, so callers must also look at the count;
    // AllDone does, as it refuses a count of 0.
    if (!Sources().challengeSpots) {
        return 0;
    }
    // Static to keep 2048 entries off the stack, and one per thread so that concurrent queries do
    // not overwrite each other. The next call on the same thread refills it, so no pointer into it
    // may be kept.
    static thread_local CAchvChallengeSpot spots[kChallengeSpotCapacity];
    const int32_t found = Sources().challengeSpots(spots, kChallengeSpotCapacity);
    int32_t count = 0;
    // Bounded by the capacity as well, in case the source reports more spots than it was given
    // room for.
    for (int32_t i = 0; i < found && i < kChallengeSpotCapacity; ++i) {
        const CAchvChallengeSpot& spot = spots[i];
        if ((code != kChallengeCodeAny && spot.code != code) || (mode != -1 && spot.mode != mode)) {
            continue;
        }
        ++count;
        // Three outcomes matter: 1 is a win, -1 means no result at all and clears allHaveResults,
        // and anything else is a result that is not a win.
        const int32_t value = SpotValue(a, spot.spotId);
        *won += value == 1 ? 1 : 0;
        *allHaveResults = *allHaveResults && value != -1;
    }
    return count;
}

// Covers only spots of code 0xC0C0, narrowed by mode. GetProgress answers whether all are won, the
// display how many.
class CAchvChallengeSpotsAll : public CloneOf<CAchvChallengeSpotsAll> {
public:
    explicit CAchvChallengeSpotsAll(int32_t m) : CloneOf(kAchvEventProgress, true), mode(m) {}
    uint32_t GetProgress(int32_t* total) const override {
        int32_t won = 0;
        bool results = true;
        const int32_t count = ChallengeSpots(*this, kChallengeCodeBase, mode, &won, &results);
        WriteTotal(total, count);
        return results ? AllDone(won, count) : 0;
    }
    uint32_t GetDisplayProgress(int32_t* total) const override {
        int32_t won = 0;
        bool results = true;
        WriteTotal(total, ChallengeSpots(*this, kChallengeCodeBase, mode, &won, &results));
        return static_cast<uint32_t>(won);
    }
    int32_t mode;
};

// Reports the number won instead of a yes or no, and takes the code as a parameter, so it can also
// span every code.
class CAchvChallengesWon : public CloneOf<CAchvChallengesWon> {
public:
    CAchvChallengesWon(int32_t c, int32_t m) : CloneOf(kAchvEventProgress, false), code(c), mode(m) {}
    uint32_t GetProgress(int32_t* total) const override {
        int32_t won = 0;
        bool results = true;
        WriteTotal(total, ChallengeSpots(*this, code, mode, &won, &results));
        return static_cast<uint32_t>(won);
    }
    int32_t code;
    int32_t mode;
};

// The counting counterpart of CAchvPassengerMissionsAll, asked with kind -1: it returns the number
// completed instead of whether all are.
class CAchvPassengerMissions : public CloneOf<CAchvPassengerMissions> {
public:
    CAchvPassengerMissions() : CloneOf(kAchvEventProgress, false) {}
    uint32_t GetProgress(int32_t* total) const override {
        WriteTotal(total, PassengerMissions(-1, false));
        return static_cast<uint32_t>(PassengerMissions(-1, true));
    }
};

template <class Kind, class... Args>
std::unique_ptr<CAchievement> Make(Args... args) {
    return std::make_unique<Kind>(args...);
}

}  // namespace

// Returns a new object for the key id, or null for an id not listed, which callers must handle.
// The ids have to match the achievements table: a new row there needs a case here. One class
// serves several ids, and the arguments alone tell them apart.
std::unique_ptr<CAchievement> CreateAchievement(uint64_t keyId) {
    switch (keyId) {
        case 53936935: return Make<CAchvPacksOwned>();
        case 54036935: return Make<CAchvBotsBeaten>();
        case 54136935: return Make<CAchvPassengerMissionsAll>(18);
        case 54736935: return Make<CAchvChallengesWon>(kChallengeCodeAny, -1);
        // Brand texts are compared by hash with the brand names in the car records, so they must
        // be spelled as the database spells them.
        case 54836935: return Make<CAchvVehiclesOfBrand>("VELARO", false);
        case 54936935: return Make<CAchvRoadsMiles>();
        case 55036935: return Make<CAchvCounter>(kAchvEventProgress, 3);
        case 55136935: return Make<CAchvPassengerMissionsAll>(19);
        case 55736935: return Make<CAchvChallengesWon>(kChallengeCodeBase, -1);
        case 55836935: return Make<CAchvVehiclesOfBrand>("TAURUX", false);
        case 55936935: return Make<CAchvRoadsPercent>();
        case 56036935: return Make<CAchvCounter>(kAchvEventProgress, 4);
        case 56136935: return Make<CAchvSpotWon>("RSFE0040");
        case 56736935: return Make<CAchvResultCounter>(kResultChallengeWonPair2);
        case 56836935: return Make<CAchvVehiclesOfBrand>("STELLA", false);
        case 56936935: return Make<CAchvResultCounter>(kStatsClubMatchValue);
        case 57036935: return Make<CAchvCounter>(kAchvEventGarage, 5);
        case 57136935: return Make<CAchvDealersVisited>();
        case 57736935: return Make<CAchvPassengerMissions>();
        case 57836935: return Make<CAchvVehiclesOfBrand>("PRAXA", false);
        case 57936935: return Make<CAchvRecordFlag>();
        case 58036935: return Make<CAchvClothesBrand>("SHELDRAKE");
        case 58136935: return Make<CAchvCarMileage>();
        case 58736935: return Make<CAchvChallengeSpotsAll>(-1);
        case 58836935: return Make<CAchvVehiclesOfBrand>("ALDON", false);
        case 58936935: return Make<CAchvCounter>(kAchvEventGarage, 0);
        case 59036935: return Make<CAchvClothesBrand>("ZEKO");
        case 59736935: return Make<CAchvChallengeSpotsAll>(0);
        case 59836935: return Make<CAchvVehiclesOfBrand>("FORGE", false);
        case 59936935: return Make<CAchvSpotWon>("RSFE0029");
        case 60036935: return Make<CAchvNever>();
        case 60736935: return Make<CAchvChallengeSpotsAll>(3);
        case 60836935: return Make<CAchvAllVehicles>();
        case 60936935: return Make<CAchvCounterSum>(true, true);
        case 61036935: return Make<CAchvLevel>();
        case 61736935: return Make<CAchvChallengeSpotsAll>(1);
        case 61836935: return Make<CAchvVehiclesOfBrand>("", true);
        case 61936935: return Make<CAchvCounterSum>(false, true);
        case 62036935: return Make<CAchvPassengerMissionsAll>(16);
        case 62736935: return Make<CAchvPassengerMissionsAll>(-1);
        case 62836935: return Make<CAchvAllPacks>();
        case 62936935: return Make<CAchvCounterSum>(true, false);
        case 63036935: return Make<CAchvPassengerMissionsAll>(17);
        case 71366935: return Make<CAchvVehiclesOfBrand>("", false);
        default: return nullptr;
    }
}

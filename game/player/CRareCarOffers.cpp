/*
 * Decides which rare cars are currently offered and in which look. A draw walks the database rows
 * and compares a pseudo-random number with each rare car's rarity, filling or clearing entries in
 * a fixed offer table. The sequence restarts from drawSeed, so the save holds that seed rather
 * than the offers, and restoring repeats the draw. A rotation clock triggers new draws, and a
 * wanted car is announced as news once it is drawn.
 */
#include "player/CRareCarOffers.h"

#include <cstring>
#include <ctime>

#include "data/GServiceDatabase.h"
#include "player/CPlayerData.h"
#include "player/CPlayerEventQueue.h"
#include "player/CPlayerNewsList.h"
#include "player/GServicePlayerData.h"
#include "qvSys/qvSysMutex.h"
#include "qvSys/qvSysTime.h"

uint32_t CRareCarOffers::rotationMs = kDefaultRareCarRotationMs;

namespace {

constexpr float kCommonRarity = 1.0f;
constexpr float kDrawSeedScale = 100.0f;
// Maps a 32-bit number into the range from 0 up to but not including 1; 0x80000000 becomes 0.5.
constexpr double kGeneratorScale = 1.0 / 4294967296.0;  // 2^-32
constexpr int32_t kWantedCarNewsType = 1;
constexpr int32_t kWantedCarNewsLayout = 1;

int32_t VehicleIdAt(int32_t row) {
    const GDatabaseCarSummary* summary = GetDatabaseService().GetRecordAt(row);
    return summary ? summary->vehicleId : 0;
}

}  // namespace

uint32_t RareCarClockMs() {
    const GPlayerDataHooks& hooks = GServicePlayerData::GetHooks();
    return hooks.milliseconds ? hooks.milliseconds() : static_cast<uint32_t>(qvSysGetTime() * 1000.0f);
}

// Without a hook each car has rarity 1.0, which the rest of the code treats as not rare.
float CRareCarOffers::Rarity(const uint8_t* car) {
    const GPlayerDataHooks& hooks = GServicePlayerData::GetHooks();
    return hooks.vehicleRarity ? hooks.vehicleRarity(car) : kCommonRarity;
}

// Unsigned overflow wraps, giving arithmetic modulo 2^32. Each call moves seed on, so an added or
// dropped call changes the results of all later ones in a draw.
uint32_t CRareCarOffers::NextRandom() {
    seed = seed * kPlayerRandomMultiplier + kPlayerRandomIncrement;
    return seed;
}

// The choices must be zero on entry: a car with a single colour draws nothing, yet choices[0] is
// still used to find its variants. Colour comes first because the number of variants depends on
// it.
void CRareCarOffers::RandomVariant(int32_t vehicle, int32_t (&choices)[kRareCarChoices]) {
    GServiceDatabase& database = GetDatabaseService();
    const int32_t colours = database.CountCarColors(vehicle);
    if (colours > 1) {
        choices[0] = static_cast<int32_t>(NextRandom() % static_cast<uint32_t>(colours));
    }
    const int32_t variants = database.CountVariants(database.GetCarColor(vehicle, choices[0]));
    if (variants > 1) {
        choices[1] = static_cast<int32_t>(NextRandom() % static_cast<uint32_t>(variants));
    }
    const int32_t rims = database.CountCarRims(vehicle);
    if (rims > 1) {
        choices[2] = static_cast<int32_t>(NextRandom() % static_cast<uint32_t>(rims));
    }
}

bool CRareCarOffers::DrawRareCar(int32_t vehicle, bool force) {
    const uint8_t* car = GetDatabaseService().FindVehicle(vehicle);
    if (!car) {
        return false;
    }
    const double x = static_cast<double>(NextRandom()) * kGeneratorScale;
    // A rarity of 0.25 against x = 0.5 withdraws the car, while x = 0.125 offers it. Forced draws
    // and the last drawn wanted car skip this test, but the random number has been used up either
    // way.
    if (static_cast<double>(Rarity(car)) <= x && !force && vehicle != lastDrawnCar) {
        RemoveOffer(vehicle);
        return true;
    }
    int32_t entry = FindOffer(vehicle);
    // A car already on offer reuses its entry, which prevents duplicates; otherwise the search
    // takes the free entry with the highest index.
    for (int32_t i = kRareCarOfferCount - 1; entry < 0 && i >= 0; --i) {
        entry = offers[i].present ? -1 : i;
    }
    if (entry < 0) {
        return true;  // every entry is offered
    }
    CRareCarOffer& offer = offers[entry];
    offer.vehicle = vehicle;
    offer.present = true;
    for (int32_t& choice : offer.choices) {
        choice = 0;
    }
    RandomVariant(vehicle, offer.choices);
    // A wanted car that gets an offer becomes lastDrawnCar, which keeps it through later draws.
    // Clearing wantedCar stops it from being announced again.
    if (vehicle == wantedCar) {
        lastDrawnCar = vehicle;
        wantedCar = 0;
        AnnounceWantedCar(vehicle);
    }
    return true;
}

void CRareCarOffers::AnnounceWantedCar(int32_t vehicle) {
    if (!news) {
        return;
    }
    GServicePlayerData& service = GetPlayerDataService();
    qvSysOptionalLock lock(service.GetMutex());
    CPlayerNews record;
    record.type = kWantedCarNewsType;
    record.layout = kWantedCarNewsLayout;
    record.date = PlayerEventTodayCode();
    const char* language = service.GetLanguage();
    record.language = NewsLanguageWord(language);
    record.params[0] = vehicle;
    char name[kDbCarNameSize];
    GetDatabaseService().GetCarName(vehicle, name);
    // Copies the whole name buffer, so the title must hold at least kDbCarNameSize bytes.
    memcpy(record.title, name, sizeof name);
    news->AddNews(record, language);
}

// Offers stay as they are in the shop and after OfferAllRareCars. With keepSeed the draw repeats
// from the stored drawSeed; otherwise the time gives a new one, 12.5 seconds becoming 1250.
void CRareCarOffers::DrawRareCars(bool keepSeed) {
    if (CurrentModeId() == kGameModeShop || forced) {
        return;
    }
    if (!keepSeed) {
        drawSeed = static_cast<uint32_t>(static_cast<int64_t>(kDrawSeedScale * qvSysGetTime()));
    }
    seed = drawSeed;
    GServiceDatabase& database = GetDatabaseService();
    // Row order decides which random numbers a car receives, so a repeated draw matches only with
    // the same rows and rarities.
    for (int32_t row = 0; const uint8_t* car = database.GetVehicle(row); ++row) {
        if (Rarity(car) < kCommonRarity) {
            DrawRareCar(VehicleIdAt(row), false);
        }
    }
}

void CRareCarOffers::OfferAllRareCars() {
    // The flag blocks later draws, which could withdraw these offers, and makes IsRareCar false
    // for each car until ResetRareCars.
    forced = true;
    GServiceDatabase& database = GetDatabaseService();
    for (int32_t row = 0; const uint8_t* car = database.GetVehicle(row); ++row) {
        if (Rarity(car) < kCommonRarity) {
            DrawRareCar(VehicleIdAt(row), true);
        }
    }
}

bool CRareCarOffers::IsRareCar(int32_t vehicle) const {
    const uint8_t* car = GetDatabaseService().FindVehicle(vehicle);
    return !forced && car && Rarity(car) < kCommonRarity;
}

void CRareCarOffers::CheckRareCarRotation() {
    const uint32_t now = RareCarClockMs();
    // The unsigned difference survives a clock wrap: a start of 4294967290 and a now of 10 give 16
    // ms. playTime adds the time carried over from a save.
    if (playTime + (now - rotationStart) > rotationMs) {
        playTime = 0;
        rotationStart = now;
        DrawRareCars(false);
    }
}

void CRareCarOffers::ResetRareCars() {
    for (CRareCarOffer& offer : offers) {
        offer.present = false;
    }
    wantedCar = 0;
    playTime = 0;
    lastDrawnCar = 0;
    forced = false;
    rotationStart = RareCarClockMs();
}

bool CRareCarOffers::SetWantedCar(int32_t vehicle) {
    wantedCar = vehicle;
    // The previously drawn wanted car loses its protection and must pass the rarity test again.
    lastDrawnCar = 0;
    return true;
}

bool CRareCarOffers::ClearWantedCar(int32_t vehicle) {
    static_cast<void>(vehicle);  // whatever car is wanted is forgotten
    wantedCar = 0;
    return true;
}

int32_t CRareCarOffers::FindOffer(int32_t vehicle) const {
    for (int32_t i = 0; i < kRareCarOfferCount; ++i) {
        // Removed offers keep their vehicle id, so present has to be checked as well.
        if (offers[i].present && offers[i].vehicle == vehicle) {
            return i;
        }
    }
    return -1;
}

bool CRareCarOffers::RemoveOffer(int32_t vehicle) {
    const int32_t i = FindOffer(vehicle);
    if (i < 0) {
        return false;
    }
    offers[i].present = false;
    return true;
}

// The choice indexes the array unchecked and must be below kRareCarChoices; a car without an offer
// gives 0.
int32_t CRareCarOffers::OfferChoice(int32_t vehicle, int32_t choice) const {
    const int32_t i = FindOffer(vehicle);
    return i < 0 ? 0 : offers[i].choices[choice];
}

bool CRareCarOffers::IsCarAvailable(int32_t vehicle) const {
    if (FindOffer(vehicle) >= 0) {
        return true;
    }
    const uint8_t* car = GetDatabaseService().FindVehicle(vehicle);
    return car && Rarity(car) == kCommonRarity;
}

// Works as a cursor: a hit at row 4 returns that car and sets position to 5. At the end position
// becomes -1, which would start over at row 0, so callers must stop there.
int32_t CRareCarOffers::NextRareCar(int32_t& position) {
    GServiceDatabase& database = GetDatabaseService();
    for (int32_t row = position < 0 ? 0 : position; const uint8_t* car = database.GetVehicle(row); ++row) {
        if (Rarity(car) != kCommonRarity) {
            position = row + 1;
            return VehicleIdAt(row);
        }
    }
    position = -1;
    return 0;
}

void CRareCarOffers::WriteRareCars(qvStore& store) const {
    store.push_uint(drawSeed);
    // Saves the time already spent in this rotation, so loading continues it instead of starting
    // afresh.
    store.push_uint(playTime + (RareCarClockMs() - rotationStart));
    store.push_uint(static_cast<uint32_t>(lastDrawnCar));
    store.push_uint(static_cast<uint32_t>(wantedCar));
}

bool CRareCarOffers::RestoreRareCars(qvStore& store) {
    const uint32_t savedSeed = store.pop_uint();
    const uint32_t savedTime = store.pop_uint();
    const int32_t savedLast = static_cast<int32_t>(store.pop_uint());
    const int32_t savedWanted = static_cast<int32_t>(store.pop_uint());
    // All four values are popped before any is stored, so a failed read leaves the current state
    // untouched.
    if (store.has_error()) {
        return false;
    }
    drawSeed = savedSeed;
    playTime = savedTime;
    lastDrawnCar = savedLast;
    wantedCar = savedWanted;
    // The draw reads drawSeed, lastDrawnCar and wantedCar, so they must be restored first.
    DrawRareCars(true);
    rotationStart = RareCarClockMs();
    return true;
}

/*
 * Runs the life of the player object: connecting its parts, resetting them, starting a new game,
 * the per-frame work and the save on exit. Init comes first, because it builds the achievements,
 * connects the statistics to the player record and raises the ready flag. A save is asked for
 * through saveRequest; a later Update checks the storage device and then hands the work to the
 * player-data service. ResetAll and NewGame change the parts under the service's mutex. The garage
 * and spot-result helpers at the end work straight on the parts.
 */
#include "player/CPlayerData.h"

#include <cmath>
#include <cstring>
#include <new>

#include "frame/GGameLibrary.h"
#include "player/CPlayerSaveImage.h"
#include "player/GServicePlayerData.h"
#include "player/PlayerCreationDefaults.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"
#include "qvSys/qvSysTime.h"

// These parts point at sibling members or at the player itself, so a new player has to connect
// them to its own address. The copy constructor repeats the same four assignments.
CPlayerData::CPlayerData() {
    spotResults.SetSettings(&settings);
    rareCarOffers.news = &newsList;
    discoveredSpots.owner = this;
    achievements.player = this;
}

// Written out because the object holds pointers into itself and a std::atomic, which cannot be
// copied. allRoadsRequested is not carried over, so a copy starts with no road request pending. A
// new data member has to be added here too, or copies will hold its default value.
CPlayerData::CPlayerData(const CPlayerData& other)
    : playerRecord(other.playerRecord),
      rareCarOffers(other.rareCarOffers),
      garage(other.garage),
      marketAdverts(other.marketAdverts),
      spotResults(other.spotResults),
      newsList(other.newsList),
      eventLists(other.eventLists),
      nextGarageSerial(other.nextGarageSerial),
      stateTable(other.stateTable),
      spareBlock(other.spareBlock),
      boughtClothes(other.boughtClothes),
      discoveredSpots(other.discoveredSpots),
      settings(other.settings),
      achievements(other.achievements),
      statistics(other.statistics),
      saveRequest(other.saveRequest),
      storageWarningPending(other.storageWarningPending),
      ready(other.ready),
      selectedGarageSlot(other.selectedGarageSlot),
      selectedId(other.selectedId),
      currentCarSlot(other.currentCarSlot),
      loadedSaveVersion(other.loadedSaveVersion),
      profileReady(other.profileReady),
      saveHeader(other.saveHeader),
      randomState(other.randomState) {
    memcpy(serverListA, other.serverListA, sizeof serverListA);
    memcpy(serverListB, other.serverListB, sizeof serverListB);
    memcpy(roadGroupUnlocked, other.roadGroupUnlocked, sizeof roadGroupUnlocked);
    // Whatever pointers the parts took over from the source, they have to end up on this object's
    // own members. Otherwise the copy would work on the source's data and dangle once the source
    // is gone.
    spotResults.SetSettings(&settings);
    rareCarOffers.news = &newsList;
    discoveredSpots.owner = this;
    achievements.player = this;
}

CPlayerData& CPlayerData::operator=(const CPlayerData& other) {
    if (this != &other) {
        // Rebuilding in place lets the copy constructor do the reconnecting, at an unchanged
        // address. The self-assignment test above is required: without it the source would be
        // destroyed before it is read.
        this->~CPlayerData();
        new (this) CPlayerData(other);
    }
    return *this;
}

// The statistics listen to the record before the reset, and ready goes up last, so IsIdle stays
// false until the parts hold their starting values.
void CPlayerData::Init() {
    achievements.Build();
    statistics.ListenToPlayerRecord(playerRecord);
    ResetAll();
    ready = true;
}

void CPlayerData::Term() {
    GServicePlayerData& service = GetPlayerDataService();
    if (profileReady && service.IsSavingEnabled() && !service.IsQuitting()) {
        service.ShowWaitingMessage(kTermSaveTextId, kTermSaveSeconds);
        // The save below covers both the pending request and the automatic save, so both are
        // cleared instead of leading to a second write.
        saveRequest = 0;
        service.Save();
        service.autoSaveState = 0;
    }
    achievements.Release();
    statistics.StopListening(playerRecord);
}

// Takes no lock itself: ResetAll holds the service mutex around it, while Reset calls it directly.
void CPlayerData::ResetParts() {
    playerRecord.Reset();
    rareCarOffers.Reset();
    garage.Reset(true);
    marketAdverts.Reset();
    spotResults.ResetAll();
    newsList.Reset();
    eventLists.Reset();
    nextGarageSerial = 1;
    stateTable.Reset();
    spareBlock = CPlayerSpareBlock();
    boughtClothes.Reset();
    discoveredSpots.Reset();
    settings.Reset();
    achievements.Reset();
    statistics.Reset(false);
    // The level comes from the achievements, so it is copied after both parts have been reset; any
    // earlier it could be the old level.
    statistics.level = achievements.GetLevel();
}

bool CPlayerData::Reset() {
    ResetParts();
    return true;
}

void CPlayerData::ResetAll() {
    GServicePlayerData& service = GetPlayerDataService();
    {
        // The inner braces release the mutex before the tutorial callback below runs, so the
        // callback is not called with it held.
        qvSysOptionalLock lock(service.GetMutex());
        service.saveCycle.saveCounter = 0;
        service.saveCycle.saveSequence = 0;
        ResetParts();
    }
    if (GetTutorialSection().reset) {
        GetTutorialSection().reset();
    }
}

void CPlayerData::Update(float dt, float t) {
    static_cast<void>(t);
    UpdateMoneyCounter(playerRecord, dt);
    rareCarOffers.CheckRareCarRotation();
    statistics.AddPlayTime(dt);
    statistics.UpdateRecords();
    achievements.UpdateScreens();
    // exchange reads and clears the flag in one step, so a request raised by another thread is
    // either handled now or left for the next Update, not lost in between.
    if (allRoadsRequested.exchange(false)) {
        qvSysOptionalLock lock(GetPlayerDataService().GetMutex());
        discoveredSpots.SetAll();
    }
    const GPlayerDataHooks& hooks = GServicePlayerData::GetHooks();
    // While the devices are busy the frame ends here with the warning and the save request
    // untouched, so a later Update looks at both again.
    if (hooks.devicesBusy && hooks.devicesBusy()) {
        return;
    }
    if (storageWarningPending) {
        // Without a hasStorageDevice hook a device is assumed to exist and no popup appears. The
        // flag is cleared either way, so one loss of storage gives at most one warning.
        if (!(hooks.hasStorageDevice ? hooks.hasStorageDevice() : true) && hooks.showPopup) {
            hooks.showPopup(kStorageWarningTextId);
        }
        storageWarningPending = false;
    }
    if (saveRequest == 0) {
        return;
    }
    const int32_t state = hooks.deviceState ? hooks.deviceState() : kDeviceStatePresent;
    if (state == kDeviceStateNone || state == kDeviceStateRemoved) {
        // The storage went away: saving stops until a profile is chosen again.
        profileReady = false;
        if (hooks.deviceSetMode) {
            hooks.deviceSetMode(1);
        }
        if (hooks.deviceSelect) {
            hooks.deviceSelect(kDeviceStateRemoved);
        }
        if (hooks.deviceSetMode) {
            hooks.deviceSetMode(0);
        }
        // The test for this flag has already run in this frame, so the warning comes with a later
        // Update.
        storageWarningPending = true;
    } else if (saveRequest == kSaveRequestNextUpdate) {
        GetPlayerDataService().Save();
    }
    // The request is used up whether it led to a save or met a missing device. A value other than
    // kSaveRequestNextUpdate is dropped without saving.
    saveRequest = 0;
}

// A linear congruential step; the unsigned arithmetic wraps modulo 2^32. From state 1 it gives
// 2147001325 + 715136305 = 2862137630.
uint32_t CPlayerData::NextRandom() {
    randomState = randomState * kPlayerRandomMultiplier + kPlayerRandomIncrement;
    return randomState;
}

void CPlayerData::NewGame(bool full) {
    ResetAll();
    achievements.enabled = true;
    // ResetAll takes and releases this same mutex itself, so it runs before the lock is taken
    // here.
    qvSysOptionalLock lock(GetPlayerDataService().GetMutex());
    const GPlayerDataHooks& hooks = GServicePlayerData::GetHooks();
    randomState = hooks.milliseconds ? hooks.milliseconds() : static_cast<uint32_t>(qvSysGetTime() * 1000.0f);
    // The id lies between 1000000 and 1999999. A random value of 2862137630 leaves the remainder
    // 137630 and gives 1137630.
    const int32_t id = kNewPlayerIdBase + static_cast<int32_t>(NextRandom() % kNewPlayerIdBase);
    if (!full) {
        nextGarageSerial = 1;
        const int32_t created[kPlayerCreatedWords] = {};
        playerRecord.Create(id, kNewGameMoney, 0, 0, GetPlayerDataService().options.nickname, created);
        garage.RecountUsed();
        return;
    }
    NewGameSetup(id);
}

// Runs under NewGame's lock and on parts ResetAll has just cleared. With allHousesWithDefaultCars
// set, the money and coupons come from the defaults and each house bought here is filled from the
// default car list; otherwise houses are given without cars.
void CPlayerData::NewGameSetup(int32_t id) {
    const GPlayerDataHooks& hooks = GServicePlayerData::GetHooks();
    const PlayerCreationDefaults& defaults = GetPlayerCreationDefaults();
    const bool configured = defaults.allHousesWithDefaultCars;
    const int32_t created[kPlayerCreatedWords] = {};
    playerRecord.Create(id, configured ? defaults.defaultMoney : kNewGameMoney,
                        configured ? defaults.defaultCoupons : 0, 0, GetPlayerDataService().options.nickname,
                        created);

    GServiceDatabase& database = GetDatabaseService();
    bool placedAny = false;
    for (int32_t h = 0; h < database.GetHouseCount(); ++h) {
        const uint8_t* house = database.GetHouse(h);
        const char* name = database.GetHouseName(house);
        const uint64_t key = database.GetHouseKey(house);
        const bool wanted = defaults.allHouses || (name && strcmp(name, defaults.defaultHouse) == 0);
        const bool listed = hooks.isUnlockListed ? hooks.isUnlockListed(key) : true;
        // BuyHouse stands last in the condition, so a house that is not wanted or not listed is
        // skipped before it can take places in the garage.
        if (!wanted || !listed || !garage.BuyHouse(key)) {
            continue;
        }
        achievements.Update(kAchvEventsAll);
        if (!configured) {
            continue;
        }
        int32_t place = -1;
        // place carries over from car to car, so each search starts after the place just filled.
        // In a house holding places 4 to 6, five default cars fill 4, 5 and 6; the fourth search
        // returns -1 and the rest are left out.
        for (int32_t c = 0; c < kDefaultGarageSize && defaults.defaultGarage[c] != kDefaultGarageEnd; ++c) {
            place = garage.NextFreePlace(place, key);
            if (place < 0) {
                break;
            }
            const int32_t vehicle = defaults.defaultGarage[c];
            const int32_t colours = database.CountCarColors(vehicle);
            // The remainder picks a colour from 0 to colours - 1: with 7 colours, 2862137630 gives
            // colour 2. Testing the count first avoids a division by zero, and -1 means no colour.
            const int32_t colour = colours > 0 ? static_cast<int32_t>(NextRandom() % static_cast<uint32_t>(colours)) : -1;
            garage.places[place].slot.SetCar(vehicle, TakeGarageSerial(), colour, -1, -1);
            placedAny = true;
        }
    }
    // If no house took a default car, the first one goes to place 0, so a configured game does not
    // start without a car.
    if (!placedAny && configured && defaults.defaultGarage[0] != kDefaultGarageEnd) {
        garage.places[0].slot.SetCar(defaults.defaultGarage[0], TakeGarageSerial(), -1, -1, -1);
    }
    // SetCar works on a single slot and does not touch the garage's count of used places, so it is
    // recounted here.
    garage.RecountUsed();
    garage.Notify(0);
}

void CPlayerData::SelectCurrentCar(uint16_t index) {
    SetCurrentCar(index);
    GServicePlayerData& service = GetPlayerDataService();
    if (service.IsSavingEnabled()) {
        service.autoSaveState = kAutoSaveArmed;
    }
}

void CPlayerData::SetCurrentCar(uint16_t index) { playerRecord.SetCurrentCar(index); }

// a and b count used places, not array positions. If places 2, 5 and 9 are used, a = 0 and b = 2
// exchange the cars of 2 and 9.
bool CPlayerData::SwapGarageCars(int32_t a, int32_t b, uint64_t house) {
    CPlayerGarage::Place* first = nullptr;
    CPlayerGarage::Place* second = nullptr;
    int32_t n = 0;
    for (int32_t i = 0; i < kGarageOwnedPlaces; ++i) {
        CPlayerGarage::Place& place = garage.places[i];
        if (!place.slot.IsUsed() || (house != kGarageNoHouse && place.GetHouse() != house)) {
            continue;
        }
        first = n == a ? &place : first;
        second = n == b ? &place : second;
        ++n;
    }
    if (!first || !second) {
        return false;
    }
    // The cars move while the house keys and sale ids stay with their places. kept holds the first
    // car while its slot is overwritten. With a equal to b the car ends up where it was and the
    // result is still true.
    CPlayerCarSlot kept;
    kept.CopyFrom(first->slot);
    first->slot.CopyFrom(second->slot);
    second->slot.CopyFrom(kept);
    garage.Notify(4);
    return true;
}

const CServerRecord* CPlayerData::GetServerRecordA(uint16_t i) const {
    return i < kServerListEntries && serverListA[i].valid ? &serverListA[i] : nullptr;
}

const CServerRecord* CPlayerData::GetServerRecordB(uint16_t i) const {
    return i < kServerListEntries && serverListB[i].valid ? &serverListB[i] : nullptr;
}

namespace {
void SetServerRecord(CServerRecord* list, uint16_t i, const uint8_t* record) {
    if (i >= kServerListEntries) {
        return;
    }
    if (record) {
        memcpy(list[i].bytes, record, kServerRecordSize);
        list[i].valid = true;
    } else {
        // The old bytes stay in the entry; the getters hide them by returning null while valid is
        // false.
        list[i].valid = false;
    }
}
}  // namespace

void CPlayerData::SetServerRecordA(uint16_t i, const uint8_t* record) { SetServerRecord(serverListA, i, record); }
void CPlayerData::SetServerRecordB(uint16_t i, const uint8_t* record) { SetServerRecord(serverListB, i, record); }

// FindOrCreate adds the spot on first use. A null result means nothing was stored, and that is
// what false reports to the caller.
bool CPlayerData::SetSpotInt(uint64_t spotId, int32_t value) {
    CSpotResult* r = spotResults.FindOrCreate(spotId);
    if (r) {
        r->area.SetInt(&r->words[3], value);
    }
    return r != nullptr;
}

bool CPlayerData::SetSpotFloat(uint64_t spotId, float value) {
    CSpotResult* r = spotResults.FindOrCreate(spotId);
    if (r) {
        r->area.SetFloat(&r->words[3], value);
    }
    return r != nullptr;
}

// A stored value that is not a number was never set: the new value is taken.
bool CPlayerData::KeepLargerSpotFloat(uint64_t spotId, float value) {
    CSpotResult* r = spotResults.FindOrCreate(spotId);
    if (r) {
        const float stored = r->GetValueFloat();
        // The test for not-a-number is needed because comparisons with such a value are false,
        // which would keep it forever. With 3.5 stored, 4.2 replaces it and 2.0 does not.
        r->area.SetFloat(&r->words[3], std::isnan(stored) || value > stored ? value : stored);
    }
    return r != nullptr;
}

bool CPlayerData::KeepSmallerSpotFloat(uint64_t spotId, float value) {
    CSpotResult* r = spotResults.FindOrCreate(spotId);
    if (r) {
        const float stored = r->GetValueFloat();
        r->area.SetFloat(&r->words[3], std::isnan(stored) || value < stored ? value : stored);
    }
    return r != nullptr;
}

bool CPlayerData::KeepSmallerSpotInt(uint64_t spotId, uint32_t value) {
    CSpotResult* r = spotResults.FindOrCreate(spotId);
    if (r) {
        const uint32_t stored = static_cast<uint32_t>(r->GetValueInt());
        // The comparison is unsigned: a stored -1 reads as 4294967295, so any other value counts
        // as smaller and replaces it.
        r->area.SetInt(&r->words[3], static_cast<int32_t>(value < stored ? value : stored));
    }
    return r != nullptr;
}

bool CPlayerData::StoreSpotList(uint64_t spotId, const int32_t* values, int32_t count) {
    return spotResults.StoreList(spotId, values, count);
}

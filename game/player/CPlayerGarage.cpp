/*
 * Manages the player's garage: an array of places, each with a car slot, the key of the house it
 * belongs to and a sale id. Owning a house means that places carry its key, so buying and selling
 * houses comes down to writing and clearing keys. One special place holds a trial or mission car,
 * and the index of the player's own car is remembered until that car is returned. Lookups filter
 * the places by house, where kGarageNoHouse accepts any house. usedCount is a cached total that
 * RecountUsed must refresh after slots are filled or emptied.
 */
#include "player/CPlayerGarage.h"

#include <cstdio>
#include <cstring>

#include "frame/GGameLibrary.h"
#include "player/CPlayerRecord.h"
#include "player/PlayerStore.h"
#include "qvSys/qvSysLog.h"

namespace {
// Vehicle 0 means no vehicle, so it has no record to look up.
const GDatabaseCarSummary* ColourRecordOf(int32_t vehicle) {
    return vehicle != 0 ? GetDatabaseService().FindRecord(vehicle) : nullptr;
}
}  // namespace

// ---- car slot ----

void CPlayerCarSlot::ResetFields() {
    // A serial of -1 and a pack id with all bits set mark a slot without a car and without a pack.
    vehicleId.Clear();
    serial = -1;
    state = kCarSlotFree;
    colourRecord = nullptr;
    value.SetFloat(0, 0.0f);
    total = 0.0;
    link0 = -1;
    link5 = -1;
    link6 = -1;
    packId = ~uint64_t{0};
    extra = 0;
    counter = 0;
    mileage = 0.0f;
}

void CPlayerCarSlot::Reset() {
    ResetFields();
    Notify(0);
}

// A used slot is refused and left unchanged, so a caller that wants to replace a car has to reset
// the slot first. The garage's usedCount is not updated here.
bool CPlayerCarSlot::SetCar(int32_t vehicle, int32_t newSerial, int32_t newLink0, int32_t newLink5,
                            int32_t newLink6) {
    if (IsUsed()) {
        return false;
    }
    vehicleId.SetInt(0, vehicle);
    serial = newSerial;
    state = kCarSlotOwned;
    // The record pointer is derived from the vehicle id, so each method that changes the vehicle
    // looks it up again.
    colourRecord = ColourRecordOf(vehicle);
    value.SetFloat(0, 0.0f);
    link0 = newLink0;
    link5 = newLink5;
    link6 = newLink6;
    extra = 0;
    counter = 0;
    packId = ~uint64_t{0};
    Notify(0);
    return true;
}

// Unlike SetCar this overwrites a used slot, and it leaves the serial, counter, pack and mileage
// as they were.
void CPlayerCarSlot::SetCarBasic(int32_t vehicle) {
    vehicleId.SetInt(0, vehicle);
    state = kCarSlotOwned;
    colourRecord = ColourRecordOf(vehicle);
    value.SetFloat(0, 0.0f);
    link0 = -1;
    link5 = -1;
    link6 = -1;
    extra = 0;
    Notify(0);
}

// Exchanges the vehicle under the same serial; state, links, pack and mileage stay with the slot.
void CPlayerCarSlot::ChangeCar(int32_t vehicle) {
    vehicleId.SetInt(0, vehicle);
    colourRecord = ColourRecordOf(vehicle);
    Notify(0);
}

void CPlayerCarSlot::SetLinks(int32_t newExtra, const uint8_t* link1, const uint8_t* link2, const uint8_t* link3,
                              const uint8_t* link4) {
    extra = newExtra;
    const uint8_t* given[kGarageLinkGroups] = {link1, link2, link3, link4};
    for (int32_t i = 0; i < kGarageLinkGroups; ++i) {
        if (given[i]) {
            memcpy(links[i], given[i], sizeof links[i]);
        } else {
            // A group that is not given gets a default by position: the first two are filled with
            // 0, the last two with 0xFF.
            memset(links[i], i >= 2 ? 0xFF : 0, sizeof links[i]);
        }
    }
    Notify(0);
}

void CPlayerCarSlot::SetLink0(int32_t newValue) {
    if (link0 != newValue) {
        link0 = newValue;
        // extra goes back to 0 with a new link0, as it does in SetCar. Setting the same value
        // again changes nothing and tells no listener.
        extra = 0;
        Notify(0);
    }
}

void CPlayerCarSlot::SetLink5(int32_t newValue) {
    if (link5 != newValue) {
        link5 = newValue;
        Notify(0);
    }
}

void CPlayerCarSlot::SetLink6(int32_t newValue) {
    if (link6 != newValue) {
        link6 = newValue;
        Notify(0);
    }
}

void CPlayerCarSlot::SetState(uint8_t newValue) {
    if (state != newValue) {
        state = newValue;
        Notify(0);
    }
}

// Copies the car field by field. A field added to the slot has to be added here too, or a car
// would lose it when the player swaps two places.
void CPlayerCarSlot::CopyFrom(const CPlayerCarSlot& other) {
    if (&other == this) {
        return;
    }
    vehicleId = other.vehicleId;
    serial = other.serial;
    state = other.state;
    colourRecord = other.colourRecord;
    value = other.value;
    extra = other.extra;
    link0 = other.link0;
    memcpy(links, other.links, sizeof links);
    link5 = other.link5;
    link6 = other.link6;
    counter = other.counter;
    mileage = other.mileage;
    total = other.total;
    packId = other.packId;
    Notify(0);
}

const uint8_t* CPlayerCarSlot::GetPackRecord() const { return GetDatabaseService().FindAfterMarketPack(packId); }

int32_t CPlayerCarSlot::GetPackVariant(int32_t* outKind) const {
    const GServiceDatabase& database = GetDatabaseService();
    return database.GetCarPackVariant(database.FindVehicle(GetVehicle()), packId, outKind);
}

void CPlayerCarSlot::SetPackFromRecord(const uint8_t* pack) {
    // A null record takes the pack off by storing the "no pack" id. No listener is told.
    packId = pack ? GetDatabaseService().GetAfterMarketPackId(pack) : ~uint64_t{0};
}

// ---- garage ----

void CPlayerGarage::Reset(bool full) {
    // Without full, the places keep their cars and houses although the count is now 0, so it is
    // right again only after RecountUsed.
    usedCount = 0;
    if (full) {
        for (Place& place : places) {
            ResetPlace(place);
        }
    }
    // ResetPlace has just given this place "no house" like the others, so its own key must be put
    // back afterwards.
    places[kGarageSpecialPlace].houseKey.Set64(kGarageSpecialHouse);
    savedCurrentIndex = 0;
}

void CPlayerGarage::ResetPlace(Place& place) {
    place.slot.Reset();
    place.houseKey.Set64(kGarageNoHouse);
    place.saleId = 0;
}

// CountCars returns this cached number when no house is given, and ReturnFromSpecialCar uses it to
// end its search early.
void CPlayerGarage::RecountUsed() {
    int16_t used = 0;
    for (int32_t i = 0; i < kGarageOwnedPlaces; ++i) {
        used = static_cast<int16_t>(used + (places[i].slot.IsUsed() ? 1 : 0));
    }
    usedCount = used;
}

bool CPlayerGarage::HouseMatches(const Place& place, uint64_t house) const {
    return house == kGarageNoHouse || place.GetHouse() == house;
}

// A miss gives 0, the same as a hit in place 0. Callers that need to tell them apart compare the
// serial again, as IndexInHouse does, or use GetPlaceBySerial, which returns null.
int32_t CPlayerGarage::FindPlaceBySerial(int32_t serial) const {
    for (int32_t i = 0; i < kGarageSlotCount; ++i) {
        if (places[i].slot.serial == serial) {
            return i;
        }
    }
    return 0;
}

CPlayerGarage::Place* CPlayerGarage::GetPlaceBySerial(int32_t serial) {
    for (Place& place : places) {
        if (place.slot.serial == serial) {
            return &place;
        }
    }
    return nullptr;
}

// A reset place has sale id 0, so searching for 0 finds the first place without a sale.
CPlayerGarage::Place* CPlayerGarage::FindPlaceBySaleId(int32_t saleId) {
    for (Place& place : places) {
        if (place.saleId == saleId) {
            return &place;
        }
    }
    return nullptr;
}

// A known house limits the index to its capacity, any other key to the whole garage. In a house of
// four places, 3 stays 3, while 4 and -1 become 0.
int32_t CPlayerGarage::ValidIndex(int32_t n, uint64_t house) const {
    int32_t limit = kGarageSlotCount;
    if (house != kGarageNoHouse && GetDatabaseService().FindHouse(house)) {
        limit = HouseCapacity(house);
    }
    return n >= 0 && n < limit ? n : 0;
}

CPlayerGarage::Place* CPlayerGarage::GetNthPlace(int32_t n, uint64_t house, bool includeFree) {
    int32_t wanted = ValidIndex(n, house);
    for (Place& place : places) {
        if ((includeFree || place.slot.IsUsed()) && HouseMatches(place, house)) {
            // The countdown moves only on places that pass the filter, so wanted counts matches,
            // not array positions. If too few match, place 0 is returned, which may belong to
            // another house.
            if (wanted-- == 0) {
                return &place;
            }
        }
    }
    return &places[0];
}

CPlayerGarage::Place* CPlayerGarage::GetPlace(int32_t index, uint64_t house) { return &places[ValidIndex(index, house)]; }

int32_t CPlayerGarage::CountCars(uint64_t house) const {
    if (house == kGarageNoHouse) {
        return usedCount;
    }
    int32_t count = 0;
    for (int32_t i = 0; i < kGarageOwnedPlaces; ++i) {
        count += places[i].slot.IsUsed() && places[i].GetHouse() == house ? 1 : 0;
    }
    return count;
}

int32_t CPlayerGarage::CountHousePlaces() const {
    int32_t count = 0;
    for (int32_t i = 0; i < kGarageOwnedPlaces; ++i) {
        count += places[i].GetHouse() != kGarageNoHouse ? 1 : 0;
    }
    return count;
}

int32_t CPlayerGarage::HouseCapacity(uint64_t house) {
    const GServiceDatabase& database = GetDatabaseService();
    return database.GetHouseCapacity(database.FindHouse(house));
}

// There is no separate list of owned houses: a house is owned as long as one place carries its
// key.
bool CPlayerGarage::OwnsHouse(uint64_t house) const {
    for (int32_t i = 0; i < kGarageOwnedPlaces; ++i) {
        if (places[i].GetHouse() == house) {
            return true;
        }
    }
    return false;
}

int32_t CPlayerGarage::CountOwnedHouses() const {
    const GServiceDatabase& database = GetDatabaseService();
    int32_t count = 0;
    for (int32_t i = 0; i < database.GetHouseCount(); ++i) {
        count += OwnsHouse(database.GetHouseKey(database.GetHouse(i))) ? 1 : 0;
    }
    return count;
}

const uint8_t* CPlayerGarage::GetNthOwnedHouse(int32_t n) const {
    const GServiceDatabase& database = GetDatabaseService();
    for (int32_t i = 0; i < database.GetHouseCount(); ++i) {
        const uint8_t* house = database.GetHouse(i);
        // n is lowered only for owned houses, because the && skips it for the rest. The order is
        // that of the database, not the order of purchase.
        if (OwnsHouse(database.GetHouseKey(house)) && n-- == 0) {
            return house;
        }
    }
    return nullptr;
}

// Pass -1 to start at place 0, then the last result to go on from there. Places without a house
// are not offered even though they are empty, since a car needs a house to stand in.
int32_t CPlayerGarage::NextFreePlace(int32_t after, uint64_t house) const {
    for (int32_t i = after + 1 < 0 ? 0 : after + 1; i < kGarageOwnedPlaces; ++i) {
        const uint64_t key = places[i].GetHouse();
        if (!places[i].slot.IsUsed() && key != kGarageNoHouse && key != kGarageSpecialHouse &&
            (house == kGarageNoHouse || key == house)) {
            return i;
        }
    }
    return -1;
}

int32_t CPlayerGarage::IndexInHouse(int32_t serial) const {
    const int32_t at = FindPlaceBySerial(serial);
    // FindPlaceBySerial also returns 0 for an unknown serial, so the serial is checked again
    // before its house is used.
    if (places[at].slot.serial != serial) {
        return 0;
    }
    const uint64_t house = places[at].GetHouse();
    int32_t position = 0;
    // Counts the used places of the same house that come before the car. With cars in places 3, 4
    // and 7 of one house, the car in 7 has position 2.
    for (int32_t i = 0; i < at; ++i) {
        position += places[i].slot.IsUsed() && places[i].GetHouse() == house ? 1 : 0;
    }
    return position;
}

namespace {
// IsCarAllowed uses a restriction value as an index into these two lists, so their order is part
// of the rules: inserting a class in the middle would shift the meaning of later values.
constexpr uint64_t kCarClasses[] = {73900264, 74900264, 75900264, 76900264, 77900264, 78900264, 79900264};
constexpr uint64_t kBikeClasses[] = {76800264, 77800264};

// A null vehicle is not a bike, so a car the database does not know is counted among the cars by
// the methods below.
bool IsBike(const uint8_t* vehicle) { return vehicle && GetDatabaseService().IsCarOfClass(vehicle); }
}  // namespace

// One loop serves two uses. With n from 0 it returns the place index of the n-th match, or -1.
// With a negative n the comparison cannot succeed and the number of matches is returned. With
// matches in places 2, 5 and 8, n = 1 gives 5, n = 3 gives -1 and n = -1 gives 3.
template <class Test>
int32_t CPlayerGarage::Walk(int32_t n, uint64_t house, bool includeFree, Test test) const {
    int32_t seen = 0;
    for (int32_t i = 0; i < kGarageOwnedPlaces; ++i) {
        const Place& place = places[i];
        if ((includeFree || place.slot.IsUsed()) && HouseMatches(place, house) && test(place)) {
            if (seen++ == n) {
                return i;
            }
        }
    }
    return n < 0 ? seen : -1;
}

CPlayerGarage::Place* CPlayerGarage::GetNthCar(int32_t n, uint64_t house) {
    // A negative n must not reach Walk, which would answer with a count that would then be used as
    // a place index. Without a match, place 0 is returned.
    const int32_t at = n < 0 ? -1 : Walk(n, house, false, [](const Place& p) {
        return !IsBike(GetDatabaseService().FindVehicle(p.slot.GetVehicle()));
    });
    return &places[at < 0 ? 0 : at];
}

int32_t CPlayerGarage::CountCarsOfKind(uint64_t house) const {
    return Walk(-1, house, false, [](const Place& p) { return !IsBike(GetDatabaseService().FindVehicle(p.slot.GetVehicle())); });
}

CPlayerGarage::Place* CPlayerGarage::GetNthBike(int32_t n, uint64_t house) {
    // The same guard against a negative n as in GetNthCar.
    const int32_t at = n < 0 ? -1 : Walk(n, house, false, [](const Place& p) {
        return IsBike(GetDatabaseService().FindVehicle(p.slot.GetVehicle()));
    });
    return &places[at < 0 ? 0 : at];
}

int32_t CPlayerGarage::CountBikes(uint64_t house) const {
    return Walk(-1, house, false, [](const Place& p) { return IsBike(GetDatabaseService().FindVehicle(p.slot.GetVehicle())); });
}

namespace {
// The value depends on the links as well as the vehicle, so two cars of one model can differ here.
// A car marked unusable is left out whatever its value.
bool HoldsValuedCar(const CPlayerGarage::Place& p) {
    const CPlayerCarSlot& slot = p.slot;
    return slot.IsUsed() && slot.state != kCarSlotOwnedUnusable &&
           GetDatabaseService().GetCarValue(slot.GetVehicle(), slot.link0, slot.link5, slot.link6) > 0.0f;
}
}  // namespace

int32_t CPlayerGarage::CountCarsWithValue(uint64_t house) const { return Walk(-1, house, false, HoldsValuedCar); }

CPlayerGarage::Place* CPlayerGarage::GetNthCarWithValue(int32_t n, uint64_t house, bool includeFree) {
    const int32_t at = n < 0 ? -1 : Walk(n, house, includeFree, [includeFree](const Place& p) {
        // With includeFree, empty places are numbered along with the valued cars, so these
        // positions can run past the number CountCarsWithValue returns.
        return HoldsValuedCar(p) || (includeFree && !p.slot.IsUsed());
    });
    return &places[at < 0 ? 0 : at];
}

void CPlayerGarage::CarNames(uint64_t house, char* out, size_t size) const {
    if (!out || size == 0) {
        return;
    }
    out[0] = '\0';
    const GServiceDatabase& database = GetDatabaseService();
    for (int32_t i = 0; i < kGarageOwnedPlaces; ++i) {
        const Place& place = places[i];
        if (!place.slot.IsUsed() || !HouseMatches(place, house)) {
            continue;
        }
        char name[kDbCarNameSize] = {};
        database.GetCarName(place.slot.GetVehicle(), name);
        const size_t used = strlen(out);
        // Each name is added at the end of the text so far, with a line break before it unless the
        // text is still empty. snprintf gets the room left, so a long list is cut off but stays
        // terminated.
        snprintf(out + used, size - used, used == 0 ? "%s" : "\n%s", name);
    }
}

bool CPlayerGarage::IsCarAllowed(const Place& place, int32_t kind, int32_t restriction,
                                 const uint64_t (&values)[2]) const {
    const GServiceDatabase& database = GetDatabaseService();
    const uint8_t* vehicle = database.FindVehicle(place.slot.GetVehicle());
    if (!vehicle) {
        return false;
    }
    const bool bike = IsBike(vehicle);
    // Kind 1 admits cars only and kind 2 bikes only; other values admit both.
    if ((kind == 1 && bike) || (kind == 2 && !bike)) {
        return false;
    }
    const uint64_t* classes = bike ? kBikeClasses : kCarClasses;
    const uint64_t classCount = bike ? sizeof kBikeClasses / sizeof kBikeClasses[0] : sizeof kCarClasses / sizeof kCarClasses[0];
    switch (restriction) {
    case 1:
        return database.GetVehicleBrandKey(vehicle) == values[0];
    case 2: {
        int32_t packKind = 0;
        // The casts extend the sign first, so a variant of -1 equals a restriction value with all
        // 64 bits set.
        return static_cast<uint64_t>(static_cast<int64_t>(database.GetCarPackVariant(vehicle, place.slot.packId, &packKind))) == values[0];
    }
    case 3:
        // The index is checked against the list for the vehicle's own kind, so a value that is
        // valid for cars can lie past the end of the shorter bike list.
        return values[0] < classCount && database.IsVehicleOfClass(vehicle, classes[values[0]]);
    case 4:
        // The range includes both ends: 2 to 4 tries the classes at 2, 3 and 4. A range reaching
        // past the list stops at its end, so 0 to 4 tries just 0 and 1 for a bike.
        for (uint64_t c = values[0]; c <= values[1] && c < classCount; ++c) {
            if (database.IsVehicleOfClass(vehicle, classes[c])) {
                return true;
            }
        }
        return false;
    default:
        return true;
    }
}

// The capacity from the database decides how many places the house gets. They are the first ones
// without a house and need not be next to each other.
bool CPlayerGarage::BuyHouse(uint64_t house) {
    const int32_t capacity = HouseCapacity(house);
    QV_GUARD_RET(g_gameLibrary, capacity > 0, false, "CPlayerGarage::BuyHouse: house %llx has no places",
                 static_cast<unsigned long long>(house));
    if (OwnsHouse(house)) {
        return true;  // its places and their cars stay as they are
    }
    // Free places are counted before the first key is written, so a house gets its full capacity
    // or nothing. "Free" here means without a house, not without a car.
    int32_t free = 0;
    for (int32_t i = 0; i < kGarageOwnedPlaces; ++i) {
        free += places[i].GetHouse() == kGarageNoHouse ? 1 : 0;
    }
    QV_GUARD_RET(g_gameLibrary, free >= capacity, false,
                 "CPlayerGarage::BuyHouse: %d places wanted, %d free of kGarageOwnedPlaces = %d", capacity, free,
                 kGarageOwnedPlaces);
    int32_t given = 0;
    for (int32_t i = 0; i < kGarageOwnedPlaces && given < capacity; ++i) {
        if (places[i].GetHouse() == kGarageNoHouse) {
            places[i].houseKey.Set64(house);
            ++given;
        }
    }
    return true;
}

void CPlayerGarage::SellHouse(uint64_t house) {
    for (int32_t i = 0; i < kGarageOwnedPlaces; ++i) {
        if (places[i].GetHouse() == house) {
            // Resetting the place removes its car along with the house key, and the place can then
            // be given to another house.
            ResetPlace(places[i]);
        }
    }
    RecountUsed();
}

void CPlayerGarage::PutSpecialCar(CPlayerRecord& record, uint8_t specialState, int32_t vehicle, int32_t newSerial,
                                  int32_t newLink0, int32_t newLink5) {
    Place& special = places[kGarageSpecialPlace];
    if (special.slot.IsUsed()) {
        // SetCar refuses a used slot, so an earlier special car is returned first. That also puts
        // the player back on an earlier car, whose index can then be saved below.
        ReturnFromSpecialCar(record);
    }
    special.slot.SetCar(vehicle, newSerial, newLink0, newLink5, 0);
    // SetCar marks the car as owned; the trial or mission state has to be set after it.
    special.slot.SetState(specialState);
    // If the player is already on the special place, the saved index is kept. Overwriting it would
    // make the later return lead back to the special place.
    if (record.currentCarIndex != kGarageSpecialPlace) {
        savedCurrentIndex = record.currentCarIndex;
    }
    record.SetCurrentCar(kGarageSpecialPlace);
}

void CPlayerGarage::PutTrialCar(CPlayerRecord& record, int32_t vehicle, int32_t newSerial, int32_t newLink0,
                                int32_t newLink5) {
    PutSpecialCar(record, kCarSlotTrial, vehicle, newSerial, newLink0, newLink5);
}

void CPlayerGarage::PutMissionCar(CPlayerRecord& record, int32_t vehicle, int32_t reference, int32_t newSerial,
                                  int32_t newLink0, int32_t newLink5) {
    static_cast<void>(reference);  // the HUD's mission reference: published once the HUD keeps one
    PutSpecialCar(record, kCarSlotMission, vehicle, newSerial, newLink0, newLink5);
    Notify(0);
}

void CPlayerGarage::ReturnFromSpecialCar(CPlayerRecord& record) {
    Place& special = places[kGarageSpecialPlace];
    special.slot.Reset();
    special.houseKey.Set64(kGarageSpecialHouse);
    special.saleId = 0;
    // An index outside the garage falls back to place 0 before it is used to reach into the array.
    const int32_t restored = savedCurrentIndex >= 0 && savedCurrentIndex < kGarageSlotCount ? savedCurrentIndex : 0;
    record.SetCurrentCar(static_cast<uint16_t>(restored));
    const CPlayerCarSlot& current = places[record.currentCarIndex].slot;
    // The remembered car may have gone or become unusable in the meantime. The search below then
    // takes the first usable car: with place 3 unusable and place 5 usable, the player ends up on
    // 5. If there is none, the index is 0.
    if (!current.IsUsed() || current.state == kCarSlotOwnedUnusable) {
        uint16_t index = 0;
        int32_t seen = 0;
        // Stops once usedCount cars have been seen instead of walking the empty rest, so the count
        // has to be up to date.
        for (int32_t i = 0; i < kGarageOwnedPlaces && seen < usedCount; ++i) {
            if (!places[i].slot.IsUsed()) {
                continue;
            }
            ++seen;
            if (places[i].slot.state != kCarSlotOwnedUnusable) {
                index = static_cast<uint16_t>(FindPlaceBySerial(places[i].slot.serial));
                break;
            }
        }
        record.SetCurrentCar(index);
    }
    Notify(0);
}

namespace {
bool IsCurrentIn(const CPlayerGarage& garage, const CPlayerRecord& record, uint64_t house) {
    const uint16_t current = record.currentCarIndex;
    return current < kGarageOwnedPlaces && garage.places[current].slot.IsUsed() &&
           (house == kGarageNoHouse || garage.places[current].GetHouse() == house);
}
}  // namespace

int32_t CPlayerGarage::ScreenListCount(const CPlayerRecord& record) const {
    const uint64_t house = record.GetHouse();
    // The list starts with the current car, even if it stands elsewhere. A house with three cars
    // gives 3 entries when the current car is one of them, and 4 when it is not.
    return CountCars(house) + (IsCurrentIn(*this, record, house) ? 0 : 1);
}

const CPlayerGarage::Place* CPlayerGarage::ScreenListEntry(const CPlayerRecord& record, int32_t n) const {
    const uint16_t current = record.currentCarIndex < kGarageSlotCount ? record.currentCarIndex : 0;
    if (n == 0) {
        return &places[current];
    }
    if (n < 0 || n >= ScreenListCount(record)) {
        return nullptr;
    }
    const uint64_t house = record.GetHouse();
    int32_t seen = 0;
    for (int32_t i = 0; i < kGarageOwnedPlaces; ++i) {
        // The current car is skipped because it is already entry 0. seen rises only for places
        // that pass the other tests, so the first such place is entry 1.
        if (i != current && places[i].slot.IsUsed() && HouseMatches(places[i], house) && ++seen == n) {
            return &places[i];
        }
    }
    return nullptr;
}

int32_t CPlayerGarage::ScreenListPosition(const CPlayerRecord& record, int32_t serial) const {
    const int32_t count = ScreenListCount(record);
    for (int32_t n = 0; n < count; ++n) {
        // Goes through ScreenListEntry so that the position agrees with the list a screen shows.
        const Place* place = ScreenListEntry(record, n);
        if (place && place->slot.IsUsed() && place->slot.serial == serial) {
            return n;
        }
    }
    return -1;
}

bool CPlayerGarage::ValidateGarage() {
    const GServiceDatabase& database = GetDatabaseService();
    for (int32_t i = 0; i < kGarageOwnedPlaces; ++i) {
        Place& place = places[i];
        if (!place.slot.IsUsed()) {
            continue;
        }
        if (place.slot.serial == -1) {
            // A car without a serial could not be found again by the serial lookups, so its place
            // is cleared and the check goes on.
            ResetPlace(place);
            continue;
        }
        const uint8_t* vehicle = database.FindVehicle(place.slot.GetVehicle());
        if (!vehicle || !database.VehicleBankExists(vehicle)) {
            QV_LOG_WARN(g_gameLibrary, "CPlayerGarage::ValidateGarage: place %d holds vehicle %d, unknown or without its bank",
                           i, place.slot.GetVehicle());
            // Earlier places may already have been cleared, so the count is refreshed on this way
            // out too.
            RecountUsed();
            return false;
        }
    }
    RecountUsed();
    return true;
}

// Gives 0 for a garage without cars. One more than the result is a serial that no used owned place
// holds.
int32_t CPlayerGarage::LargestSerial() const {
    int32_t largest = 0;
    for (int32_t i = 0; i < kGarageOwnedPlaces; ++i) {
        if (places[i].slot.IsUsed() && places[i].slot.serial > largest) {
            largest = places[i].slot.serial;
        }
    }
    return largest;
}

// CPlayerCarSlot::Read pops the fields in exactly this order. colourRecord is a pointer and is not
// written; Read looks it up again.
void CPlayerCarSlot::Write(qvStore& store) const {
    store.push_uint(static_cast<uint32_t>(serial));
    PlayerStorePushCellWords(store, vehicleId);
    store.push_byte(state);
    PlayerStorePush64(store, packId);
    PlayerStorePushCellWords(store, value);
    store.push_int(extra);
    // The links are saved as single bytes: -1 becomes 0xFF and is turned back on reading, so real
    // link values must stay within 0 to 254.
    store.push_byte(static_cast<uint8_t>(link0));
    store.push_byte(static_cast<uint8_t>(link5));
    store.push_byte(static_cast<uint8_t>(link6));
    for (const auto& group : links) {
        for (uint8_t byte : group) {
            store.push_byte(byte);
        }
    }
    store.push_int(counter);
    store.push_float(mileage);
    PlayerStorePushDouble(store, total);
}

void CPlayerGarage::Write(qvStore& store) const {
    // Writes a fixed number of places, empty ones included, so no count is stored and Read has to
    // loop over the same number.
    for (int32_t i = 0; i < kGarageOwnedPlaces; ++i) {
        const Place& place = places[i];
        place.slot.Write(store);
        PlayerStorePushCellWords(store, place.houseKey);
        store.push_uint(static_cast<uint32_t>(place.saleId));
    }
}

namespace {
// A saved byte link: 0xFF stands for "none" (-1).
int32_t LinkOfByte(uint8_t byte) { return byte == 0xFF ? -1 : byte; }
}  // namespace

void CPlayerCarSlot::Read(qvStore& store) {
    serial = static_cast<int32_t>(store.pop_uint());
    PlayerStorePopCellWords(store, vehicleId);
    state = store.pop_byte();
    packId = PlayerStorePop64(store);
    PlayerStorePopCellWords(store, value);
    extra = store.pop_int();
    link0 = LinkOfByte(store.pop_byte());
    link5 = LinkOfByte(store.pop_byte());
    link6 = LinkOfByte(store.pop_byte());
    for (auto& group : links) {
        for (uint8_t& byte : group) {
            byte = store.pop_byte();
        }
    }
    counter = store.pop_int();
    mileage = store.pop_float();
    total = PlayerStorePopDouble(store);
    // Needs the state and the vehicle id, so it comes after both have been read.
    colourRecord = IsUsed() ? ColourRecordOf(GetVehicle()) : nullptr;
}

bool CPlayerGarage::Read(qvStore& store) {
    // Stops at the first store error. The places read so far keep their new contents, so after a
    // false result the garage may mix old and loaded cars.
    for (int32_t i = 0; i < kGarageOwnedPlaces && !store.has_error(); ++i) {
        Place& place = places[i];
        place.slot.Read(store);
        PlayerStorePopCellWords(store, place.houseKey);
        place.saleId = static_cast<int32_t>(store.pop_uint());
    }
    // The count is not part of the save, so it is worked out again from the loaded slots before
    // the listeners are told.
    RecountUsed();
    Notify(0);
    return !store.has_error();
}

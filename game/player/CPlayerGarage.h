#pragma once
// The player's garage: 641 places, each a car slot with the key of the house that provides it.
// Buying a house gives it as many free places as its database record says; place 640 is kept for a
// vehicle driven without owning it (a trial or a mission car). Vehicle ids, values and house keys
// are enciphered cells.

#include <cstddef>
#include <cstdint>

#include "data/GServiceDatabase.h"
#include "frame/CNotifier.h"
#include "player/CCipherArea.h"
#include "qvStore/qvStore.h"

constexpr int32_t kGarageSlotCount = 641;      // places of one player, index 0 to 640
constexpr int32_t kGarageOwnedPlaces = 640;    // places that houses provide and saves keep
constexpr uint16_t kGarageSpecialPlace = 640;  // the trial or mission car's place
constexpr uint64_t kGarageNoHouse = 0;
constexpr uint64_t kGarageSpecialHouse = ~uint64_t{0};
constexpr int32_t kGarageLinkGroups = 4;

enum CarSlotState : uint8_t {
    kCarSlotOwned = 0,
    kCarSlotOwnedUnusable = 1,  // on sale: owned but not to be the current car
    kCarSlotFree = 2,
    kCarSlotMission = 5,
    kCarSlotTrial = 6,
};
constexpr uint8_t kGarageSlotStateFree = kCarSlotFree;

class CPlayerCarSlot : public CNotifier {
public:
    CPlayerCarSlot() { ResetFields(); }
    CPlayerCarSlot(const CPlayerCarSlot& other) = default;
    CPlayerCarSlot& operator=(const CPlayerCarSlot& other) = default;

    bool IsUsed() const { return state != kCarSlotFree; }
    bool HasValue() override { return IsUsed(); }

    void Reset();
    // Refused (false) when the slot is used.
    bool SetCar(int32_t vehicle, int32_t newSerial, int32_t newLink0, int32_t newLink5, int32_t newLink6);
    void SetCarBasic(int32_t vehicle);
    void ChangeCar(int32_t vehicle);
    // A missing link 3 or 4 (null) becomes all 0xFF.
    void SetLinks(int32_t newExtra, const uint8_t* link1, const uint8_t* link2, const uint8_t* link3,
                  const uint8_t* link4);
    void SetLink0(int32_t value);  // also clears extra
    void SetLink5(int32_t value);
    void SetLink6(int32_t value);
    void SetState(uint8_t value);
    // Every field but the listeners.
    void CopyFrom(const CPlayerCarSlot& other);
    // The car's after-market pack: its database record, the vehicle's variant for it, and setting it
    // from a record (none: no pack); setting tells no listener.
    const uint8_t* GetPackRecord() const;
    int32_t GetPackVariant(int32_t* outKind) const;
    void SetPackFromRecord(const uint8_t* pack);

    int32_t GetVehicle() const { return vehicleId.GetInt(0); }
    // The slot's fields as a garage place and a market advert carry them.
    void Write(qvStore& store) const;
    void Read(qvStore& store);
    float GetValue() const { return value.GetFloat(0); }

    CCipherCell vehicleId;
    int32_t serial = -1;
    uint8_t state = kCarSlotFree;
    const GDatabaseCarSummary* colourRecord = nullptr;  // looked up again after a load; never saved
    CCipherCell value;
    int32_t extra = 0;
    int32_t link0 = -1;
    uint8_t links[kGarageLinkGroups][4] = {};
    int32_t link5 = -1;
    int32_t link6 = -1;
    int32_t counter = 0;
    float mileage = 0.0f;
    double total = 0.0;  // the seconds the car has been driven
    uint64_t packId = ~uint64_t{0};

private:
    void ResetFields();
};

class CPlayerRecord;

class CPlayerGarage : public CNotifier {
public:
    struct Place {
        Place() { houseKey.Set64(kGarageNoHouse); }
        CPlayerCarSlot slot;
        CCipherCell houseKey;
        int32_t saleId = 0;
        uint64_t GetHouse() const { return houseKey.Get64(); }
    };

    CPlayerGarage() { Reset(true); }
    bool HasValue() override { return true; }

    void Reset(bool full);
    void ResetPlace(Place& place);
    void RecountUsed();

    int32_t FindPlaceBySerial(int32_t serial) const;  // 0 when none
    Place* GetPlaceBySerial(int32_t serial);
    Place* FindPlaceBySaleId(int32_t saleId);
    Place* GetNthPlace(int32_t n, uint64_t house, bool includeFree);
    Place* GetPlace(int32_t index, uint64_t house);
    int32_t CountCars(uint64_t house) const;
    int32_t CountHousePlaces() const;
    static int32_t HouseCapacity(uint64_t house);
    bool OwnsHouse(uint64_t house) const;
    int32_t CountOwnedHouses() const;
    const uint8_t* GetNthOwnedHouse(int32_t n) const;
    int32_t NextFreePlace(int32_t after, uint64_t house) const;
    int32_t IndexInHouse(int32_t serial) const;
    // Cars and two-wheelers among the first 640 places of the house (any house for 0); a vehicle
    // missing from the database counts as a car. Not found: place 0.
    Place* GetNthCar(int32_t n, uint64_t house);
    int32_t CountCarsOfKind(uint64_t house) const;
    Place* GetNthBike(int32_t n, uint64_t house);
    int32_t CountBikes(uint64_t house) const;
    // Used places of the house not on sale whose vehicle has a value.
    int32_t CountCarsWithValue(uint64_t house) const;
    Place* GetNthCarWithValue(int32_t n, uint64_t house, bool includeFree);
    // The display names of the house's cars, one a line.
    void CarNames(uint64_t house, char* out, size_t size) const;
    // Whether a challenge's vehicle kind (1 no two-wheelers, 2 only two-wheelers) and restriction (1
    // brand key, 2 pack variant, 3 class n, 4 classes n..m) allow the place's vehicle.
    bool IsCarAllowed(const Place& place, int32_t kind, int32_t restriction, const uint64_t (&values)[2]) const;

    // True when the house owns all its places; an owned house changes nothing and answers true. Without
    // enough free places nothing is assigned and the answer is false.
    bool BuyHouse(uint64_t house);
    void SellHouse(uint64_t house);

    // The current car moves to place 640 (its index saved) until ReturnFromSpecialCar.
    void PutTrialCar(CPlayerRecord& record, int32_t vehicle, int32_t newSerial, int32_t newLink0, int32_t newLink5);
    void PutMissionCar(CPlayerRecord& record, int32_t vehicle, int32_t reference, int32_t newSerial,
                       int32_t newLink0, int32_t newLink5);
    void ReturnFromSpecialCar(CPlayerRecord& record);

    // The garage screen's list for the house the player is in: the current car first, then the
    // house's cars in place order without it.
    int32_t ScreenListCount(const CPlayerRecord& record) const;
    const Place* ScreenListEntry(const CPlayerRecord& record, int32_t n) const;
    int32_t ScreenListPosition(const CPlayerRecord& record, int32_t serial) const;  // -1 when absent

    // After a load: unserialised places are emptied; false at the first place whose vehicle is not in
    // the database or has no bank.
    bool ValidateGarage();

    void Write(qvStore& store) const;
    bool Read(qvStore& store);
    int32_t LargestSerial() const;

    int16_t usedCount = 0;
    Place places[kGarageSlotCount];
    int32_t savedCurrentIndex = 0;

private:
    bool HouseMatches(const Place& place, uint64_t house) const;
    // The n-th (or, with n < 0, the count of) used places of the house that pass the test.
    template <class Test>
    int32_t Walk(int32_t n, uint64_t house, bool includeFree, Test test) const;
    int32_t ValidIndex(int32_t n, uint64_t house) const;
    void PutSpecialCar(CPlayerRecord& record, uint8_t specialState, int32_t vehicle, int32_t newSerial,
                       int32_t newLink0, int32_t newLink5);
};

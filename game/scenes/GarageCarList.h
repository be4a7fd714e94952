#pragma once
// The list of the player's cars on the GARAGE mode's menu ("/ss_menu/array_list"): one line per car the
// garage holds, with its name and the house that keeps it, sortable by car name (mode 0), by house
// name (1) or by garage order (any other mode), either way round. The cars of the house being viewed
// show "gold"; a car moving between houses shows as a moving line. The player data tells it of every
// change; a list made for one house stays silent until the first change.

#include <cstdint>
#include <string>

#include "flash/FlashList.h"
#include "frame/CNotifier.h"
#include "player/CPlayerGarage.h"

constexpr int32_t kGarageListSlots = kGarageOwnedPlaces;  // the special last place is not listed
constexpr uint8_t kGarageSlotMoving = 1;
constexpr uint64_t kGarageListColumnTitles[4] = {57475810, 63115810, 56805810, 56925810};

class GarageCarList : public FlashList, public CListener {
public:
    // A list of every used place whose lines mark the cars kept in `house`; silent until a change.
    GarageCarList(const CPlayerGarage* garage, uint64_t house);
    // A list of every used place, none marked.
    explicit GarageCarList(const CPlayerGarage* garage);

    int32_t GetCount() override;
    void FillLine(int32_t item, int32_t line) override;
    void OnNotify(int32_t argument) override;
    // The layout, then the four column titles from the database.
    void Init();
    void Sort();
    int32_t GetSlotAt(int32_t item) const;  // -1 past the cars

    int32_t sortMode = 2;
    bool singleHouse = false;
    bool hasHouse = false;
    uint64_t house = 0;
    int32_t order[kGarageListSlots];

protected:
    // The texts the sort and the lines compare: the car's name and its house's name.
    virtual std::string CarName(int32_t slot) const;
    virtual std::string HouseName(int32_t slot) const;

private:
    void FillOrder();
    bool Before(int32_t a, int32_t b) const;

    const CPlayerGarage* garage;
};

#pragma once
// The player's garage: the garage room (a `Scene` over the garage's interior bank) and its car display,
// which shows the cars kept in the house page by page on the room's places. Selecting a car on
// another page fades out, rebuilds the display for that page and fades in on the car's place.

#include <cstdint>
#include <vector>

#include "data/GSBankFile.h"
#include "scenes/RoomCarDisplay.h"
#include "scenes/Scene.h"

class CPlayerCarSlot;
class CPlayerGarage;
class MngFade;

constexpr char kSceneGarageDefaultBank[] = "%sInterior/GPH_L3A.bnk";
constexpr float kSceneGarageFadeSeconds = 0.5f;

class SceneGarage {
public:
    // Loads the garage's bank: `bankName` (a full path, as the interior modes build it for the current
    // spot), else the default garage under the data folder; once open, the room loads (not at once).
    // False when the bank cannot be read.
    bool Load(bool preview, const char* bankName);
    void Unload();
    void Update(float dt);

    // The cars shown: the garage's cars, in display order (the caller keeps them).
    void SetCars(const std::vector<const CPlayerCarSlot*>& list) { cars = list; }
    int32_t GetCarCount() const { return static_cast<int32_t>(cars.size()); }
    void SetPageSize(int32_t size) { pageSize = size > 0 ? size : 1; }
    int32_t GetPageSize() const { return pageSize; }

    void ShowPage(int32_t page);
    void SelectCar(int32_t car);
    void SelectCarReversed(int32_t car) { SelectCar(car); }
    void ChangePage(int32_t car);  // the end of the page change's fade out
    void OnInstalled();

    int32_t PageOf(int32_t car) const { return car / pageSize; }
    int32_t PlaceOf(int32_t car) const { return car - pageSize * PageOf(car); }
    bool IsOnCurrentPage(int32_t car) const { return PageOf(car) == currentPage; }

    // The cars of a house in the garage's place order.
    static std::vector<const CPlayerCarSlot*> CarsOfHouse(const CPlayerGarage& garage, uint64_t house);

    Scene scene;
    RoomCarDisplay display;
    GSBankFile bankFile;
    int32_t currentCar = 0;
    int32_t currentPage = 0;
    bool preview = false;
    bool installed = false;
    MngFade* fade = nullptr;  // the mode's fade; none: pages change at once

private:
    static void OnFadedOut(void* garage, int32_t car);

    std::vector<const CPlayerCarSlot*> cars;
    int32_t pageSize = 3;
};

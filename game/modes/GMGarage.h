#pragma once
// Game mode 10: "GARAGE", the garage of the house in which the player stands: the house's cars stand
// in the garage room page by page; the player looks from car to car, marks the car to drive and
// leaves: out of the garage (mode 3), into the living room (LIVING) or onto the road (FREE RIDE).
// The HOME movie, when it is loaded, carries the garage page and its commands.

#include <cstdint>
#include <memory>

#include "modes/GMInterior.h"
#include "qvFlash/qvFlash.h"
#include "scenes/GarageCarList.h"
#include "scenes/SceneGarage.h"

constexpr int32_t kGarageModeId = 10;
constexpr uint32_t kGarageModeFlags = 0x27;
constexpr uint32_t kGarageModeFlagLiving = 0x20;  // cleared when leaving for the living room
constexpr int32_t kGarageSettleFrames = 10;
constexpr int32_t kGarageLeaveOut = 1;
constexpr int32_t kGarageLeaveLiving = 2;
constexpr int32_t kGarageLeaveFreeRide = 3;
constexpr int32_t kGarageNextModeOut = 3;  // a mode id without a class: the runner plays FREE RIDE
constexpr int32_t kGarageNextModeLiving = 11;
constexpr int32_t kGarageNextModeFreeRide = 1;
constexpr char kGarageHomeMovie[] = "HOME";

class GMGarage : public GMInterior {
public:
    GMGarage();

    void Init() override;
    void Enter() override;
    void Update(float dt, float t) override;
    void Exit() override;
    bool OnScreenCommand(uint32_t code) override;

    // The shown car moves to a position of this house's garage (0-based): its interior is released,
    // the settle countdown restarts and the camera goes to it. Nothing for the shown position.
    void ShowPosition(int32_t position);
    // Marks the car at a position as the one the player leaves with.
    void MarkChosen(int32_t position);
    void LeaveWith(int32_t choice);
    // "red" for a place in state 1 (even the marked one), "gold" for the marked place, else "normal".
    const char* StatusLabel(int32_t place) const;
    // The garage place shown at a position of this house; -1 when none.
    int32_t PlaceAt(int32_t position) const;
    // The label of the shown car into "/:CarStatus" and the car name clip.
    void WriteStatus();
    // "case": the car on the list's current line, when it is kept in this house.
    void ChooseListedCar();

    SceneGarage garage;
    std::unique_ptr<GarageCarList> list;  // "/ss_menu/array_list", the screen's widget "case"
    qvFlashHandle home = nullptr;
    int32_t currentPosition = 0;
    int32_t chosenCar = 0;    // the garage place index of the marked car
    int32_t sortAnchor = -1;
    int32_t leavingChoice = 0;
    int32_t settleCountdown = 0;
    uint32_t modeFlags = kGarageModeFlags;
    bool selectedOnInstall = false;
    uint64_t house = 0;

private:
    int32_t ReadNumCar() const;  // "/:num_car", -1 when it cannot be read
    void WriteCounters();
};

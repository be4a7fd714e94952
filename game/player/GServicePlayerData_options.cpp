// The profile options: language and units, the options movie's switches, the driving options the
// player's vehicle takes, gamma, resets, and the profile's creation.

#include <cstring>
#include <strings.h>

#include "data/GServiceDatabase.h"
#include "frame/GApplication.h"
#include "frame/GSConfigSettings.h"
#include "frame/GameModeNames.h"
#include "player/GSDevice.h"
#include "player/GServicePlayerData.h"
#include "player/PlayerCreationDefaults.h"
#include "qvPhysVehicle/qvPhysVehicle.h"

namespace {

// Keeps the profile options and passes their effects on to the options movie, the input device,
// the player's vehicle and the screen. The language decides the units, and both are filled from
// the system language when the options hold none. ResetOptions is the base of NewProfile, which
// also clears the player, while StartNewGame leaves the options as they are. CreateProfile then
// names the player and may put a default car into the garage.
const char* SystemLanguage() {
    const GPlayerDataHooks& hooks = GServicePlayerData::GetHooks();
    const char* code = hooks.systemLanguage ? hooks.systemLanguage() : nullptr;
    return code && code[0] != '\0' ? code : "us";
}

int32_t RunningMode() {
    const GPlayerDataHooks& hooks = GServicePlayerData::GetHooks();
    // The hook wins over the application object; -1 means that neither can tell the mode.
    if (hooks.currentMode) {
        return hooks.currentMode();
    }
    const GApplication* app = GetApplication();
    return app ? app->currentModeId : -1;
}

void SetOptionsVariable(const char* name, int32_t value) {
    const GPlayerDataHooks& hooks = GServicePlayerData::GetHooks();
    if (hooks.setOptionsVariable) {
        hooks.setOptionsVariable(name, value);
    }
}

void CopyLanguage(char (&field)[kOptionLanguageSize], const char* code) {
    memset(field, 0, sizeof field);
    if (code) {
        memcpy(field, code, strnlen(code, kLanguageCodeLetters));  // the two letters, the rest zero
    }
}

}  // namespace

const char* GServicePlayerData::GetLanguage() {
    // The first call on an empty language fills it in and sets the units too, so this getter can
    // change the options. MakeSaveImage relies on that.
    if (options.language[0] == '\0') {
        CopyLanguage(options.language, SystemLanguage());
        ApplyLanguageUnits();
    }
    return options.language;
}

void GServicePlayerData::SetLanguage(const char* code, bool userChange) {
    // Has to be read before CopyLanguage overwrites the field.
    const bool wasEmpty = options.language[0] == '\0';
    CopyLanguage(options.language, code);
    if (userChange) {
        languageChanged = true;
    }
    // During the login a change from one language to another leaves the units alone; a first
    // language sets them in any mode.
    if (wasEmpty || RunningMode() != GAME_MODE_LOGIN) {
        ApplyLanguageUnits();
    }
}

void GServicePlayerData::ApplyLanguageUnits() {
    SetUnits(strcasecmp(options.language, "us") == 0 ? kUnitsImperial : kUnitsMetric);
}

void GServicePlayerData::SetUnits(int32_t value) {
    const bool changed = options.units != value;
    options.units = value;
    // The movie is told at each call, even when the value stays the same, while the unitsChanged
    // hook runs on a real change.
    SetOptionsVariable("/:state_Metric", value == kUnitsImperial ? 0 : 1);
    if (changed && GetHooks().unitsChanged) {
        GetHooks().unitsChanged();
    }
}

void GServicePlayerData::SetHelpSystem(bool on) {
    options.helpSystem = on ? 1 : 0;
    SetOptionsVariable("/:IsHelpSystem", on ? 1 : 0);
}

void GServicePlayerData::SetControlScheme(int32_t value) {
    options.padConfig = value;
    SetOptionsVariable("/:IsAlternateButton", value == kPadConfigAlternate ? 1 : 0);
}

GPlayerDrivingOptions GServicePlayerData::GetDrivingOptions(bool wheelInput) const {
    GPlayerDrivingOptions driving;
    driving.gearbox = options.gearbox;
    // wheelInput picks the sensitivity alone; linearity and digital steering follow options.wheel.
    // With wheel 0, padSensitivity 0.4 and wheelInput false, the result is sensitivity 0.4,
    // linearity 0 and digital steering on.
    driving.steeringSensitivity = wheelInput ? options.barSensitivity : options.padSensitivity;
    driving.quiverSensitivity = options.quiverSensitivity;
    driving.linearity = options.wheel ? options.linearity : 0.0f;
    driving.digitalSteering = options.wheel == 0;
    driving.hPatternShifter = options.hShifter != 0;
    driving.useClutchPedal = options.autoClutch == 0;
    driving.noDrivingAids = false;
    return driving;
}

void GServicePlayerData::ApplyInputOptions() { GetDeviceService().invertForce = options.ffbInvert != 0; }

void GServicePlayerData::ApplyDrivingOptions(qvPhysVehicle* vehicle) {
    // Done before the vehicle test, so the force direction reaches the device even when there is
    // no vehicle.
    ApplyInputOptions();
    if (!vehicle) {
        return;
    }
    const GPlayerDrivingOptions driving = GetDrivingOptions(options.wheel != 0);
    vehicle->steeringSensitivity = driving.steeringSensitivity;
    vehicle->steeringLinearity = driving.linearity;
    vehicle->digitalSteering = driving.digitalSteering ? 1 : 0;
    vehicle->hPatternShifter = driving.hPatternShifter ? 1 : 0;
    vehicle->useClutchPedal = driving.useClutchPedal ? 1 : 0;
    vehicle->noDrivingAids = driving.noDrivingAids ? 1 : 0;
}

void GServicePlayerData::ResetOptions(bool reapply, bool full) {
    qvSysMutexLock held(lock);
    if (full) {
        const CPlayerInput keyMap = options.keyMap;
        options = GPlayerOptions();
        // The fresh record would replace the key map as well. The player's own map is put back
        // first, so ResetToDefaults works on that one.
        options.keyMap = keyMap;
        options.keyMap.ResetToDefaults();
        // Comes after the record is replaced, so the device receives the default values.
        ApplyInputOptions();
        GetDeviceService().ApplyKeyMap();
    }
    timeStamp = kServiceTimeStampReset;
    timeStampFlag = 1;
    // reapply has an effect only together with full: ResetOptions(true, false) changes nothing but
    // the time stamp.
    if (reapply && full) {
        const GPlayerDataHooks& hooks = GetHooks();
        // Steps count from 1, so step 1 gives 0 and, with 10 steps, step 6 would give 5 / 10 =
        // 0.5. The cast keeps the division from being cut to a whole number.
        options.padSensitivity = (kDefaultPadSensitivityStep - 1) / static_cast<float>(kPadSensitivitySteps);
        options.barSensitivity = 0.5f;
        options.mouseSensitivity = 0.5f;
        options.seatHeight = hooks.seatHeight ? hooks.seatHeight() : 0.0f;
        options.seatPosition = hooks.seatPosition ? hooks.seatPosition() : 0.0f;
        CopyLanguage(options.language, SystemLanguage());
        ApplyLanguageUnits();
    }
}

void GServicePlayerData::NewProfile() {
    ResetOptions(true, true);
    player.ResetAll();
    ApplyGamma();
}

void GServicePlayerData::StartNewGame(bool full) {
    {
        // The lock covers the time stamp alone and is released before the player starts its new
        // game.
        qvSysMutexLock held(lock);
        timeStamp = kServiceTimeStampReset;
        timeStampFlag = 1;
    }
    player.NewGame(full);
    ApplyGamma();
}

int32_t GServicePlayerData::GammaLevel() const {
    const float gamma = options.gamma < 0.0f ? 0.0f : options.gamma > 1.0f ? 1.0f : options.gamma;
    // The fraction is cut off. A gamma of -0.2 gives level 0 and one of 1.5 gives kGammaLevels
    // itself, so there are kGammaLevels + 1 possible results.
    return static_cast<int32_t>(gamma * kGammaLevels);
}

void GServicePlayerData::ApplyGamma() {
    if (GetHooks().setGamma) {
        GetHooks().setGamma(GammaLevel());
    }
}

void GServicePlayerData::CreateProfile() {
    CPlayerRecord& record = player.playerRecord;
    record.SetName(options.nickname);
    const GSConfigSettings* settings = GetHooks().configSettings ? GetHooks().configSettings() : nullptr;
    if (!settings || !settings->defaultCarGiven) {
        return;
    }
    const int32_t vehicle = GetDatabaseService().FindVehicleByNames(settings->defaultCar[0], settings->defaultCar[1],
                                                                    settings->defaultCar[2], nullptr);
    if (vehicle <= 0) {
        return;
    }
    CPlayerGarage& garage = player.garage;
    // The default car goes into the current slot. A garage that has cars makes its first used
    // place current; an empty one uses place 0.
    if (garage.usedCount > 0) {
        for (int32_t i = 0; i < kGarageOwnedPlaces; ++i) {
            if (garage.places[i].slot.IsUsed()) {
                SelectGarageSlotOfCar(&garage.places[i].slot);
                break;
            }
        }
    } else {
        player.SetCurrentCar(0);
    }
    // The index is read after the choice above, so that it names the place just selected.
    CPlayerCarSlot& current = garage.places[record.currentCarIndex].slot;
    current.SetCarBasic(vehicle);
    current.state = kCarSlotOwned;
}

CPlayerCarSlot* GServicePlayerData::GetCurrentCarSlot() {
    if (!playerObject) {
        return nullptr;
    }
    const uint16_t index = playerObject->playerRecord.currentCarIndex;
    // Unlike GetCurrentCarSlotIfUsed, this also returns a slot that holds no car, and it logs
    // nothing for an index out of range.
    return index < kGarageSlotCount ? &playerObject->garage.places[index].slot : nullptr;
}

void GServicePlayerData::SelectGarageSlotOfCar(const CPlayerCarSlot* slot) {
    // A car in the state kCarSlotOwnedUnusable cannot become the current one; the request is
    // dropped without a message.
    if (!playerObject || !slot || slot->state == kCarSlotOwnedUnusable) {
        return;
    }
    playerObject->SelectCurrentCar(static_cast<uint16_t>(playerObject->garage.FindPlaceBySerial(slot->serial)));
}

bool GServicePlayerData::IsDrivingMissionCar() {
    return playerObject && playerObject->garage.places[kGarageSpecialPlace].slot.state == kCarSlotMission;
}

void GServicePlayerData::ApplyAvatar() {
    if (GetHooks().applyAvatar) {
        // The hook is called even without a player object and then receives null.
        GetHooks().applyAvatar(playerObject ? playerObject->GetBoughtClothes() : nullptr);
    }
}

/*
 * Runs the garage as a game mode: it fills a room scene with the cars of one house, mirrors the
 * shown car into a Flash movie, and turns the movie's commands into car changes, a marked car or
 * an exit. Two numberings run through it: a position counts this house's cars from 0, while a
 * place indexes the player's whole garage; PlaceAt and MarkChosen translate between them. Init has
 * to load the scene and build the list before Enter binds the list to the movie. A car change
 * restarts a countdown, and Update makes the hi-res request when it runs out.
 */
#include "modes/GMGarage.h"

#include <cstdio>

#include "flash/GServiceFlash.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "player/CPlayerData.h"
#include "player/CPlayerGarage.h"
#include "player/CPlayerRecord.h"
#include "player/GServicePlayerData.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"

namespace {

// Packs four characters into one number, the first in the highest byte, so Code("case") is
// 0x63617365. GMInterior::OnScreenCommandText packs in the same order, which the comparisons in
// OnScreenCommand rely on.
constexpr uint32_t Code(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(text[3]));
}

// Leaving: the next mode by the application's own rule (nothing while mode changes are locked).
void LeaveFor(GMGarage& mode, int32_t next) {
    if (GApplication* app = GetApplication()) {
        app->SetNextGameMode(next);
    }
    // The quit is requested even when there is no application to take the next mode.
    mode.RequestQuit();
}

}  // namespace

GMGarage::GMGarage() = default;

void GMGarage::Init() {
    GMInterior::Init();
    CPlayerData* player = GetPlayerDataService().GetPlayer();
    // Read before the scene and the list are set up, because both are built from this house.
    house = player->GetPlayerRecord()->GetHouse();
    garage.SetCars(SceneGarage::CarsOfHouse(*player->GetGarage(), house));
    garage.fade = &fade;
    char bankName[kSCBankNameSize] = {};
    const bool named = FindInteriorBankName(bankName, sizeof bankName, kGarageModeId);
    // Without a current spot there is no bank name, and the scene gets null instead of an empty
    // string.
    garage.Load(false, named ? bankName : nullptr);
    garage.display.SetAllSlotsFlag(true);
    list = std::make_unique<GarageCarList>(player->GetGarage(), house);
    screen.RegisterWidget(Code("case"), list.get());
}

void GMGarage::Enter() {
    GMInterior::Enter();
    home = GetFlashService().GetPlayerByName(kGarageHomeMovie);
    currentPosition = 0;
    MarkChosen(0);
    if (!home) {
        return;
    }
    GServiceFlash& flash = GetFlashService();
    {
        // Held across WriteCounters too, which takes no lock of its own.
        qvSysMutexLock lock(flash.flashLock);
        qvFlashSetVariableString(home, "ss_menu/param:car_name", "Marovane");
        WriteCounters();
    }
    if (list && list->Attach("/ss_menu/array_list", home)) {
        GetPlayerDataService().GetPlayer()->GetGarage()->AddListener(list.get());
    }
    // Has to follow GMInterior::Enter, which resets startFrame to 0; the intro and loop cut-scenes
    // then play from -50. Without the HOME movie the early return above leaves it at 0.
    startFrame = -50;
}

// The caller holds flashLock. The movie counts cars from 1: with 5 cars and currentPosition 2 it
// receives "5" and "3".
void GMGarage::WriteCounters() {
    if (!home) {
        return;
    }
    char text[16];
    snprintf(text, sizeof text, "%d", garage.GetCarCount());
    qvFlashSetVariableString(home, "/:nb_cars", text);
    snprintf(text, sizeof text, "%d", currentPosition + 1);
    qvFlashSetVariableString(home, "/:num_car", text);
}

void GMGarage::Update(float dt, float t) {
    GMInterior::Update(dt, t);
    garage.Update(dt);
    // The first selection waits until the scene reports itself installed, and the flag keeps it
    // from being repeated on later updates.
    if (garage.installed && !selectedOnInstall) {
        selectedOnInstall = true;
        garage.display.RequestHiRes(currentPosition);
        garage.SelectCar(currentPosition);
    }
    // A car change sets the count to 10, so the request goes out on the tenth update after the
    // last change; cars that are only passed by cause none. The test for > 0 stops the count at
    // zero. If the car is off the current page at that moment, no request is made.
    if (settleCountdown > 0 && --settleCountdown == 0 && garage.IsOnCurrentPage(currentPosition)) {
        garage.display.RequestHiRes(currentPosition);
    }
}

void GMGarage::Exit() {
    if (list) {
        // The listener was registered as a raw pointer, so it is withdrawn while the list still
        // exists.
        GetPlayerDataService().GetPlayer()->GetGarage()->RemoveListener(list.get());
        screen.UnregisterWidget(list.get());
    }
    garage.display.SetAllSlotsFlag(false);
    garage.Unload();
    GMInterior::Exit();
}

int32_t GMGarage::ReadNumCar() const {
    if (!home) {
        return -1;
    }
    GServiceFlash& flash = GetFlashService();
    qvSysMutexLock lock(flash.flashLock);
    return qvFlashGetVariableInt(home, "/:num_car");
}

void GMGarage::ShowPosition(int32_t position) {
    if (position == currentPosition || position < 0 || position >= garage.GetCarCount()) {
        return;
    }
    // Comes before the assignment below, because the release needs the old position.
    garage.display.ReleaseHiRes(currentPosition);
    currentPosition = position;
    settleCountdown = kGarageSettleFrames;
    garage.SelectCarReversed(position);
}

// The first garage place holding the same car as the position's; a car found nowhere keeps the marked one.
void GMGarage::MarkChosen(int32_t position) {
    CPlayerGarage& places = *GetPlayerDataService().GetPlayer()->GetGarage();
    const std::vector<const CPlayerCarSlot*> cars = SceneGarage::CarsOfHouse(places, house);
    if (position < 0 || position >= static_cast<int32_t>(cars.size())) {
        return;
    }
    for (int32_t i = 0; i < kGarageSlotCount; ++i) {
        // Compares addresses, not car data: CarsOfHouse yields pointers to the slots inside the
        // garage, so two identical cars stay distinct.
        if (&places.places[i].slot == cars[static_cast<size_t>(position)]) {
            chosenCar = i;
            return;
        }
    }
    QV_LOG_WARN(g_gameLibrary, "GMGarage: the car at position %d is in no garage place", position);
}

int32_t GMGarage::PlaceAt(int32_t position) const {
    const CPlayerGarage& places = *GetPlayerDataService().GetPlayer()->GetGarage();
    int32_t n = 0;
    for (int32_t i = 0; i < kGarageOwnedPlaces; ++i) {
        // n advances only for used places of this house. If places 0, 2 and 5 qualify, position 1
        // skips place 0 and returns 2, and position 3 returns -1.
        if (places.places[i].slot.IsUsed() && places.places[i].GetHouse() == house && n++ == position) {
            return i;
        }
    }
    return -1;
}

const char* GMGarage::StatusLabel(int32_t place) const {
    const CPlayerGarage& places = *GetPlayerDataService().GetPlayer()->GetGarage();
    // The range test comes first so that the -1 from PlaceAt never indexes the array.
    if (place >= 0 && place < kGarageSlotCount && places.places[place].slot.state == 1) {
        return "red";
    }
    return place == chosenCar ? "gold" : "normal";
}

void GMGarage::WriteStatus() {
    if (!home) {
        return;
    }
    const char* label = StatusLabel(PlaceAt(currentPosition));
    GServiceFlash& flash = GetFlashService();
    qvSysMutexLock lock(flash.flashLock);
    qvFlashSetVariableString(home, "/:CarStatus", label);
    // The same word is the variable's value and the frame label, so a new status also needs a
    // label of that name in the movie.
    qvFlashGotoLabel(home, label, "ss_menu/param/car_name", false);
}

void GMGarage::ChooseListedCar() {
    garage.display.ReleaseHiRes(currentPosition);
    if (!list) {
        return;
    }
    // The list scrolls: with start 4 and curLine 2 the chosen row is 6. The result is a garage
    // place, so the loop looks for the position that PlaceAt maps to it; a negative place skips
    // the loop.
    const int32_t place = list->GetSlotAt(list->start + list->curLine);
    for (int32_t position = 0; place >= 0 && position < garage.GetCarCount(); ++position) {
        if (PlaceAt(position) == place) {
            currentPosition = position;
            settleCountdown = kGarageSettleFrames;
            garage.SelectCarReversed(position);
            if (home) {
                GServiceFlash& flash = GetFlashService();
                qvSysMutexLock lock(flash.flashLock);
                WriteCounters();
            }
            // Called after the lock's scope has closed, since WriteStatus takes flashLock itself.
            WriteStatus();
            return;
        }
    }
    QV_LOG_WARN(g_gameLibrary, "GMGarage: the listed car (place %d) is kept in another house", place);
}

void GMGarage::LeaveWith(int32_t choice) {
    leavingChoice = choice;
    garage.display.ReleaseHiRes(currentPosition);
    switch (choice) {
        case kGarageLeaveOut:
            LeaveFor(*this, kGarageNextModeOut);
            break;
        case kGarageLeaveLiving:
            // Takes the initial flags 0x27 to 0x07.
            modeFlags &= ~kGarageModeFlagLiving;
            LeaveFor(*this, kGarageNextModeLiving);
            break;
        case kGarageLeaveFreeRide:
            LeaveFor(*this, kGarageNextModeFreeRide);
            break;
        default:
            // An unknown choice is forgotten and the mode goes on running.
            leavingChoice = 0;
            break;
    }
}

// True means the code is known here, not that it changed something: "ccar" returns true even when
// the car number cannot be read.
bool GMGarage::OnScreenCommand(uint32_t code) {
    if (code == Code("ccar")) {
        const int32_t value = ReadNumCar();
        if (value > 0) {
            ShowPosition(value - 1);
        }
        return true;
    }
    if (code == Code("seca")) {
        // Once a quit is requested the marked car stays as it is.
        if (!quitRequested) {
            MarkChosen(currentPosition);
        }
        return true;
    }
    if (code == Code("chca")) {
        WriteStatus();
        return true;
    }
    if (code == Code("case")) {
        ChooseListedCar();
        return true;
    }
    if (code == Code("gaou")) {
        LeaveWith(kGarageLeaveOut);
        return true;
    }
    if (code == Code("liin")) {
        LeaveWith(kGarageLeaveLiving);
        return true;
    }
    if (code == Code("gofr")) {
        LeaveWith(kGarageLeaveFreeRide);
        return true;
    }
    // These two codes are accepted without any action; other codes are reported as unhandled.
    return code == Code("daou") || code == Code("seou");
}

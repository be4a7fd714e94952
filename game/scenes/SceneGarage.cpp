/*
 * Shows the player's cars in the garage room, one page at a time, with as many cars to a page as
 * the room has places. Load reads the bank file and hands its image to the scene; Update then
 * waits for the scene to be installed and shows the first page. SelectCar moves the camera and the
 * focus within a page, or changes the page, behind a fade when there is one. Display records and
 * garage cars share the same index.
 */
#include "scenes/SceneGarage.h"

#include <cstdio>

#include "data/GSFile.h"
#include "effects/MngFade.h"
#include "frame/GGameLibrary.h"
#include "player/CPlayerGarage.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/SCDescriptions.h"
#include "scenaric/ShopData.h"

bool SceneGarage::Load(bool asPreview, const char* bankName) {
    preview = asPreview;
    installed = false;
    // A file still open from an earlier Load is used again, and bankName is then ignored.
    if (!bankFile.IsOpen()) {
        char path[kSCBankNameSize] = {};
        if (bankName && bankName[0] != 0) {
            snprintf(path, sizeof path, "%s", bankName);
        } else {
            snprintf(path, sizeof path, kSceneGarageDefaultBank, GetFileService().GetDataRoot());
        }
        if (!bankFile.Load(path) || !bankFile.IsOpen()) {
            QV_LOG_ERR(g_gameLibrary, "SceneGarage: the garage bank \"%s\" could not be read", path);
            return false;
        }
        qvLogInfo(g_gameLibrary, "SceneGarage: the garage room of \"%s\"\n", path);
    }
    scene.Load(bankFile.data, bankFile.size, false, preview);
    return true;
}

// The file goes last, because the scene uses its image until it is unloaded.
void SceneGarage::Unload() {
    display.Clear();
    scene.Unload();
    bankFile.Unload();
    installed = false;
}

void SceneGarage::Update(float dt) {
    scene.Update();
    display.Update(dt);
    // Tested after scene.Update, so the step to kSceneInstalled is seen in the same frame;
    // `installed` keeps the setup from running twice.
    if (scene.GetLoadState() == kSceneInstalled && !installed) {
        OnInstalled();
    }
}

void SceneGarage::OnInstalled() {
    installed = true;
    display.cubeA = scene.FindInstance("CUBECAR");
    display.cubeB = scene.FindInstance("CUBECARB");
    if (scene.GetPlaceCount() > 0) {
        SetPageSize(scene.GetPlaceCount());
    }
    if (!preview) {
        ShowPage(0);
    }
}

// Record i of the display is car i of the garage: the cars before the page are empty records.
void SceneGarage::ShowPage(int32_t page) {
    const int32_t first = pageSize * page;
    if (page < 0 || first >= GetCarCount()) {
        return;
    }
    // The last page may be short: with 10 cars and pages of 4, page 2 runs from 8 to 9 and not to
    // 11.
    const int32_t last = first + pageSize - 1 < GetCarCount() - 1 ? first + pageSize - 1 : GetCarCount() - 1;
    currentPage = page;
    // The display takes records only while inactive, so it is cleared, filled and then activated.
    // Placements need existing records and therefore follow, and the final ApplyPositions passes
    // them on to cars not built yet.
    display.Clear();
    for (int32_t i = 0; i < first; ++i) {
        display.AddCar(-1);
    }
    for (int32_t i = first; i <= last; ++i) {
        display.AddStoredCar(cars[static_cast<size_t>(i)], true);
    }
    if (!display.IsActive()) {
        display.Activate(first);
    }
    for (int32_t i = first; i <= last; ++i) {
        qvMathMatrix place;
        if (PlaceOf(i) < scene.GetPlaceCount() && scene.GetPlaceMatrix(PlaceOf(i), place)) {
            place.row[3].w = 1.0f;
            display.SetPlacement(i, place);
        }
    }
    display.ApplyPositions();
}

void SceneGarage::SelectCar(int32_t car) {
    if (car < 0 || car >= GetCarCount()) {
        return;
    }
    currentCar = car;
    if (!IsOnCurrentPage(car)) {
        if (fade) {
            fade->Reset();
            fade->flags = kMngFadeRunning;  // away from the picture
            fade->duration = kSceneGarageFadeSeconds;
            // The page changes only when the fade ends. The callback gets `this` as a plain
            // pointer, so the garage must still exist then.
            fade->SetEndCallback(&SceneGarage::OnFadedOut, this, car);
        } else {
            ChangePage(car);
        }
        return;
    }
    scene.PlaceCamera(PlaceOf(car));
    display.Focus(car);
}

void SceneGarage::OnFadedOut(void* garage, int32_t car) {
    if (garage) {
        static_cast<SceneGarage*>(garage)->ChangePage(car);
    }
}

// The fade in starts even when the place has no camera of its own: the screen never stays dark.
void SceneGarage::ChangePage(int32_t car) {
    ShowPage(PageOf(car));
    // Must follow ShowPage, which recreates the records. The car is not built yet, so the request
    // waits for the display's Update.
    display.RequestHiRes(car);
    scene.PlaceCamera(PlaceOf(car));
    if (fade) {
        fade->Reset();
        fade->flags = kMngFadeRunning | kMngFadeIn;
        fade->duration = kSceneGarageFadeSeconds;
    }
}

// Returns pointers to the garage's own slots, in place order, so they are valid only as long as
// the garage's places are.
std::vector<const CPlayerCarSlot*> SceneGarage::CarsOfHouse(const CPlayerGarage& garage, uint64_t house) {
    std::vector<const CPlayerCarSlot*> list;
    for (int32_t i = 0; i < kGarageOwnedPlaces; ++i) {
        const CPlayerGarage::Place& place = garage.places[i];
        if (place.slot.IsUsed() && place.GetHouse() == house) {
            list.push_back(&place.slot);
        }
    }
    return list;
}

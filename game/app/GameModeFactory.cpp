#include "app/GameModeFactory.h"

#include "modes/GMCinViewer.h"
#include "modes/GMFreeRide.h"
#include "modes/GMMission.h"
#include "modes/GMTestCar.h"
#include "camera/CCameraBase.h"
#include "camera/CCameraGME.h"
#include "camera/GSCamera.h"
#include "challenge/GMOnlineReplay.h"
#include "flash/GM_GME.h"
#include "flash/Flash.h"
#include "flash/GMECursor.h"
#include "flash/GMEFlshI.h"
#include "flash/GMEPreview.h"
#include "flash/GMVideoBumper.h"
#include "flash/GServiceFlash.h"
#include "flash/TracRoad.h"
#include "frame/GameModeNames.h"
#include "hud/GMMap.h"
#include "hud/GMSandBox.h"
#include "hud/GMShop.h"
#include "modes/GMAfterMarket.h"
#include "modes/GMAiTrainer.h"
#include "modes/GMAvatarShowcase.h"
#include "modes/GMCarShowcase.h"
#include "modes/GMDemoPictures.h"
#include "modes/GMDressing.h"
#include "modes/GMDriveIn.h"
#include "modes/GMEstates.h"
#include "modes/GMGarage.h"
#include "modes/GMIntro.h"
#include "modes/GMLiving.h"
#include "flash/GMLoginPC.h"
#include "online/GMClub.h"
#include "modes/GMLobby.h"
#include "physics/GServicePhysics.h"
#include "qvSys/qvSysMutex.h"
#include "scenaric/GMBoatTour.h"
#include "scenaric/GMGoodies.h"
#include "scenaric/GMJail.h"

namespace {
using ModeBuilder = GameMode* (*)();

template <class M>
GameMode* Build() {
    return NewGameMode<M>();
}

// A mode with its Flash screen: its layer of movies is pushed while it runs.
template <class M, class S = Flash>
class WithFlashScreen : public M {
public:
    WithFlashScreen() { this->AddManagerLast(&screen); }
    S screen;
};

// The challenge editor with the managers of its screen: the object preview, the route ribbon, the
// progress clips and the scrolling cursor. It looks at the island from above through the editor-view
// camera, which reads the editor's camera record while the mode runs.
class EditorWithManagers : public GM_GME {
public:
    EditorWithManagers() {
        AddManagerLast(&preview);
        AddManagerLast(&route);
        AddManagerLast(&progress);
        AddManagerLast(&cursor);
        route.planner = &TracRoadPlanOnRoads;
    }
    void Enter() override {
        GM_GME::State().Reset();
        GM_GME::Enter();
        cameraView = GmeEditorView{};
        OpenEditorCamera(&cameraView, kGmeModeOverview);
    }
    void Leave() override {
        CloseEditorCamera();
        GM_GME::Leave();
    }
    GmeEditorView cameraView;
    Preview preview;
    TracRoad route;
    GMEFlshI progress;
    Cursor cursor;
};

// A driving mode: the physics step feeds the player's wheel or pad while it runs. The switch is read by
// the step on the physics thread, under the physics lock.
template <class M>
class Driving : public M {
public:
    void Enter() override {
        M::Enter();
        SetForceFeedback(1);
    }
    void Leave() override {
        SetForceFeedback(0);
        M::Leave();
    }

private:
    static void SetForceFeedback(uint8_t on) {
        GServicePhysics& physics = GetPhysicsService();
        qvSysMutexLock hold(physics.lock);
        physics.forceFeedbackEnabled = on;
    }
};

constexpr ModeBuilder kModeTable[kGameModeCount] = {
    nullptr,                   // 0 "BOOTMENU"
    Build<Driving<GMFreeRide>>,  // 1 "FREERIDE"
    Build<GMMap>,              // 2 "MAP"
    nullptr,                   // 3 "HOME"
    Build<GMShop>,             // 4 "SHOP"
    Build<Driving<GMMission>>,  // 5 "MISSION"
    Build<EditorWithManagers>,  // 6 "EDITOR"
    Build<GMCarShowcase>,      // 7 "CARSHOWCASE"
    Build<EditorWithManagers>,  // 8 "INSTANTCHALLENGE" runs the editor
    Build<Driving<GMTestCar>>,  // 9 "TESTCAR"
    Build<GMGarage>,           // 10 "GARAGE"
    Build<GMLiving>,           // 11 "LIVING"
    Build<GMSandBox>,          // 12 "SANDBOX"
    Build<GMGoodies>,          // 13 "GOODIES"
    Build<GMAvatarShowcase>,   // 14 "AVATARSHOWCASE"
    Build<GMDriveIn>,          // 15 "DRIVEIN"
    Build<GMDressing>,         // 16 "DRESSING"
    Build<GMAfterMarket>,      // 17 "AFTMARKT"
    Build<GMVideoBumper>,      // 18 "VIDEOBUMPER"
    Build<GMAiTrainer>,        // 19 "AITRAINER"
    Build<GMCinViewer>,        // 20 "CINVIEWER"
    Build<GMEstates>,          // 21 "ESTATES"
    Build<GMClub>,             // 22 "CLUB"
    Build<GMLobby>,            // 23 "LOBBY"
    Build<WithFlashScreen<GMLoginPC>>,   // 24 "LOGIN"
    Build<GMOnlineReplay>,     // 25 "ONLINEREPLAY"
    Build<GMIntro>,            // 26 "INTRO"
    Build<GMOutroDemo>,        // 27 "OUTRO_DEMO"
    Build<GMBoatTour>,         // 28 "BOAT_TOUR"
    Build<GMJail>,             // 29 "JAIL"
    Build<GMIntroDemo>,        // 30 "INTRO_DEMO"
};
}  // namespace

bool HasGameModeClass(int32_t id) { return id >= 0 && id < kGameModeCount && kModeTable[id] != nullptr; }

GameMode* CreateGameMode(int32_t id) {
    if (!HasGameModeClass(id)) {
        return nullptr;
    }
    return kModeTable[id]();
}

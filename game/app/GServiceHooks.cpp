#include "app/GServiceHooks.h"

#include <cstdio>

#include "app/GSConfig.h"
#include "audio/GSPhysicsFX.h"
#include "camera/GSCamera.h"
#include "cars/CarHooks.h"
#include "cars/CarState.h"
#include "cars/CarUpdateHooks.h"
#include "data/GSFile.h"
#include "data/GSFileSaves.h"
#include "data/GServiceDatabase.h"
#include "flash/Flash.h"
#include "flash/GServiceFlash.h"
#include "frame/GApplication.h"
#include "frame/GSSys.h"
#include "frame/GSTimer.h"
#include "frame/GameMode.h"
#include "online/GServiceOnline.h"
#include "physics/GServicePhysics.h"
#include "player/CPlayerInput.h"
#include "player/GSDevice.h"
#include "player/GServicePlayerData.h"
#include "qvConsole/qvConsole.h"
#include "qvDev/qvDev.h"
#include "qvFlash/qvFlash.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSys.h"
#include "qvSys/qvSysMutex.h"
#include "render/GSRender.h"
#include "render/qvDebugBatches.h"
#include "scenaric/GServiceScenaric.h"
#include "vehicle/PlayerControls.h"
#include "vehicle/VehicleDatabaseTexts.h"
#include "window/Window.h"
#include "world/GServiceWorld.h"
#include "world/MngWorld.h"
#include "world/RoadPlayerAccess.h"
#include "world/StreamedTerrain.h"
#include "world/WorldLevel.h"

namespace {

void InstallDatabaseHooks() {
    GDatabaseHooks hooks;
    hooks.getLanguage = [] { return GetPlayerDataService().GetLanguage(); };
    hooks.setLanguage = [](const char* code) { GetPlayerDataService().SetLanguage(code, false); };
    hooks.hasLanguage = [] { return GetPlayerDataService().options.language[0] != '\0'; };
    hooks.serviceConsole = [] { g_qvConsole.Update(); };
    hooks.findMovie = &FlashFindDatabaseMovie;
    GServiceDatabase::SetHooks(hooks);
}

// The save query's popups are the user interface's alert box; the answer goes back to the saves.
void InstallSaveQueryHooks() {
    GSaveQueryHooks hooks;
    hooks.isPopupFree = [] { return GetFlashService().popup.IsPopupFree(); };
    hooks.showPopup = [](int32_t kind, uint32_t textId, int32_t choices) {
        const FlashPopupCallback answer = [](int32_t choice, int32_t popupKind, int32_t) {
            GetFileSaves().OnPopupAnswer(choice, popupKind);
        };
        GetFlashService().popup.ShowPopup(kPopupAlert, choices != 0, textId, DB_MENUS, answer, nullptr, kind, 0,
                                          nullptr, true, false);
    };
    GSFileSaves::SetHooks(hooks);
}

// The Flash pointer reads the main window; the movies' screen ratio is the configuration's.
void InstallFlashHooks() {
    FlashPointerSource source;
    source.mousePosition = [](float* x, float* y) { return WindowGetMousePosition(g_qvSys.window, x, y); };
    source.clientSize = [](int32_t* width, int32_t* height) {
        return WindowGetClientSize(g_qvSys.window, width, height);
    };
    source.hideSystemCursor = [] { WindowShowCursor(false); };
    FlashPointer::SetSource(source);
    GetFlashService().configSettings = &GetConfig().settings;
}

void InstallFileHooks() {
    GSFileHooks hooks;
    hooks.dataRoot = [] { return GetConfig().GetDataRoot(); };
    hooks.showWaitingMessage = [](uint32_t textId, float seconds) {
        return GetFlashService().ShowWaitingMessage(textId, seconds);
    };
    hooks.clearDatabaseValues = [] { GetDatabaseService().ClearShopCountCache(); };
    GSFile::SetHooks(hooks);
}

// Windowed, the window takes the back buffer's size again when the game comes back to the front;
// the first mouse is held only while the game is the active application.
void InstallActivationHooks() {
    GSSys::ActivationHooks hooks;
    hooks.windowedBackBufferSize = [](int32_t* width, int32_t* height) {
        const qvRenderDeviceSettings& settings = qvRenderGetDeviceSettings();
        if (!settings.Windowed()) {
            return false;
        }
        *width = settings.width;
        *height = settings.height;
        return true;
    };
    hooks.setFirstMouseAcquired = [](bool acquired) {
        if (!g_qvDev.initialised) {
            return;
        }
        qvDevDevice* mouse = g_qvDev.FindDevice(QV_DEV_MOUSE, 0);
        if (!mouse) {
            return;
        }
        if (acquired) {
            mouse->Resume();
        } else {
            mouse->Suspend();
        }
    };
    GSSys::SetActivationHooks(hooks);
}

// The player data's free-ride auto-connect test reads the configuration, the scenaric and the online
// service. The achievements are not built yet, so turning the hardcore mode on binds nothing.
void InstallPlayerDataHooks() {
    GPlayerDataHooks hooks;
    hooks.autoConnectFreeRide = [] { return GetConfig().settings.autoConnectFreeRide; };
    hooks.backToLogin = [] { return GetScenaricService().backToLogin; };
    hooks.onlineConnection = [] { return GetOnlineService().connection; };
    hooks.systemLanguage = [] { return static_cast<const char*>(GetConfig().settings.language); };
    hooks.configSettings = [] { return static_cast<const GSConfigSettings*>(&GetConfig().settings); };
    hooks.setGamma = [](int32_t level) { qvRenderSetGamma(level); };
    hooks.isQuitting = [] {
        const GApplication* app = GetApplication();
        return app && app->quit.load();
    };
    hooks.showPopup = [](uint32_t textId) {
        GetFlashService().popup.ShowPopup(kPopupAlert, false, textId, DB_MENUS, nullptr, nullptr, 0, 0, nullptr, true,
                                          false);
    };
    hooks.showWaitingMessage = [](uint32_t textId, float seconds) {
        GetFlashService().ShowWaitingMessage(textId, seconds);
    };
    // The options movie is the first movie of layer 1 while it plays.
    hooks.setOptionsVariable = [](const char* name, int32_t value) {
        GServiceFlash& flash = GetFlashService();
        FlashMovie* movie = flash.GetMovie(0, 1);
        if (!movie || !movie->IsReady()) {
            return false;
        }
        flash.Lock();
        qvFlashSetVariableInt(movie->Player(), name, value);
        flash.Unlock();
        return true;
    };
    GServicePlayerData::SetHooks(hooks);
}

// The device service hands actions to the configuration's controls records, asks the user interface
// whether menus take navigation, and rebinds player 0's actions from the key map that the player's
// options keep. The key map's texts are the database's "Menus" texts.
void InstallDeviceHooks() {
    GSDevice::SetConfigSettings(&GetConfig().settings);
    GSDevice::SetNavigationGate([](int32_t layer) { return GetFlashService().AcceptsNavigation(layer); });
    GetDeviceService().SetKeyMap(&GetPlayerDataService().options.keyMap);
    SetMenuTextLookup([](uint64_t id) { return GetDatabaseService().GetTableString(DB_MENUS, id); });
}

// The timer reads the frame timing the configuration's commands write.
void InstallTimerSettings() {
    GSConfigSettings& settings = GetConfig().settings;
    GTimerSettings timing;
    timing.fixedTime = &settings.fixedTime;
    timing.vblCount = &settings.vblCount;
    timing.framePeriod = &settings.framePeriod;
    timing.vblWait = &settings.vblWait;
    GetTimer().SetSettings(timing);
}

// The physics step updates the current camera after each world step.
class GamePhysicsPeers : public PhysicsStepPeers {
public:
    bool UpdateCameraStep(float dt, float t) override { return GetCameraService().UpdatePhysicsStep(dt, t, 0); }
    bool GetCurrentCamera(PhysicsCameraView& view) override {
        const CCameraBase* camera = GetCameraService().GetCurrentCamera();
        if (!camera) {
            return false;
        }
        view.eye = camera->Eye;
        view.target = camera->Target;
        view.type = camera->Type;
        return true;
    }
};

void InstallPhysicsPeers() {
    static GamePhysicsPeers peers;
    GetPhysicsService().peers = &peers;
    // The physics debug page's wireframes draw with the debug lines' material in the near scene.
    GetPhysicsService().debugBatchMaterial = &qvDebugBatchesMaterial;
    GetPhysicsService().debugBatchPost = [](qvRenderBatch* batch) {
        if (qvRenderScene* near = GetRenderService().Scene(kPassNear)) {
            qvSysMutexLock hold(qvRenderGetLibrary().renderListMutex);
            near->AddBatch(batch, true);
        }
    };
    // Landing impacts of the vehicles are heard through the physics sound.
    qvPhysVehicle::impactSink = [](RbBody* body, float strength, int32_t materialA, int32_t materialB) {
        GetPhysicsFXService().PostImpact(body, strength, materialA, materialB);
    };
}

// The player's look actions as the cameras read them: the head actions of player 0.
void ReadLookAction(int32_t which, CameraActionState& out) {
    out = CameraActionState{};
    const qvDevAction* action = GetPlayerAction(0, kActionCarHeadLeft + which);
    if (!action || action->bindingCapacity == 0) {
        return;
    }
    out.exists = true;
    out.value = action->GetValue();
    out.held = action->IsActive();
    out.pressed = action->WasActivated();
}

// The camera icon of the head-up display's movie.
void ShowCameraIcon(const char* label) {
    GServiceFlash& flash = GetFlashService();
    if (qvFlashHandle hud = flash.GetPlayerByName("HUD")) {
        qvSysMutexLock lock(flash.flashLock);
        qvFlashGotoLabel(hud, label, "/HUD/cam_ic", true);
    }
}

void InstallCameraInput() {
    CameraInputLink& input = GetCameraService().input;
    input.lookAction = &ReadLookAction;
    input.showCameraIcon = &ShowCameraIcon;
    input.setNoBlur = [](bool on) { GetRenderService().SetNoBlur(on); };
}

// The cameras: the physics service's origin shift moves the current camera with the world; the car-state
// update runs the camera service's frame under the physics lock and hands the view to the renderer,
// which also gives the screen size, its default planes and takes the published planes.
void InstallCameraHooks() {
    GetPhysicsService().cameraShiftHook = [](const qvMathVec& shift) { GetCameraService().OnOriginShift(shift); };
    CarHooks cars = GetCarHooks();
    cars.updateCamera = [](float dt) {
        GSCamera& camera = GetCameraService();
        if (camera.Frozen) {
            return;
        }
        camera.FrameUpdate(dt);
        camera.CopyToMainCamera();
        camera.UpdateRenderCamera();
    };
    SetCarHooks(cars);
    CameraRenderLink& link = GetCameraService().render;
    link.screenSize = [](uint32_t& width, uint32_t& height) {
        const qvRenderer& renderer = qvRenderGetRenderer();
        const GSRender& render = GetRenderService();
        const int32_t w = renderer.ScreenWidth() > 0 ? renderer.ScreenWidth() : render.screenWidth;
        const int32_t h = renderer.ScreenHeight() > 0 ? renderer.ScreenHeight() : render.screenHeight;
        if (w <= 0 || h <= 0) {
            return false;
        }
        width = static_cast<uint32_t>(w);
        height = static_cast<uint32_t>(h);
        return true;
    };
    link.defaultPlanes = [](float planes[4]) {
        const GSRender& render = GetRenderService();
        planes[0] = render.nearWorld;
        planes[1] = render.farWorld;
        planes[2] = 0.1f;
        planes[3] = 3.0f;
        return true;
    };
    link.setPlanes1 = [](float nearPlane, float farPlane) { GetRenderService().SetNearFar(nearPlane, farPlane); };
    link.setPlanes2 = [](float nearPlane, float farPlane) {
        GetRenderService().SetCockpitNearFar(nearPlane, farPlane);
    };
    link.setCamera = [](const qvRenderCamera& camera) { GetRenderService().SetCurrentCamera(camera); };
    link.projection = [](qvMathMatrix& out) {
        const qvRenderScene* scene = GetRenderService().Scene(kPassNear);
        if (!scene) {
            return false;
        }
        out = scene->view.matrix;
        return true;
    };
    InstallCameraInput();
}

// The world reads its level's folder from the configuration ("ADDLEVEL"); its sectors, areas and world
// level stand on heightmaps.
void InstallWorldHooks() {
    SetWorldConfigSettings(&GetConfig().settings);
    SetWorldHeightmapFactory(&MakeStreamedTerrain);
    SetWorldPlayerFrameSource([](qvMathMatrix* frame) {
        const CarState* car = GetScenaricService().playerCarState;
        const qvPhysVehicle* vehicle = car != nullptr ? car->GetPhysVehicle() : nullptr;
        if (vehicle == nullptr) {
            return false;
        }
        qvPhysVehicle::GetWorldMatrix(vehicle, *frame);
        return true;
    });
}

// The road network's player filter reads the player's road groups and road-part blocks; the car
// update and the police read the current mode, whose id is its kind (1 free ride, 2 map, 5 mission,
// 9 test car). Missions do not count their participants yet.
void InstallRoadAndCarHooks() {
    RoadPlayerAccess access;
    access.isLockGroupUnlocked = [](int32_t group) {
        return GServicePlayerData::IsRoadUnlocked(GetPlayerDataService().GetPlayer(), group);
    };
    access.roadPartMask = [] { return GetPlayerDataService().GetPlayer()->GetRoadPartMask(); };
    RoadSetPlayerAccess(access);
    CarUpdateHooks car;
    car.gameModeKind = [](int32_t* participants) {
        *participants = 0;
        const GApplication* app = GetApplication();
        return GetCurrentGameMode() && app ? app->currentModeId : -1;
    };
    SetCarUpdateHooks(car);
}

}  // namespace

void InstallCarHooks() {
    CarHooks hooks = GetCarHooks();
    hooks.setStreamingPosition = [](const qvMathVec& position) { GetWorldService().SetStreamingPosition(position); };
    // The world's colour lookup takes no flags: the wheels' two samples read the same ground.
    hooks.getGroundColour = [](const qvMathVec& position, uint32_t, qvMathVec& colour) {
        return GetWorldService().GetGroundColour(position, &colour);
    };
    hooks.worldManagerFlags = [](bool& followCamera, bool& cameraMayFeed) {
        const MngWorld* manager = GetCurrentWorldManager();
        if (manager == nullptr) {
            return false;
        }
        followCamera = manager->flags[1] != 0;
        cameraMayFeed = manager->flags[2] != 0;
        return true;
    };
    hooks.cameraPosition = [](qvMathVec& position) {
        const CCameraBase* camera = GetCameraService().GetCurrentCamera();
        if (camera == nullptr) {
            return false;
        }
        position = camera->Eye;  // the camera stands at its eye
        return true;
    };
    SetCarHooks(hooks);
    static VehicleDatabaseTexts texts(GetDatabaseService());
    qvPhysVehicle::SetCarTexts(&texts);
}

void InstallServiceHooks() {
    InstallWorldHooks();
    InstallRoadAndCarHooks();
    InstallPhysicsPeers();
    InstallCameraHooks();
    InstallDatabaseHooks();
    InstallFileHooks();
    InstallActivationHooks();
    InstallTimerSettings();
    InstallPlayerDataHooks();
    InstallDeviceHooks();
    InstallSaveQueryHooks();
    InstallFlashHooks();
    InstallCarHooks();
}

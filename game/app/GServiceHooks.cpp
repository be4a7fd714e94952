#include "app/GServiceHooks.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/CCommandLine.h"
#include "app/GSConfig.h"
#include "hud/Hud.h"
#include "app/SpotMarkerHost.h"
#include "app/Startup.h"
#include "online/CSysMessageMgr.h"
#include "online/PlayerDriverData.h"
#include "audio/GSAmbiance.h"
#include "audio/GSAudio.h"
#include "audio/GSPhysicsFX.h"
#include "audio/GSRadio.h"
#include "audio/GSVehicleSound.h"
#include "camera/CCameraGPS.h"
#include "camera/CCameraSteady.h"
#include "camera/GSCamera.h"
#include "cars/AmbientSound.h"
#include "cars/Birds.h"
#include "cars/BirdsPages.h"
#include "cars/CarHooks.h"
#include "cars/CarSoundLink.h"
#include "cars/CarState.h"
#include "cars/CarUpdateHooks.h"
#include "cars/GServiceBrandCar.h"
#include "cars/GServiceCarDisplay.h"
#include "cars/GServiceCarState.h"
#include "flash/GM_GME.h"
#include "data/GSFile.h"
#include "effects/GSDetails.h"
#include "data/GSFileSaves.h"
#include "data/GServiceDatabase.h"
#include "effects/GServicePub.h"
#include "effects/WorldEffectLinks.h"
#include "flash/Flash.h"
#include "flash/GServiceFlash.h"
#include "flash/CStatsPageWriter.h"
#include "flash/FlashFormatters.h"
#include "flash/MngFlashLocalize.h"
#include "frame/GApplication.h"
#include "frame/GSSys.h"
#include "frame/GSTimer.h"
#include "frame/GameMode.h"
#include "hud/GMMap.h"
#include "online/GServiceOnline.h"
#include "physics/GServicePhysics.h"
#include "physics/PhysicsContactCollector.h"
#include "player/CPlayerInput.h"
#include "player/CPlayerSaveImage.h"
#include "player/CXmlInstaller.h"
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
#include "render/qvDebugDraw.h"
#include "scenaric/CActorDisplay.h"
#include "scenaric/GSCinematics.h"
#include "scenaric/GSTutorial.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/MngActor.h"
#include "scenaric/MngCinematics.h"
#include "scenaric/SCSpotContent.h"
#include "scenaric/SectorActors.h"
#include "vehicle/PlayerControls.h"
#include "vehicle/VehicleDatabaseTexts.h"
#include "window/Window.h"
#include "world/CSpot.h"
#include "world/CWorldPosTracker.h"
#include "world/GSWeather.h"
#include "world/GServiceWorld.h"
#include "world/MngSpots.h"
#include "world/MngWorld.h"
#include "world/PlacedCollisionSink.h"
#include "world/RoadDebugDraw.h"
#include "world/RoadPlayerAccess.h"
#include "world/SectorContent.h"
#include "world/Spot.h"
#include "world/SpotHooks.h"
#include "world/StreamingDebugMenu.h"
#include "world/StreamedTerrain.h"
#include "world/World.h"
#include "world/WorldLevel.h"
#include "world/WorldRenderScene.h"

namespace {

constexpr int32_t kMechanismRadiusTiles = 1;  // the cells around the point of interest that place mechanisms

void InstallDatabaseHooks() {
    GDatabaseHooks hooks;
    hooks.getLanguage = [] { return GetPlayerDataService().GetLanguage(); };
    hooks.setLanguage = [](const char* code) { GetPlayerDataService().SetLanguage(code, false); };
    hooks.hasLanguage = [] { return GetPlayerDataService().options.language[0] != '\0'; };
    hooks.serviceConsole = [] { g_qvConsole.Update(); };
    hooks.findMovie = &FlashFindDatabaseMovie;
    hooks.setFormattedText = &FlashSetFormattedText;
    GServiceDatabase::SetHooks(hooks);
}

// The localiser reads the database's texts, the profile's name, the player's news and the build's
// version, and formats the news bodies. The application owns the localiser.
void InstallLocalizeHooks() {
    LocalizeSources sources;
    sources.text = [](int32_t table, uint64_t id) { return GetDatabaseService().GetTableString(table, id); };
    sources.playerName = [] {
        return static_cast<const char*>(GetPlayerDataService().GetPlayer()->GetPlayerRecord()->profileName);
    };
    sources.newsCount = [] {
        return GetPlayerDataService().GetPlayer()->GetNewsList()->CountShown(GetPlayerDataService().GetLanguage());
    };
    sources.versionText = &GetVersionText;
    MngFlashLocalize::SetSources(sources);
    StatusSources status;
    status.isOnline = [] { return GetPlayerDataService().online; };
    SetStatusSources(status);
    CPlayerNewsList::formatter = &FormatNewsBody;
    CPlayerStats::pageWriter = &DrawStatsPage;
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
    hooks.checkContentPack = [](const qvFileStorageItemRecord& pack, bool apply) {
        return GetContentInstaller().Install(pack, apply);
    };
    hooks.beginContentApply = [] { GetContentInstaller().Reset(); };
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
    hooks.unitsChanged = [] {
        if (Hud* hud = GetHud()) {
            hud->RefreshUnits();
        }
    };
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
    // The statistics' top speed: the player's car while its physics vehicle stands on a wheel. The
    // physics thread steps the vehicle under its lock.
    hooks.drivingSpeed = [](float* speed, int32_t* carId) {
        const CarState* car = GetScenaricService().playerCarState;
        qvSysMutexLock hold(GetPhysicsService().lock);
        const qvPhysVehicle* vehicle = car != nullptr ? car->GetPhysVehicle() : nullptr;
        if (vehicle == nullptr || vehicle->wheelTouch == 0) {
            return false;
        }
        *speed = vehicle->GetSpeed();
        *carId = car->carId;
        return true;
    };
    GServicePlayerData::SetHooks(hooks);
    InstallDriverDataHooks();
    // The server request client's statistics carry the player's name; a lost server connection is
    // announced by the alert pop-up when one may show.
    CSysMessageHooks requests;
    requests.playerName = [] {
        GServicePlayerData& data = GetPlayerDataService();
        return data.initialised ? static_cast<const char*>(data.options.nickname) : "";
    };
    requests.alert = [](uint64_t textId) {
        GServiceFlash& flash = GetFlashService();
        if (flash.CanShowPopup()) {
            flash.popup.ShowPopup(kPopupAlert, false, static_cast<uint32_t>(textId), DB_MENUS, nullptr, nullptr, 0, 0,
                                  nullptr, true, false);
        }
    };
    // The user map hears the player's name, current car and the place of the player's car.
    requests.userMapValues = [](UserMapValues& values) {
        GServicePlayerData& data = GetPlayerDataService();
        if (!data.initialised) {
            return false;
        }
        values.name = data.options.nickname;
        const CPlayerCarSlot* slot = data.GetCurrentCarSlotIfUsed();
        values.carType = slot ? slot->GetVehicle() : -1;
        if (const CarState* car = GetScenaricService().playerCarState) {
            const qvMathVec* position = car->GetPosition();
            values.x = position->x;
            values.z = position->z;
        }
        return true;
    };
    CSysMessageMgr::hooks = requests;
    GServiceScenaric::SetTutorialStatePublisher(&GServicePlayerData::SetTutorialStateReader);
    // The player save carries the tutorial's progress; a new career forgets it.
    CTutorialSection tutorial;
    tutorial.save = [](qvStore& store) { GetTutorialService().SaveState(store); };
    tutorial.load = [](qvStore& store) { GetTutorialService().LoadState(store); };
    tutorial.reset = [] { GetTutorialService().ResetProgress(); };
    SetTutorialSection(tutorial);
}

// The device service hands actions to the configuration's controls records, asks the user interface
// whether menus take navigation and the cinematics whether a cut-scene plays (the player's controls are
// blocked meanwhile), and rebinds player 0's actions from the key map that the player's options keep.
// The key map's texts are the database's "Menus" texts.
void InstallDeviceHooks() {
    GSDevice::SetConfigSettings(&GetConfig().settings);
    GSDevice::SetNavigationGate([](int32_t layer) { return GetFlashService().AcceptsNavigation(layer); });
    GSDevice::SetCutSceneQuery([] { return GetCinematicsService().IsCinematicPlaying(kCinematicAny, false, false); });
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

// The physics step updates the current camera after each world step and asks the car states about
// their vehicles.
class GamePhysicsPeers : public PhysicsStepPeers {
public:
    // A live vehicle belongs to the car state of its slot (the install put it there under the physics
    // lock), so the pool's in-use bytes, which the main thread writes, are not read here.
    bool FindCarState(const qvPhysVehicle& vehicle, PhysicsCarStateInfo& info) override {
        if (vehicle.slotIndex < 0 || vehicle.slotIndex >= kCarStateCount) {
            return false;
        }
        const CarState& car = GetCarStateService().GetCarState(vehicle.slotIndex);
        if (car.phys.physVehicle != &vehicle) {
            return false;
        }
        info.controlSource = car.phys.controlSource;
        info.controlIndex = car.phys.controlIndex;
        info.controllerKind = car.phys.controllerKind;
        info.controllerState = car.phys.controllerState;
        info.linkedController = car.phys.linkedController != 0;
        info.locallyOwned = car.IsOwnedLocally();
        return true;
    }
    // The sectors' cells within a tile of the point place their mechanisms.
    void ActivateMechanisms(const qvMathVec& at) override {
        const int32_t radius = kMechanismRadiusTiles;
        GetWorldService().UpdateSectorCollisions(&at, &radius, 1);
    }
    bool UpdateCameraStep(float dt, float t) override { return GetCameraService().UpdatePhysicsStep(dt, t, 0); }
    bool GetCurrentCamera(PhysicsCameraView& view) override {
        qvSysMutexLock hold(GetPhysicsService().lock);  // the physics step moves the current camera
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

// The instant replay's cameras are the camera service's director: while the recording plays it cuts
// between the road camera's shots and the car's views; once the replay ends, the view the player had
// before comes back. Each call is still logged by the recorder's own peers.
class GameReplayPeers : public ReplayPeers {
public:
    void NextReplayCamera() override {
        ReplayPeers::NextReplayCamera();
        qvSysMutexLock hold(GetPhysicsService().lock);  // the physics step runs the director
        GetCameraService().NextReplayCamera();
    }
    void SetReplayCamera(bool on) override {
        ReplayPeers::SetReplayCamera(on);
        qvSysMutexLock hold(GetPhysicsService().lock);
        GSCamera& camera = GetCameraService();
        if (on) {
            if (!camera.DirectorOn) {
                viewBeforeReplay = camera.GetCurrentViewId();
            }
            camera.SetReplayCamera(true, false);
            return;
        }
        camera.SetReplayCamera(false, false);
        if (viewBeforeReplay >= 0) {
            camera.RequestView(viewBeforeReplay);
        }
        viewBeforeReplay = -1;
    }

private:
    int32_t viewBeforeReplay = -1;
};

}  // namespace

bool CalibrationActionPlaceOf(const char* name, CalibrationActionPlace& out) {
    const CActionDefinition* definition = GetActionDefinitions().Find(name);
    if (!definition || std::strcmp(definition->actionName, name) != 0) {
        return false;
    }
    out.page = definition->page;
    out.group = static_cast<char>('A' + definition->actionGroup);
    return true;
}

namespace {

void InstallPhysicsPeers() {
    static GamePhysicsPeers peers;
    GetPhysicsService().peers = &peers;
    static GameReplayPeers replayPeers;
    GetPhysicsService().replay.peers = &replayPeers;
    // The physics debug page's wireframes draw with the debug lines' material in the near scene.
    GetPhysicsService().debugBatchMaterial = &qvDebugBatchesMaterial;
    GetPhysicsService().debugBatchPost = [](qvRenderBatch* batch) {
        if (qvRenderScene* near = GetRenderService().Scene(kPassNear)) {
            qvSysMutexLock hold(qvRenderGetLibrary().renderListMutex);
            near->AddBatch(batch, true);
        }
    };
    GetPhysicsService().debugBatchWithdraw = [](qvRenderBatch* batch) {
        if (qvRenderScene* near = GetRenderService().Scene(kPassNear)) {
            qvSysMutexLock hold(qvRenderGetLibrary().renderListMutex);
            while (near->RemoveBatch(batch, true)) {
            }
        }
    };
    // The calibration keeps each action's place in the controls screen in the lines it writes.
    GetPhysicsService().calibration.actionPlace = &CalibrationActionPlaceOf;
    // The player's controller hands the radio's station on in the control record: -1 while it is off.
    GetPhysicsService().playerInputSource.radioStationSource = [](int8_t& station) {
        const GSRadio& radio = GetRadioService();
        station = radio.radioOn ? static_cast<int8_t>(radio.currentStation) : static_cast<int8_t>(-1);
        return true;
    };
    // The player's view commands wait while the camera holds the view locked.
    GetPhysicsService().playerInputSource.commandsBlocked = [] { return GetCameraService().ViewChangeLocked; };
    // Landing impacts of the vehicles are heard through the collision sounds' contacts.
    qvPhysVehicle::impactSink = [](RbBody* body, float strength, int32_t materialA, int32_t materialB) {
        GetPhysicsContactCollector().AddBodyImpact(body, strength, materialA, materialB);
    };
    // The contacts keep only what the collision sounds play, and the sounds read the contacts of the
    // frame before.
    GetPhysicsContactCollector().pairQuery = &GSPhysicsFX::HasPair;
    GSPhysicsFX::recordSource = [](int32_t* count) -> const PhysicsContactRecord* {
        const PhysicsContactCollector& collector = GetPhysicsContactCollector();
        *count = collector.ReadCount();
        return *count > 0 ? &collector.ReadRecord(0) : nullptr;
    };
}

// The player's look actions as the cameras read them: the head actions of player 0.
void ReadLookAction(int32_t which, CameraActionState& out) {
    out = CameraActionState{};
    qvDevAction* action = GetPlayerAction(0, kActionCarHeadLeft + which);
    if (!action || action->bindingCapacity == 0) {
        return;
    }
    out.exists = true;
    out.value = action->GetValue();
    out.held = action->IsActive();
    out.pressed = action->TakeStepActivation();  // the cameras read at the physics steps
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

// The map camera reads the screen ratio setting and the island's extents: areas of sectors of 768 units,
// an area being what the map's views call a sector.
void InstallMapCameraLinks() {
    GpsCameraLinks& gps = GetGpsCameraLinks();
    gps.wideScreen = [] { return GetConfig().settings.wideScreen != 0; };
    gps.worldExtent = [](float& alongX, float& alongZ, float& sectorSize) {
        const World* world = GetWorldService().GetWorld();
        if (world == nullptr || world->grid == nullptr) {
            return false;
        }
        sectorSize = static_cast<float>(world->sectorColumnsPerArea) * kSectorSize;
        alongX = static_cast<float>(world->grid->areaColumns) * sectorSize;
        alongZ = static_cast<float>(world->grid->areaRows * world->sectorRowsPerArea) * kSectorSize;
        return sectorSize > 0.0f;
    };
}

// The cameras: the physics service's origin shift moves the current camera with the world; the car-state
// update runs the camera service's frame under the physics lock and hands the view to the renderer,
// which also gives the screen size, its default planes and takes the published planes.
std::atomic<int32_t> g_mouseLevelWanted{0};  // 0: no change asked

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
        // The display models read what the view shows: the player's own body, the first-person views.
        if (const CCameraBase* current = camera.GetCurrentCamera()) {
            GetCarDisplayService().viewFlags = current->Flags;
        }
    };
    // The sound is heard from the view: the main camera's eye, looking at its target, moving at the
    // velocity the camera's step published (both under the physics lock the update holds).
    cars.updateListener = [] {
        const GSCamera& camera = GetCameraService();
        const CCameraBase& view = camera.MainCamera;
        qvMathVec front = qvMathVec3Sub(view.Target, view.Eye);
        const float length = qvMathVec4Length(front);  // w is 0
        front = length > 0.0f ? qvMathVec3Scale(front, 1.0f / length) : qvMathVec{0.0f, 0.0f, 1.0f, 0.0f};
        GetAudioService().SetListener(view.Eye, front, view.Up, camera.PublishedVelocity);
    };
    SetCarHooks(cars);
    // The steadycam takes the mouse for itself while it runs and gives it back after; it may change
    // on the physics thread, so the window follows on the main thread's next frame.
    GetSteadyLinks().mouseLevel = [](int32_t level) { g_mouseLevelWanted.store(level); };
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
    InstallMapCameraLinks();
    // The steadycam pauses the first movie of layer 0 while it is the camera.
    GetSteadyLinks().pauseFlash = [](bool on) {
        GetFlashService().SetMovieStateOne(0, 0, kFlashMaskPause, kSteadyPauseReason, on);
    };
    GetSteadyLinks().scenaricHold = [](bool on) { GetScenaricService().worldHold = on; };
    // Without a pad the steadycam moves by player 0's actions of the action map.
    GetSteadyLinks().action = [](int32_t id, float& value, bool& pressed) {
        qvDevAction* action = GetPlayerAction(0, id);
        if (!action || action->bindingCapacity == 0) {
            return false;
        }
        value = action->GetValue();
        pressed = action->TakeStepActivation();  // read at the physics steps
        return true;
    };
}

// The world reads its level's folder from the configuration ("ADDLEVEL"); its sectors, areas and world
// level stand on heightmaps.
void InstallWorldHooks() {
    SetWorldConfigSettings(&GetConfig().settings);
    SetWorldHeightmapFactory(&MakeStreamedTerrain);
    // Each sector owns an actor manager; the actors draw into the world scene.
    // The placed objects named after a mechanism of the library collide as that mechanism.
    SectorContent::SetCollisionSink(&GetPlacedCollisionSink());
    SectorContent::SetActorManagerFactory([] { return std::unique_ptr<MngBase>(std::make_unique<SectorActors>()); });
    SectorContent::SetActorDataInstaller([](MngBase& manager, const uint8_t* data, uint32_t size, const qvMathVec& origin) {
        auto* actors = dynamic_cast<SectorActors*>(&manager);
        return actors != nullptr && actors->InstallActors(data, size, origin) >= 0;
    });
    MngActor::SetWorldSceneSource(&GetWorldRenderScene);
    // The spots' scenaric banks are the contents the spot hooks make (SpotContentHooks.cpp).
    MngActor::SetSpotContentSource([](const SCSpotContent** out, int32_t max) {
        const World* world = GetWorldService().GetWorld();
        int32_t count = 0;
        for (int32_t i = 0; world != nullptr && world->spots != nullptr && i < kSpotSlots && count < max; ++i) {
            const Spot* spot = world->spots->slots[i].get();
            if (spot != nullptr && spot->state.load() == kSpotReady && spot->scenaricBank != nullptr) {
                out[count++] = static_cast<const SCSpotContent*>(spot->scenaricBank);
            }
        }
        return count;
    });
    CActorDisplay::SetOriginSource(&CWorldPosTracker::GetOrigin);
    // The sectors' placed actors are made from the world packs' templates.
    World::SetStartHook([] { GetScenaricService().LoadMissionPacks(); });
    // Each frame the sectors' cells around the player's car come in for their actors; the step's value
    // is the distance the car went since the last frame, -1 without a car (then no cell changes).
    GServiceScenaric::SetWorldFrameHook([](float) {
        static qvMathVec last{};
        static bool tracked = false;
        const CarState* car = GetScenaricService().playerCarState;
        const qvPhysVehicle* vehicle = car != nullptr ? car->GetPhysVehicle() : nullptr;
        qvMathVec at{};
        float distance = -1.0f;
        if (vehicle != nullptr) {
            qvMathMatrix m;
            m.row[3] = qvMathVec{};
            qvPhysVehicle::GetWorldMatrix(vehicle, m);
            // The sectors' cells are laid out in physics space, the world less its floating origin.
            const qvMathVec origin = CWorldPosTracker::GetOrigin();
            at = qvMathVec{m.row[3].x - origin.x, m.row[3].y - origin.y, m.row[3].z - origin.z, 1.0f};
            const float dx = at.x - last.x;
            const float dz = at.z - last.z;
            distance = tracked ? std::sqrt(dx * dx + dz * dz) : 0.0f;
        }
        last = at;
        tracked = vehicle != nullptr;
        GetWorldService().ActivateSectorCells(at, distance);
    });
    // The spot sets' markers are spot meshes in the sectors' actor managers.
    static SpotMarkerHost spotMarkers;
    SetSpotActorHost(&spotMarkers);
    InstallSpotMeshHooks();
    InstallSpotContentHooks();
    // The pedestrians cast shadows and show in the reflection through the effects.
    InstallWorldEffectHooks();
    SetWorldPlayerFrameSource([](qvMathMatrix* frame) {
        const CarState* car = GetScenaricService().playerCarState;
        const qvPhysVehicle* vehicle = car != nullptr ? car->GetPhysVehicle() : nullptr;
        if (vehicle == nullptr) {
            return false;
        }
        qvPhysVehicle::GetWorldMatrix(vehicle, *frame);
        return true;
    });
    // Entering a spot: the frame on the road nearest to the spot, and the current mode asked to leave.
    SpotScreenHooks spots = GetSpotScreenHooks();
    spots.computeRouteTo = [](const qvMathVec& at, float, qvMathMatrix& frame) {
        GMERoadRecord record;
        if (!GM_GME::FindRoadPosition(at, &record, nullptr, nullptr, false)) {
            return false;
        }
        frame = record.frame;
        return true;
    };
    // The house entered, or the estate agency, is the current spot: the rooms of LIVING, GARAGE and
    // ESTATES are those of its bank.
    spots.prepare = [](int32_t what, const CSpot& spot) {
        if (what == kPrepareHouse || what == kPrepareEstate) {
            CSpotTable::SetCurrentIndex(CSpotTable::FindIndex(spot.id));
        }
    };
    spots.leaveCurrentMode = [] {
        if (GameMode* mode = GetCurrentGameMode()) {
            mode->RequestQuit();
        }
    };
    SetSpotScreenHooks(spots);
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
    access.roadPartBlocks = kDiscoveredSpotCells;
    RoadSetPlayerAccess(access);
    CarUpdateHooks car;
    car.gameModeKind = [](int32_t* participants) {
        *participants = 0;
        const GApplication* app = GetApplication();
        return GetCurrentGameMode() && app ? app->currentModeId : -1;
    };
    car.roadGroupUnlocked = [](int32_t group) {
        return GServicePlayerData::IsRoadUnlocked(GetPlayerDataService().GetPlayer(), group);
    };
    SetCarUpdateHooks(car);
    // The road network's debug views draw through the debug draw library; a triangle is a filled quad
    // whose last corner repeats its third.
    RoadDebugDraw draw;
    draw.line = &qvDebugDrawLine;
    draw.triangle = [](const qvMathVec& a, const qvMathVec& b, const qvMathVec& c, uint32_t colour,
                       qvRenderBatch* batch) {
        static const qvDebugQuad kTriangle[1] = {{0, 1, 2, 2}};
        const qvMathVec corners[3] = {a, b, c};
        qvMathMatrix identity{{qvMathVecAxisX, qvMathVecAxisY, qvMathVecAxisZ, qvMathVecAxisW}};
        qvDebugDrawShape(identity, colour, corners, kTriangle, 1, batch, kDebugDrawModeFilled);
    };
    RoadSetDebugDraw(draw);
    GMMapSetSuspendHook([](bool suspended) { GetBrandCarService().suspended = suspended ? 1 : 0; });
}

// The streaming debug menu's car switch sets the draw byte of every vehicle display model.
void InstallStreamingDebugHooks() {
    GetStreamingDebug().hooks.setVehiclesDrawn = [](bool drawn) {
        GServiceCarDisplay& display = GetCarDisplayService();
        for (int32_t i = 0; i < kCarModelPoolSize; ++i) {
            display.carModels[i].visible = drawn ? 1 : 0;
            display.bikeModels[i].visible = drawn ? 1 : 0;
            display.trafficModels[i].visible = drawn ? 1 : 0;
        }
    };
}

// Advertising stays off under the "nopub" switch and measures its billboards from the current camera.
void InstallPubHooks() {
    GServicePub& pub = GetPubService();
    pub.noAdvertising = [] { return g_commandLine != nullptr && g_commandLine->noAdvertising; };
    // The physics step changes and moves the current camera under its lock: the billboards measure a
    // copy taken under it (on the main thread, where advertising updates).
    pub.currentCamera = []() -> const qvRenderCamera* {
        static qvRenderCamera view;
        qvSysMutexLock hold(GetPhysicsService().lock);
        const CCameraBase* camera = GetCameraService().GetCurrentCamera();
        if (camera == nullptr) {
            return nullptr;
        }
        view = *camera;
        return &view;
    };
}

}  // namespace

// The vehicle sound: one instance per car that wants sound, driven from the car-state update under the
// physics lock; it reads the cars through the car link and the current camera's id and flags.
void InstallVehicleSoundHooks(CarHooks& hooks) {
    hooks.createSoundInstance = [](CarState& car) -> void* { return GetVehicleSoundService().CreateInstance(&car); };
    hooks.destroySoundInstance = [](void* instance) {
        GetVehicleSoundService().DestroyInstance(static_cast<VehicleSoundInstance*>(instance));
    };
    hooks.updateVehicleSound = [] { GetVehicleSoundService().UpdateInstances(); };
    hooks.currentCameraView = [](int32_t& cameraId, uint32_t& flags) {
        const GSCamera& cameras = GetCameraService();
        const CCameraBase* camera = cameras.GetCurrentCamera();
        if (camera == nullptr) {
            return false;
        }
        cameraId = cameras.GetCurrentCameraId();
        flags = camera->Flags;
        return true;
    };
    hooks.playerHornHeld = [] {
        const qvDevAction* horn = GetPlayerAction(0, kActionCarHorn);
        return horn != nullptr && horn->IsActive();
    };
    VehicleSoundCarLink& link = GetVehicleSoundService().carLink;
    link.fillInputs = CarSoundFill;
    link.describe = CarSoundDescribe;
    link.categories = CarSoundCategories;
    link.physicsState = CarSoundPhysicsState;
}

void InstallCarHooks() {
    CarHooks hooks = GetCarHooks();
    InstallVehicleSoundHooks(hooks);
    hooks.setStreamingPosition = [](const qvMathVec& position) { GetWorldService().SetStreamingPosition(position); };
    // A car released with its driver figure seated lets the figure go first.
    hooks.removeDriverAvatar = [](CarState& car, bool) { GetScenaricService().RemoveDriverAvatar(&car); };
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
        qvSysMutexLock hold(GetPhysicsService().lock);  // the physics thread moves the current camera
        const CCameraBase* camera = GetCameraService().GetCurrentCamera();
        if (camera == nullptr) {
            return false;
        }
        position = camera->Eye;  // the camera stands at its eye
        return true;
    };
    // The live HUD's movie takes the map switch; until the HUD has its movie nothing is written.
    hooks.setHudVariable = [](const char* path, int32_t value) {
        Hud* hud = GetHud();
        return hud != nullptr && hud->SetVariableInt(path, value);
    };
    // A cockpit screen shows the live HUD's map target, at the part of it the map uses; without the
    // target the interior keeps its own picture.
    hooks.satelliteMap = []() -> qvRenderTexture* {
        Hud* hud = GetHud();
        return hud != nullptr ? hud->minimap.TargetTexture() : nullptr;
    };
    hooks.hudMapScales = [](float& u, float& v) {
        Hud* hud = GetHud();
        if (hud == nullptr || hud->minimap.TargetTexture() == nullptr) {
            return false;
        }
        u = hud->minimap.UsedU();
        v = hud->minimap.UsedV();
        return true;
    };
    SetCarHooks(hooks);
    // The ambient boats and aircraft are heard from the current camera.
    // The physics thread moves the current camera under its lock.
    SetAmbientListenerSource([](qvMathVec& position) {
        qvSysMutexLock hold(GetPhysicsService().lock);
        const CCameraBase* camera = GetCameraService().GetCurrentCamera();
        if (camera == nullptr) {
            return false;
        }
        position = camera->Eye;
        return true;
    });
    SetAmbientCameraSource([](qvMathMatrix& frame) {
        qvSysMutexLock hold(GetPhysicsService().lock);
        const CCameraBase* camera = GetCameraService().GetCurrentCamera();
        if (camera == nullptr) {
            return false;
        }
        frame = camera->frame;  // rows: the camera's axes, then its position
        return true;
    });
    static VehicleDatabaseTexts texts(GetDatabaseService());
    qvPhysVehicle::SetCarTexts(&texts);
}

// The ambiance hears the places around the current camera's eye (world coordinates, the zones' own).
void InstallAmbianceHooks() {
    GetAmbianceService().SetListenerSource([](qvMathVec& position) {
        qvSysMutexLock hold(GetPhysicsService().lock);
        const CCameraBase* camera = GetCameraService().GetCurrentCamera();
        if (camera == nullptr) {
            return false;
        }
        position = camera->Eye;
        return true;
    });
}

// The birds are a detail group of the details service, with their page in the debug menu.
void InstallDetailGroups() {
    static Birds birds;
    GSDetails& details = GetDetailsService();
    if (details.FindGroup(kBirdsTypeCode) == nullptr) {
        details.AddGroup(&birds);
    }
    BirdsRegisterPages();
}

void ApplyMouseLevel() {
    const int32_t level = g_mouseLevelWanted.exchange(0);
    if (level != 0) {
        WindowSetMouseExclusive(g_qvSys.window, level == kSteadyMouseExclusive);
    }
}

void InstallServiceHooks() {
    InstallAiGameHooks();
    InstallAvatarHooks();
    InstallScenaricHooks();
    InstallDetailGroups();
    InstallAmbianceHooks();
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
    InstallPubHooks();
    InstallStreamingDebugHooks();
    InstallLocalizeHooks();
    InstallAchievementHooks();
    InstallAudioHooks();
    InstallCarHooks();
    InstallChallengeHooks();
    InstallSpotPlayerHooks();
    InstallCinematicHooks();
}

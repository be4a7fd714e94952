#include "modes/GMWorld.h"
#include "modes/PC_Options.h"

#include <algorithm>
#include <cmath>

#include "ai/AiCopMng.h"
#include "audio/GSAudio.h"
#include "camera/GSCamera.h"
#include "cars/CarState.h"
#include "cars/GServiceBrandCar.h"
#include "cars/GServiceCarDisplay.h"
#include "cars/GServiceCarState.h"
#include "data/GServiceDatabase.h"
#include "effects/GSPostFX.h"
#include "flash/GServiceFlash.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "frame/GSTimer.h"
#include "frame/GameModeNames.h"
#include "online/CSysMessageMgr.h"
#include "p2p/CP2PGameService.h"
#include "physics/GServicePhysics.h"
#include "player/CAchievement.h"
#include "player/CPlayerData.h"
#include "player/CPlayerGarage.h"
#include "player/CPlayerRecord.h"
#include "player/CPlayerStats.h"
#include "player/GSDevice.h"
#include "player/GServicePlayerData.h"
#include "player/MngAchievements.h"
#include "qvDev/qvDev.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/SCSpotMesh.h"
#include "vehicle/PlayerControls.h"
#include "world/CSpot.h"
#include "world/GSWeather.h"
#include "world/GServiceWorld.h"
#include "world/World.h"

namespace {

GMWorld* g_currentWorldMode = nullptr;
bool g_worldModeStarted = false;

// Metres the car has driven, as the last read-back left them.
float DrivenMetres(const CarState& car) { return car.phys.odometerMetres; }
int32_t DrivenUnits(const CarState& car) { return car.phys.odometerKm; }

// The start matrix of the player's car in world space: the world's default start position at the height.
// The car starts upright, heading along the world's reference frame (its third row, flattened): the
// default frame heads west along the start's road. A frame without a heading leaves the car's own.
qvMathMatrix WorldStartMatrix(float height) {
    const GServiceWorld& service = GetWorldService();
    const qvMathVec& start = service.defaultStartPosition;
    qvMathMatrix matrix = CarIdentityMatrix();
    const qvMathVec& heading = service.referenceFrame.row[2];
    const float length = std::sqrt(heading.x * heading.x + heading.z * heading.z);
    if (length > kWorldStartHeadingLeast) {
        const float fx = heading.x / length;
        const float fz = heading.z / length;
        matrix.row[0] = qvMathVec{fz, 0.0f, -fx, 0.0f};  // up x forward: the car's right
        matrix.row[2] = qvMathVec{fx, 0.0f, fz, 0.0f};
    }
    matrix.row[3] = qvMathVec{start.x, height, start.z, 1.0f};
    return matrix;
}

// The window has the focus; without a frame host (a mode run by hand) it counts as active.
bool ApplicationActive() {
    const GApplication* app = GetApplication();
    GFrameHost* host = app ? app->GetHost() : nullptr;
    return !host || host->IsApplicationActive();
}

}  // namespace

GMWorld* GetCurrentWorldMode() { return g_currentWorldMode; }
bool WorldModeStarted() { return g_worldModeStarted; }
void ResetWorldModeStarted() { g_worldModeStarted = false; }

GMWorld::GMWorld(uint32_t modeOptions) : options(modeOptions) {
    g_currentWorldMode = this;
    AddManagerLast(&hud);
}

GMWorld::~GMWorld() {
    DestroyGameMech();
    if (g_currentWorldMode == this) {
        g_currentWorldMode = nullptr;
    }
}

// ---- the mechanics ----

bool GMWorld::SetGameMech(int32_t kind, int32_t code) {
    DestroyGameMech();
    mechKind = kind;
    mechCode = code;
    mech = CreateGameMech(kind, code);
    if (!mech) {
        return true;
    }
    mech->owner = this;
    if (options & kWorldOptionEditorMechanics) {
        mech->StartEditing();
    } else {
        mech->Setup();
    }
    return true;
}

void GMWorld::DestroyGameMech() {
    if (mech) {
        // Nothing keeps the mechanics once they are gone.
        if (actors.GetGameMech() == mech) {
            actors.SetGameMech(nullptr);
        }
        if (hud.GetGameMech() == mech) {
            hud.SetGameMech(nullptr);
        }
        mech->Release();
        delete mech;
        mech = nullptr;
    }
}

void GMWorld::Init() {
    GMBase::Init();
    // Nothing of the world shows while the mode loads: Enter decides whether it waits for the ground.
    HoldWorldDrawing(true);
    SetGameMech(mechKind, mechCode);
    if (mech && !(options & kWorldOptionEditorMechanics)) {
        actors.SetGameMech(mech);  // the actors and the HUD answer to the running mechanics
        hud.SetGameMech(mech);
    }
    g_worldModeStarted = true;
    initClock = GetTimer().scaledTotalTime;
}

void GMWorld::Draw() {
    if (mech) {
        mech->Draw();
    }
}

void GMWorld::Exit() {
    HoldWorldDrawing(false);
    if (GetCurrentWorldMode()) {
        const float seconds = GetTimer().scaledTotalTime - initClock;
        CSysMessageMgr::LogStat(GameModeIdToName(ownModeId), "TIME", kWorldStatTime,
                                seconds > 0.0f ? static_cast<uint32_t>(seconds) : 0u);
    }
    GMBase::Exit();
    DestroyGameMech();
    GetP2PGameService().LeaveGame(kWorldLeaveGameReason);
}

void GMWorld::EnterSpotWithCinematic() {
    QV_LOG_WARN(g_gameLibrary, "GMWorld: the spot entry is not available in mode %d", ownModeId);
}

void GMWorld::StartMission() {
    QV_LOG_WARN(g_gameLibrary, "GMWorld: missions cannot start from mode %d", ownModeId);
}

World* GMWorld::GetWorldRecord() { return GetWorldService().GetWorld(); }

// The mode's movies know whether a mission's challenge runs ("/:state_Cha").
void GMWorld::OnFlashReady() {
    hud.BindMovies();
    GServiceFlash& flash = GetFlashService();
    if (qvFlashHandle movie = flash.GetMoviePlayer(0, kWorldMovieLayer)) {
        const bool challengeRuns = ownModeId == GAME_MODE_MISSION && mech && !mech->released;
        qvSysMutexLock hold(flash.flashLock);
        qvFlashSetVariableInt(movie, "/:state_Cha", challengeRuns ? 1 : 0);
    }
}

bool GMWorld::HasOnlinePlayer() const {
    return false;  // no network player record exists without a network game
}

CarState* GMWorld::PlayerCar() {
    GServiceCarState* cars = GetCarStateServicePtr();
    return cars ? cars->GetPlayerCarState() : nullptr;
}

// ---- entering and leaving ----

void GMWorld::Enter() {
    GMInterior::Enter();
    SetDrivingControls(true);
    paused = false;
    pausedByFocus = false;
    menuRequested = false;
    odometerBase = 0.0f;
    {
        const GPlayerOptions& seat = GetPlayerDataService().options;
        qvSysMutexLock hold(GetPhysicsService().lock);
        GetCameraService().SetSeatPosition(seat.seatPosition, seat.seatHeight);
    }
    GServiceScenaric& scenaric = GetScenaricService();
    if (!(options & kWorldOptionPlayerCar) || scenaric.tutorialState == kWorldTutorialStepNoCar) {
        GServiceScenaric::SetPlayerCarState(scenaric.playerRecord, nullptr);
    } else {
        PutPlayerCarOnRoad();
    }
    HoldWorldDrawing(awaitingGround);
    {
        qvSysMutexLock hold(GetPhysicsService().lock);
        GetCameraService().ResetCamera();
    }
    if (World* streamed = GetWorldService().GetWorld()) {
        streamed->OnEnterWorld();
    }
    // The world's start stops its spot streaming and only the start of a run that skips the login
    // starts it again: every open-world mode streams the spots' banks (their cut-scenes among them).
    GetWorldService().SetSpotStreamingFlags();
}

void GMWorld::Update(float dt, float t) {
    GMInterior::Update(dt, t);
    if (mech) {
        mech->Step(dt);
    }
    CheckResume();
    CheckPauseAction();
    GetPostFXService().StepPauseGlow(GetTimer().frameTime);  // by real time: the paused world has none
    if (awaitingGround) {
        PutPlayerCarOnRoad();
    }
}

void GMWorld::PutPlayerCarOnRoad() {
    const CPlayerCarSlot* slot = GetPlayerDataService().GetCurrentCarSlot();
    const int32_t carId = slot ? slot->GetVehicle() : 0;
    GetBrandCarService().EnsureFreePlaces(kWorldPlayerCarPlaces);  // the farthest show car makes room
    CarState* car = PlayerCar();
    if (!car && !GetWorldService().GetWorld()) {
        awaitingGround = false;
        QV_LOG_WARN(g_gameLibrary, "GMWorld: no world is loaded: the player's car is not made");
        return;
    }
    if (!car) {
        float ground = 0.0f;
        if (!StartGround(ground)) {
            return;  // the world is still streaming in around the start
        }
        CreatePlayerCar(carId, ground);
        car = PlayerCar();
    } else {
        if (awaitingGround) {
            EndGroundWait();  // a player's car came from elsewhere while the world streamed in: it is the one
        }
        // The car a mode left parked runs again; a mission's own steps decide when its car runs.
        if (ownModeId != GAME_MODE_MISSION) {
            SetCarParked(*car, false);
        }
        GServiceCarDisplay* display = GetCarDisplayServicePtr();
        if (car->displayModel && display) {
            display->SetPlayerModel(car->displayModel);
        }
    }
    GServiceScenaric::SetPlayerCarState(GetScenaricService().playerRecord, car);
    TakeSlotValues(carId);
    if (!car) {
        return;
    }
    // The player's figure takes the wheel.
    GServiceScenaric& scenaric = GetScenaricService();
    SCAvatarDriver* figure = scenaric.GetPlayerDriver();
    if (figure && car->driverAvatar != figure) {
        scenaric.RemoveDriverAvatar(car);
        scenaric.SeatDriverInCar(car, figure);
    }
    if (car->displayModel) {
        SlotConfig(slot, carColour).ApplyToModel(car->displayModel);
    }
    hud.ShowCarName(car);
    GServicePlayerData& data = GetPlayerDataService();
    {
        qvSysMutexLock hold(GetPhysicsService().lock);
        data.ApplyDrivingOptions(car->GetPhysVehicle());
        GSCamera& cameras = GetCameraService();
        cameras.ShakeScale = data.options.shakeCamera;
        cameras.BlurScale = data.options.radialBlur;
    }
    car->ApplyModelSpecifics();
    unitBase = DrivenUnits(*car);
    odometerBase = DrivenMetres(*car);
    // A new car: the statistics learn its class again before they count its distance and time.
    qvSysMutexLock hold(data.lock);
    if (CPlayerStats* stats = data.GetValues()) {
        stats->ForgetVehicleClass();
    }
}

// A car made before the world has streamed in its ground would fall through the island: the world streams
// around the start (the camera does not lead it away meanwhile) and the car is made once the terrain's
// height is known there (its sector's height map is in, which asks for its heightfield). After
// kWorldGroundWaitFrames the car is made at the start's own height.
qvMathVec GMWorld::StartPosition() const {
    return hasPlayerStart ? playerStart.row[3] : GetWorldService().defaultStartPosition;
}

qvMathMatrix GMWorld::StartMatrix(float height) const {
    if (!hasPlayerStart) {
        return WorldStartMatrix(height);
    }
    qvMathMatrix matrix = playerStart;
    matrix.row[3].y = height;
    return matrix;
}

bool GMWorld::StartGround(float& ground) {
    GServiceWorld& service = GetWorldService();
    if (!awaitingGround) {
        awaitingGround = true;
        groundWaitFrames = 0;
        cameraFeedKept = world.flags[kWorldFlagCameraFeeds];
        world.flags[kWorldFlagCameraFeeds] = 0;
        service.SetStreamingPosition(StartPosition());
        HoldWorldDrawing(true);
    }
    const qvMathVec start = StartPosition();
    qvMathVec probe = start;
    probe.y += kWorldGroundProbeHeight;
    ground = GetPhysicsService().GetGroundHeight(probe, nullptr, false, true, nullptr);
    // The first view shows the start whole: the sectors around it and their area are in too.
    const bool found = ground != kTerrainNoGround && service.IsAreaLoaded(start, true, true);
    if (!found && ++groundWaitFrames < kWorldGroundWaitFrames) {
        return false;
    }
    if (!found) {
        QV_LOG_WARN(g_gameLibrary, "GMWorld: no ground under the start after %d frames: the car starts at %.1f",
                    groundWaitFrames, start.y);
        ground = start.y;
    }
    EndGroundWait();
    return true;
}

void GMWorld::EndGroundWait() {
    world.flags[kWorldFlagCameraFeeds] = cameraFeedKept;
    awaitingGround = false;
    HoldWorldDrawing(false);
}

void GMWorld::HoldWorldDrawing(bool hold) {
    if (World* streamed = GetWorldService().GetWorld()) {
        streamed->drawHeld = hold ? 1 : 0;
    }
}

void GMWorld::CreatePlayerCar(int32_t carId, float ground) {
    const CPlayerCarSlot* slot = GetPlayerDataService().GetCurrentCarSlot();
    CarCreateRequest request;
    request.transform = StartMatrix(ground + kWorldStartLift);
    request.hasTransform = 1;
    // A new profile's slot has no colour yet (-1): the car is made in its first colour row, the one the
    // mode keeps for it, rather than in its bank's bare paint.
    const int32_t colour = SlotColourOf(slot, carId);
    const int32_t rim = slot ? slot->link5 : -1;
    const uint64_t pack = slot && slot->packId != ~uint64_t{0} ? slot->packId : 0;
    if (!GetCarStateService().CreateCar(carId, colour, rim, pack, false, 0, true, &request, kCarCreatePlayer, -1,
                                        true)) {
        QV_LOG_ERR(g_gameLibrary, "GMWorld: the player's car %d could not be made", carId);
    }
}

void GMWorld::TakeSlotValues(int32_t carId) {
    const CPlayerCarSlot* slot = GetPlayerDataService().GetCurrentCarSlot();
    carColour = SlotColourOf(slot, carId);
    carRim = slot ? slot->link5 : -1;
    carThird = slot ? slot->link6 : -1;
}

int32_t GMWorld::SlotColour(int32_t slotColour, bool carHasColours) {
    return slotColour == -1 && carHasColours ? 0 : slotColour;
}

CarConfig GMWorld::SlotConfig(const CPlayerCarSlot* slot, int32_t colour) {
    CarConfig config;
    if (!slot || !slot->IsUsed()) {
        return config;
    }
    config.SetVehicleId(slot->GetVehicle());
    config.afterMarketKind = slot->extra;
    config.colourIndex = colour;
    for (int32_t i = 0; i < kCarConfigOptionCount; ++i) {
        config.options[i] = static_cast<int32_t>(qvSysReadLE32(slot->links[i]));
    }
    config.rimId = slot->link5;
    config.value = slot->link6;
    config.valid = 1;
    return config;
}

int32_t GMWorld::SlotColourOf(const CPlayerCarSlot* slot, int32_t carId) {
    GServiceDatabase& db = GetDatabaseService();
    const uint8_t* row = db.FindVehicle(carId);
    return SlotColour(slot ? slot->link0 : -1, row && db.GetNthColourOfCar(row, 0));
}

void GMWorld::Leave() {
    GMInterior::Leave();
    if (CarState* car = PlayerCar()) {
        GetScenaricService().RemoveDriverAvatar(car);  // the player's figure leaves the wheel
        // The window's close ends the program as the menu's quit does.
        const bool quitting = GetPlayerDataService().IsQuitting() || GameModeIsQuitRequested() ||
                              CurrentModeId() == GAME_MODE_OUTRO_DEMO;
        if (quitting) {
            ReleasePlayerCar(car);
        } else {
            SetCarParked(*car, true);  // the car waits where it stands for the next mode
        }
    }
    if (awaitingGround) {
        EndGroundWait();
    }
    HoldWorldDrawing(false);  // the next mode draws the world as it finds it
    // The player's model no longer reflects the world; the next driving mode binds its car again.
    GServiceCarDisplay* display = GetCarDisplayServicePtr();
    if (display && display->GetPlayerModel()) {
        display->SetPlayerModel(nullptr);
    }
    if (World* streamed = GetWorldService().GetWorld()) {
        streamed->OnLeaveWorld();
    }
    if (menuShown) {
        menuShown = false;
        LeavePause(true);
    }
    GetPostFXService().EndPauseGlow();
    GetAiCopMng().ReleaseVoices();  // the police's radio falls silent with the mode
}

void GMWorld::SetCarParked(CarState& car, bool parked) {
    qvPhysVehicle* vehicle = car.GetPhysVehicle();
    if (!vehicle) {
        return;
    }
    if (parked) {
        vehicle->RequestPause(1);
    } else {
        vehicle->RequestResume(1);
    }
}

void GMWorld::ReleasePlayerCar(CarState* car) {
    GetCarStateService().ReleaseCarStateEx(car, false, false);  // its resources and pool slot go too
    GServiceScenaric& scenaric = GetScenaricService();
    if (scenaric.playerCarState == car) {
        GServiceScenaric::SetPlayerCarState(scenaric.playerRecord, nullptr);
    }
}

// ---- the pause ----

void GMWorld::EnterPause(bool show) {
    if (show) {
        GSAudio& audio = GetAudioService();
        audio.SetClientMask(audio.GetClientMask("MixMenu"));
        GetWeatherService().enabled = false;
        GSTimer& timer = GetTimer();
        timer.normalScale = timer.currentScale;
        timer.currentScale = 0.0f;
        GetPostFXService().EnterPauseGlow();
    }
    OnPauseShown();
}

void GMWorld::OnPauseShown() {
    hud.GotoLabel("gps", true);
    SetDrivingControls(false);
    menuShown = true;
}

void GMWorld::LeavePause(bool show) {
    if (show) {
        GetAudioService().RequestModeMix();  // the pause's mix gives way to the mode's
        GSWeather& weather = GetWeatherService();
        weather.enabled = true;
        weather.AddDayTime(kDayTimeMidnight);  // the listeners take up the clock again
        if (!quitRequested) {
            GSTimer& timer = GetTimer();
            timer.currentScale = timer.normalScale;
        }
        GetPostFXService().LeavePauseGlow();
    }
    SetDrivingControls(true);
}

void GMWorld::ShowMenu(bool show) {
    if (!show) {
        menuRequested = false;
        return;
    }
    if (paused) {
        LeavePause(true);
    }
    const char* menu = hud.HasClip("/menus") ? "/menus" : hud.HasClip("/menu") ? "/menu" : nullptr;
    if (menu) {
        hud.GotoLabel("hud", false);
        if (hud.IsClipVisible(menu)) {
            hud.SetClipVisible(menu, false);
            hud.SetClipVisible("/help", false);
        }
    }
    if (qvFlashHandle gauges = GetFlashService().GetPlayerByName("GAUGES")) {
        GServiceFlash& flash = GetFlashService();
        qvSysMutexLock hold(flash.flashLock);
        qvFlashGotoLabel(gauges, "on", "/", true);
    }
    paused = false;
    menuShown = false;
    menuRequested = true;
}

// The pause action (the menu action, or the window losing the focus) opens the pause menu while the
// driving view shows: the HUD's "/HUD" clip is up, the mode's movies are shown, the screen's fade is
// idle and nothing else holds the screen.
void GMWorld::CheckPauseAction() {
    if (!(options & kWorldOptionPauseMenu) || paused || menuRequested || quitRequested) {
        return;
    }
    qvDevAction* action = GetPlayerAction(0, kActionMenuPause);
    if (!action || (!action->WasActivated() && ApplicationActive())) {
        return;
    }
    const MngFade* fading = MngFade::Current();
    if (!hud.Movie() || !GetFlashService().AnyMovieInState(kWorldMovieLayer, kWorldMovieStateShown) ||
        !fading || (fading->flags & kMngFadeRunning) != 0 || !hud.IsClipVisible("/HUD")) {
        return;  // nothing pauses while a fade runs
    }
    paused = true;
    pausedByFocus = !ApplicationActive();
    action->stateFlags &= static_cast<uint8_t>(~kDevActionActivated);
    EnterPause(true);
}

// The pause page's own menu answers the player with "paou". A page without one (the sample HUD's
// panel) is left as it was entered: the pause action again, or the focus coming back to the window
// when losing it paused the game. While the options' root menu shows over it, the menu resumes the game.
void GMWorld::CheckResume() {
    const PC_Options& optionsMenu = GetPCOptions();
    if (!paused || !menuShown || quitRequested || PausePageHasMenu() || optionsMenu.rootOpen || optionsMenu.closing) {
        return;
    }
    qvDevAction* action = GetPlayerAction(0, kActionMenuPause);
    const bool pressed = action && action->WasActivated();
    const bool focusBack = pausedByFocus && ApplicationActive();
    if (!pressed && !focusBack) {
        return;
    }
    if (action) {
        action->stateFlags &= static_cast<uint8_t>(~kDevActionActivated);  // the press does not pause again
    }
    hud.GotoLabel("hud", true);  // what the page's menu does on its way out
    OnScreenCommand(FlashCode4("paou"));
}

bool GMWorld::PausePageHasMenu() const {
    const char* menu = hud.HasClip("/menus") ? "/menus" : hud.HasClip("/menu") ? "/menu" : nullptr;
    return menu && hud.HasButton(menu);
}

// The player's driving controls: off while the pause menu shows.
void GMWorld::SetDrivingControls(bool on) { GetDeviceService().controlsBlocked = !on; }

void GMWorld::SaveOnMenu() {
    // A mission whose mechanics are between two of its steps saves at its own end.
    if (ownModeId == GAME_MODE_MISSION && mech &&
        (mech->state == kGameMechTypeMulti || mech->state == kGameMechTypeClub)) {
        return;
    }
    GServicePlayerData& data = GetPlayerDataService();
    if (!data.autoSaveEnabled || !data.IsSavingEnabled()) {
        return;
    }
    data.ShowWaitingMessage(kWorldSaveMessageTextId, kWorldSaveMessageTime);
    data.Save();
    data.autoSaveState = 0;
}

void GMWorld::StopRunningCinematic() {
    for (int32_t slot = 0; slot < kInteriorCinematicSlots; ++slot) {
        SCCinematic* cinematic = GetCinematic(slot);
        if (cinematic && cinematic->IsPlaying()) {
            cinematic->Stop(true);
            return;
        }
    }
}

bool GMWorld::OnScreenCommand(uint32_t code) {
    switch (code) {
    case FlashCode4("paou"):
        paused = false;
        pausedByFocus = false;
        menuShown = false;
        LeavePause(true);
        return true;
    case FlashCode4("afok"): SaveOnMenu(); return true;
    case FlashCode4("pain"): OnPauseAnswer(); return true;
    case FlashCode4("skip"): StopRunningCinematic(); return true;
    default: return false;
    }
}

bool GMWorld::OnScreenCommandText(const char* command) {
    if (!command) {
        return false;
    }
    return OnScreenCommand(FlashCode(command)) || (mech && mech->HandleMenuCommand(command));
}

// ---- the distance driven ----

// The spot the car stands in becomes the mechanics' target; leaving it, or its mesh going, leaves none.
void GMWorld::OnSpotNotice(const uint8_t* spotRecord, int32_t notice) {
    if (notice == kSCSpotNoticeInside) {
        spotInside = spotRecord;
        if (mech) {
            const int32_t index = spotRecord ? CSpotTable::FindIndex(CSpotDataRecord(spotRecord).Id()) : -1;
            mech->SetTargetSpot(CSpotTable::GetRecord(index), spotRecord, index);
        }
    } else if ((notice == kSCSpotNoticeLeft || notice == kSCSpotNoticeReleased) && spotInside == spotRecord) {
        spotInside = nullptr;
        if (mech && mech->target.spotRecord == spotRecord) {
            mech->ClearTarget();
        }
    }
}

void GMWorld::AccountDistance() {
    const CarState* car = PlayerCar();
    if (!car) {
        return;
    }
    const float metres = DrivenMetres(*car);
    const float km = (metres - odometerBase) * kWorldMetresToKm;
    odometerBase = metres;
    GServicePlayerData& data = GetPlayerDataService();
    qvSysMutexLock hold(data.lock);
    if (CPlayerRecord* record = data.GetPlayerRecord()) {
        record->AddDistance(km);
    }
    if (CPlayerStats* stats = data.GetValues()) {
        stats->AddDistance(km);
    }
    if (CPlayerCarSlot* slot = data.GetCurrentCarSlot()) {
        slot->mileage += km;
    }
}

bool GMWorld::CheckDrivenUnits() {
    const CarState* car = PlayerCar();
    if (!car || DrivenUnits(*car) < unitBase + 1) {
        return false;
    }
    GServicePlayerData& data = GetPlayerDataService();
    if (data.autoSaveEnabled) {
        data.RequestAutoSave(kAutoSaveEventArm);
    }
    if (MngAchievements* achievements = data.GetUnlockFlags()) {
        achievements->Update(kAchvEventRoads, true);
    }
    unitBase = DrivenUnits(*car);
    return false;
}

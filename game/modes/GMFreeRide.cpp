#include "modes/GMFreeRide.h"

#include <cmath>
#include <cstring>

#include "ai/AiCopMng.h"
#include "ai/GS_AI.h"
#include "ai/AiPool.h"
#include "camera/CCameraGPS.h"
#include "camera/CameraTransitionRequest.h"
#include "camera/GSCamera.h"
#include "cars/CarResources.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "cars/SCCarPosition.h"
#include "cars/CarInfringement.h"
#include "data/GServiceDatabase.h"
#include "effects/GServicePub.h"
#include "flash/GServiceFlash.h"
#include "hud/GMMap.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "frame/GSTimer.h"
#include "frame/GameModeNames.h"
#include "physics/GServicePhysics.h"
#include "player/CDiscoveredSpots.h"
#include "player/CPlayerData.h"
#include "player/CPlayerGarage.h"
#include "player/GServicePlayerData.h"
#include "player/MngAchievements.h"
#include "qvPhys/qvPhysTerrain.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"
#include "qvSys/qvSysTime.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/Entity.h"
#include "scenaric/ExtraChallenge.h"
#include "scenaric/SCCinematic.h"
#include "scenaric/SCTypeCode.h"
#include "world/CSpot.h"
#include "world/CWorldPosTracker.h"
#include "world/GServiceWorld.h"
#include "world/MngSpots.h"
#include "world/World.h"

namespace {

// The pending mode request of the camera transitions' end.
bool g_modeRequestPending = false;
int32_t g_modeRequest = 0;

bool g_spotsMenuReady = false;


const char* const kTargetModeNames[kFreeRideTargetModeNames] = {"solo", "multi", "club", "GMT_Error"};
const char* const kTargetTypeNames[kFreeRideTargetTypeNames] = {
    "timeAttack", "speed",   "driving", "race",     "bikeDealer", "carDealer", "carRental", "carWash",
    "estates",    "goodies", "tuning",  "home",     "forsale",    "club",      "driveIn",   "carPaint"};

constexpr uint8_t kTargetKindBikeDealer = 2;
constexpr uint8_t kTargetKindTuning = 4;
constexpr uint8_t kServicePaint = 1;
constexpr uint8_t kServiceSpecial = 9;
constexpr uint32_t kCarFlagSpecialService = 0x40;
constexpr int32_t kLockTextSize = 512;
constexpr uint8_t kDrivingHelpOwnedByGame = 2;  // the install set the help of the game's own vehicles
constexpr uint8_t kDrivingHelpNeutral = 3;      // every aid held neutral

bool TutorialRunning() { return GetScenaricService().IsStateActive(); }

qvPhysVehicle* PlayerVehicle() {
    CarState* car = GMWorld::PlayerCar();
    return car ? car->GetPhysVehicle() : nullptr;
}

// The player's car may not enter a spot while its vehicle is held in its entry-blocking drive state.
bool IsEntryBlocked(const qvPhysVehicle& vehicle) { return vehicle.recovery.driveState == 1; }

const CPlayerCarSlot* CurrentSlot() { return GetPlayerDataService().GetCurrentCarSlotIfUsed(); }

const uint8_t* CurrentVehicleRow() {
    const CPlayerCarSlot* slot = CurrentSlot();
    return slot ? GetDatabaseService().FindVehicle(slot->GetVehicle()) : nullptr;
}

bool IsService(const CGameMechTarget& target, uint8_t subKind) {
    return target.kind == kSpotService && target.subKind == subKind;
}

bool SlotIsSpecial() {
    const CPlayerCarSlot* slot = CurrentSlot();
    return slot && slot->state == kFreeRideSlotStateSpecial;
}

// A reward still pending keeps its place locked.
bool IsUnlockPending(uint64_t id) {
    CPlayerData* player = GetPlayerDataService().GetPlayer();
    return player && player->GetAchievements()->IsRewardPending(id);
}

}  // namespace

GMFreeRide::GMFreeRide() : GMWorld(kWorldOptionsDriving) {
    mechKind = kGameMechKindFreeRide;
    mechCode = kFreeRideMechCode;
    MngBase* const managers[] = {&bookmarks, &meetings, &photoMode, &labels,
                                 &logos,     &inGameMenu, &mapCamera, &chat};
    for (MngBase* manager : managers) {
        AddManagerLast(manager);
    }
    inGameMenu.enterMap = [](void* mode) { static_cast<GMFreeRide*>(mode)->RequestMap(); };
    inGameMenu.mapOwner = this;
    const GApplication* app = GetApplication();
    if (app && app->previousModeId == kFreeRideMapModeId &&
        GetScenaricService().tutorialState != kFreeRideTutorialMapStep) {
        transitionFlags = kFreeRideFlagsAfterMap;
        warmUpFrames = kFreeRideWarmUpAfterMap;
    }
}

// ---- the pending mode request ----

void GMFreeRide::RequestModeLater(int32_t modeId) {
    g_modeRequest = modeId;
    g_modeRequestPending = true;
}

bool GMFreeRide::IsModeRequestPending() { return g_modeRequestPending; }
int32_t GMFreeRide::PendingModeRequest() { return g_modeRequest; }

void GMFreeRide::ClearModeRequest() {
    g_modeRequestPending = false;
    g_modeRequest = 0;
}

// ---- the movies ----

bool GMFreeRide::SpotsMenuReady() { return g_spotsMenuReady; }

uint64_t GMFreeRide::DrivingHelpText(int32_t level) { return MngInGameMenu::DrivingHelpText(level); }

void GMFreeRide::OnFlashReady() {
    GMWorld::OnFlashReady();
    qvFlashHandle movie = hud.Movie();
    if (!movie) {
        return;
    }
    int32_t level = -1;
    {
        GServicePhysics& physics = GetPhysicsService();
        qvSysMutexLock hold(physics.lock);
        level = physics.playerDrivingOptions.drivingHelpLevel;
    }
    MngFlashLocalize* localize = MngFlashLocalize::Get();
    if (const uint64_t text = DrivingHelpText(level); text != 0 && localize) {
        GServiceFlash& flash = GetFlashService();
        qvSysMutexLock hold(flash.flashLock);
        localize->SetVariableText(movie, "/:DVLevel", text, kNoLocalizeArguments);
    }
    if (CPlayerData* player = GetPlayerDataService().GetPlayer()) {
        hud.SetVariableInt("/:nb_houses", player->GetGarage()->CountOwnedHouses());
    }
    inGameMenu.SetPlayer(movie);
    if (spotsList.Attach(kSpotListPath, movie)) {
        screen.UnregisterWidget(&spotsList);
        screen.RegisterWidget(FlashCode(kSpotListKey), &spotsList);
    }
    g_spotsMenuReady = true;
}

// ---- names ----

int32_t GMFreeRide::CarParkKind(int32_t previousModeId) {
    switch (previousModeId) {
    case GAME_MODE_BOOTMENU:
    case GAME_MODE_LOGIN: return kCarParkFromLogin;
    case GAME_MODE_MAP:
    case GAME_MODE_MISSION:
    case GAME_MODE_EDITOR:
    case GAME_MODE_INSTANTCHALLENGE:
    case GAME_MODE_ESTATES: return kCarParkFromPlace;
    default: return kCarParkDefault;
    }
}

const char* GMFreeRide::TargetModeName(int32_t index) {
    return kTargetModeNames[index >= 0 && index < kFreeRideTargetModeNames ? index : 0];
}

const char* GMFreeRide::TargetTypeName(int32_t index) {
    return kTargetTypeNames[index >= 0 && index < kFreeRideTargetTypeNames ? index : 0];
}

// ---- the lifecycle ----

void GMFreeRide::Init() {
    MngSpots::enteringSpot = 0;  // no spot entry is under way
    PendingArrival& pending = GetPendingArrival();
    arrival = pending;
    pending = PendingArrival{};
    arrivalCinematic = nullptr;
    arrivalPlaying = false;
    if (arrival.pending && arrival.kind == kFreeRideArrivalFromSpot && !PrepareArrival()) {
        arrival.pending = false;
    }
    GetInstantChallengeLaunch().launched = false;  // no invitation launches from an earlier free ride
    const GApplication* app = GetApplication();
    GServicePub& pub = GetPubService();
    if ((!app || app->previousModeId != kFreeRideMapModeId) && !pub.IsOff()) {
        pub.RestartManager();
    }
    GMWorld::Init();
}

void GMFreeRide::Enter() {
    GetPhysicsService().freeRide = 1;
    drivingAllowed = false;
    ClearModeRequest();
    StartPolice();
    const GApplication* app = GetApplication();
    const int32_t previous = app ? app->previousModeId : -1;
    carParkKind = CarParkKind(previous);
    ChooseCarParkStart();
    GMWorld::Enter();
    StoreParkingPosition();
    if (arrival.pending) {
        HoldCarForArrival();
    } else {
        drivingAllowed = true;
    }
    RestorePoliceRecord();
    music.Reset();
    if (mech) {
        mech->SetState(kFreeRideMechStatePlacing);  // the mechanics start placing the car
    }
    spotPanelTimer = 0.0f;
    spotPanelShown = false;
    nearbySpot = nullptr;
    mapReturnRunning = false;
    if (previous == kFreeRideMapModeId) {
        SetMovieFilter(true);
        PlaceMapCamera();
        if (IsMapCameraCurrent()) {
            ShowMenu(true);
        }
        StartMapDescent();
    } else {
        GetWorldService().SetDrivingFlags();
    }
    if (!TutorialRunning()) {
        CollectMissionActors();
    }
    ApplyPlayerDrivingHelp();
}

void GMFreeRide::Update(float dt, float t) {
    HandleModeRequest();
    StepArrival();
    GMWorld::Update(dt, t);
    CheckDrivenUnits();
    AccountDistance();
    if (mapReturnRunning) {
        StepMapDescent(GetTimer().frameTime);
    }
    StepMissions();
    FollowConvoy();
}

void GMFreeRide::Leave() {
    GetPhysicsService().freeRide = 0;
    g_spotsMenuReady = false;
    screen.UnregisterWidget(&spotsList);
    AiCopMng& police = GetAiCopMng();
    police.SuspendPolice();
    police.DisableDispatcher();
    SavePoliceRecord();
    HideSpotPanel();
    if (mapReturnRunning) {
        EndMapReturn();  // the car is not left parked
    }
    SetMovieFilter(false);
    if (arrivalCinematic) {
        arrivalCinematic->Stop(true);
        arrivalCinematic = nullptr;
    }
    arrivalPlaying = false;
    TakeCarBackFromArrival();  // an arrival that never played leaves the car's marks as it found them
    LeaveMissions();
    PlaceMapCamera();  // the map that may follow opens over the car
    GMWorld::Leave();
}

// The mission actors leave the mode's actors; the current mission and its marker go.
void GMFreeRide::LeaveMissions() {
    ForgetMissionActor();
    DestroyMissionMarker();
    for (int32_t i = 0; i < missionActorCount; ++i) {
        actors.RemoveObject(missionActors[i]);
    }
    missionActorCount = 0;
    missionRetry = nullptr;
    missionIntro = nullptr;
    missionLoop = nullptr;
    entryCinematic = nullptr;
    entrySpot = nullptr;
    if (World* world = GetWorldService().GetWorld()) {
        world->currentMission = nullptr;
    }
}

// An alert still raised when the mode ends for anything but the map takes the bots with it; the police
// go in any case.
void GMFreeRide::Exit() {
    GMWorld::Exit();
    AiCopMng& police = GetAiCopMng();
    const GApplication* app = GetApplication();
    const bool toMap = app && app->currentModeId == kFreeRideMapModeId;  // the next mode by now
    if (police.dispatcherAlert && !toMap) {
        police.SuspendPolice();
        GetAiPool().DisableBots();
    }
    police.SuspendPolice();  // the dispatcher's alert goes with it
    GetAiPool().DisableCops();
    MngSpots::enteringSpot = 0;
    GServicePub& pub = GetPubService();
    if (!pub.IsOff() && pub.manager) {
        pub.manager->Term();  // the billboards' refresh stops with the free ride
    }
    UnloadMissionBank();
    ClearModeRequest();
}

// A replaceable mission bank stays loaded for the next mode that wants one.
void GMFreeRide::UnloadMissionBank() {
    GScenaricBankSlot* slot = missionBank;
    missionBank = nullptr;
    if (!slot || slot->kind == kScenaricBankSlotFree || slot->kind == kScenaricBankSlotReplaceable) {
        return;
    }
    GetScenaricService().UnloadBank(slot->bank, slot->image);
    slot->kind = kScenaricBankSlotFree;
}

// ---- the arrival from a spot ----

bool GMFreeRide::PrepareArrival() {
    if (!arrival.spot) {
        return true;  // the tutorial's own arrival: it prepares itself
    }
    const uint8_t* record = CSpotDataTable::Find(arrival.spot->id);
    auto* cinematic = static_cast<SCCinematic*>(CSpot::FindCinematic(record, kArrivalCinematicName, nullptr));
    if (!cinematic) {
        return false;
    }
    cinematic->listener = this;
    cinematic->hidden = false;
    arrivalCinematic = cinematic;
    const qvMathVec& at = arrival.spot->position;
    GetWorldService().SetReferenceFrame(qvMathVec{at.x, at.y, at.z, 1.0f});
    return true;
}

// The cut-scene starts behind a fade-in once the warm-up is over and the movies are set up; until then
// the screen stays covered. The car is the player's from then on.
void GMFreeRide::StepArrival() {
    if (!arrivalCinematic || arrivalPlaying) {
        return;
    }
    if ((transitionFlags & kTransitionWarmUp) || !flashSettingsApplied) {
        fade.flags |= kMngFadeHold;
        return;
    }
    fade.duration = arrivalCinematic->fadeTime * 0.001f;
    fade.elapsed = 0.0f;
    fade.flags = (fade.flags | kMngFadeRunning | kMngFadeIn) & ~kMngFadeHold;
    SetPlayerCarParked(false);
    TakeCarBackFromArrival();
    arrivalPlaying = true;
    arrivalCinematic->PlayFrom(0);
}

void GMFreeRide::OnCinematicEvent(int32_t event, SCCinematic* cinematic) {
    if (cinematic && cinematic == arrivalCinematic) {
        if (event == kCinematicEventFinished) {
            arrivalCinematic = nullptr;
            arrivalPlaying = false;
            arrival.pending = false;
            drivingAllowed = true;
        }
        return;
    }
    if (cinematic && (cinematic == missionIntro || cinematic == missionLoop || cinematic == entryCinematic)) {
        OnMissionCinematicEvent(event, cinematic);
        return;
    }
    GMWorld::OnCinematicEvent(event, cinematic);
}


// ---- the start ----

// Coming from the front end, the car starts at the mode's car park of that kind; without one the world
// streams to where the car parks (the kept position, else the road at the player's home) and the car
// starts there. Without either, and after the map or a place (where the car was left), it starts at
// the world's own start, heading along the world's reference frame.
void GMFreeRide::ChooseCarParkStart() {
    hasPlayerStart = false;
    if (carParkKind == kCarParkDefault || carParkKind == kCarParkFromPlace) {
        return;
    }
    if (const SCCarPosition* park = CarParking::FindCarPark(actors, carParkKind)) {
        playerStart = park->matrix;
        hasPlayerStart = true;
        return;
    }
    // At the world's own start the world keeps its reference frame and streaming position.
    const qvMathVec& worldStart = GetWorldService().defaultStartPosition;
    const qvMathMatrix where = CarParking::GetCarParkingPosition(actors, carParkKind);
    if (where.row[3].x == worldStart.x && where.row[3].z == worldStart.z) {
        return;
    }
    qvMathMatrix parking;
    if (CarParking::SetStreamingToParking(actors, carParkKind, false, &parking)) {
        playerStart = parking;
        hasPlayerStart = true;
    }
}

qvMathMatrix GMFreeRide::ParkingPosition() const {
    qvMathMatrix matrix = CarParking::GetCarParkingPosition(actors, carParkKind);
    qvMathVec probe = matrix.row[3];
    probe.y += kWorldGroundProbeHeight;
    const float ground = GetPhysicsService().GetGroundHeight(probe, nullptr, false, true, nullptr);
    if (ground != kTerrainNoGround) {
        matrix.row[3].y = ground;
    }
    return matrix;
}

// The mechanics park the player's car there when it comes back from a place.
void GMFreeRide::StoreParkingPosition() {
    if (mech && mech->kind == kGameMechKindFreeRide) {
        static_cast<CGameMechFreeRide*>(mech)->SetParkingPosition(ParkingPosition());
    }
}

// The arrival's cut-scene hands the car to the player; until it plays the car waits, parked.
// While it waits the car's AI record is idle and the mode does not count as a user of its resources.
// The car service's pool lock guards the resources' user counts.
void GMFreeRide::HoldCarForArrival() {
    SetPlayerCarParked(true);
    CarState* car = PlayerCar();
    if (!car || arrivalHoldsCar) {
        return;
    }
    car->aiIdle = 1;
    arrivalHoldsCar = true;
    qvSysMutexLock hold(GetCarStateService().poolLock);
    arrivalGaveUpUse = car->bankSet && car->bankSet->referenceCount > 0;
    if (arrivalGaveUpUse) {
        --car->bankSet->referenceCount;
    }
}

// The car is the player's again: its AI record busy, the mode a user of its resources once more.
void GMFreeRide::TakeCarBackFromArrival() {
    CarState* car = PlayerCar();
    if (arrivalHoldsCar && car) {
        car->aiIdle = 0;
        qvSysMutexLock hold(GetCarStateService().poolLock);
        if (arrivalGaveUpUse && car->bankSet) {
            ++car->bankSet->referenceCount;
        }
    }
    arrivalHoldsCar = false;
    arrivalGaveUpUse = false;
}

// ---- the driving help ----

void GMFreeRide::ApplyDrivingHelp(qvPhysVehicle& vehicle, int32_t level) {
    if (vehicle.drivingHelpOn == kDrivingHelpOwnedByGame || vehicle.drivingHelpOn == kDrivingHelpNeutral) {
        return;
    }
    vehicle.SetDrivingHelpLevel(level);
}

void GMFreeRide::ApplyPlayerDrivingHelp() {
    qvPhysVehicle* vehicle = PlayerVehicle();
    if (!vehicle) {
        return;
    }
    GServicePhysics& physics = GetPhysicsService();
    qvSysMutexLock hold(physics.lock);
    ApplyDrivingHelp(*vehicle, physics.playerDrivingOptions.drivingHelpLevel);
}

// ---- the police ----

// Outside the tutorial the police watch the player at full weight; during it they stay suspended and
// count nothing.
void GMFreeRide::StartPolice() {
    AiCopMng& police = GetAiCopMng();
    const bool tutorial = TutorialRunning();
    police.SetPoliceFactor(tutorial ? kPoliceFactorTutorial : kPoliceFactorNormal);
    GetAIService().SetPoliceFactorDefault(tutorial ? kPoliceFactorTutorial : kPoliceFactorNormal);
    police.EnableDispatcher();
    police.suspended = tutorial;
}

// An instant challenge runs its own police: the player car's record waits for the next free ride.
void GMFreeRide::SavePoliceRecord() {
    const GApplication* app = GetApplication();
    CarState* car = PlayerCar();
    if (app && app->currentModeId == kFreeRideInstantChallengeId && car) {  // the next mode by now
        GetAiCopMng().SavePlayerRecord(car->infringement);
    }
}

// The record comes back with its offences forgiven.
void GMFreeRide::RestorePoliceRecord() {
    CarState* car = PlayerCar();
    if (car && GetAiCopMng().RestorePlayerRecord(car->infringement)) {
        car->infringement.Reset();
    }
}

// ---- the map's return ----

// Back from the map: the car waits, parked, while the camera comes down to it; the descent's end
// hands the car back to the player through the pending request.
void GMFreeRide::StartMapDescent() {
    mapReturnRunning = true;
    descentTime = 0.0f;
    CameraTransitionRequest& request = GetCameraTransitionRequest();
    request.kind = kInteriorMapTransitionKind;
    request.from = 1;
    request.to = 0;
    request.duration = kFreeRideDescentSeconds;
    request.pending = true;
    SetPlayerCarParked(true);
    ShowMapMovies(false);
}

// The transition camera does not fly yet: the descent lasts its duration from the moment the car is
// there, then ends as the transition's end callback would.
void GMFreeRide::StepMapDescent(float dt) {
    if (!PlayerCar()) {
        return;
    }
    SetPlayerCarParked(true);
    descentTime += dt;
    if (descentTime >= kFreeRideDescentSeconds && !IsModeRequestPending()) {
        RequestModeLater(kFreeRideMapReturnRequest);
    }
}

void GMFreeRide::EndMapReturn() {
    mapReturnRunning = false;
    GetCameraTransitionRequest().pending = false;
    SetPlayerCarParked(false);
    ShowMapMovies(true);
    HandCameraBack();
}

bool GMFreeRide::IsMapCameraCurrent() {
    const CCameraBase* current = GetCameraService().GetCurrentCamera();
    return current && current->Type == kCameraGps;
}

bool GMFreeRide::HidesUnderMapCamera(const char* movieName, void*) {
    if (!movieName || (strcmp(movieName, "HUD") != 0 && strcmp(movieName, "GAUGES") != 0)) {
        return false;
    }
    return IsMapCameraCurrent();
}

void GMFreeRide::SetMovieFilter(bool on) {
    GServiceFlash& flash = GetFlashService();
    if (on) {
        flash.SetMovieFilter(&GMFreeRide::HidesUnderMapCamera, this);
    } else if (movieFilterSet && flash.movieFilter == &GMFreeRide::HidesUnderMapCamera) {
        flash.SetMovieFilter(nullptr, nullptr);
    }
    movieFilterSet = on;
}

// The map camera looks down on the player's car, in the view the map left it in.
void GMFreeRide::PlaceMapCamera() {
    CCameraGPS* camera = GetMapCamera();
    const CarState* car = PlayerCar();
    if (!camera || !car) {
        return;
    }
    const qvMathVec origin = CWorldPosTracker::GetOrigin();
    const qvMathVec& at = *car->GetPosition();
    camera->SetFocus(qvMathVec{at.x + origin.x, at.y + origin.y, at.z + origin.z, 1.0f});
}

// The car's own camera takes over from the map's.
void GMFreeRide::HandCameraBack() {
    if (!IsMapCameraCurrent()) {
        return;
    }
    GSCamera& cameras = GetCameraService();
    if (CCameraBase* own = cameras.FindCamera(PlayerCar(), cameras.GetCurrentViewId())) {
        cameras.SetCamera(own, kFreeRideCameraBlend, kFreeRideCameraBackSeconds);
    }
}

// The mask bit is set (the movies hidden) when the state is off.
void GMFreeRide::ShowMapMovies(bool shown) {
    GetFlashService().SetMovieState(kFreeRideMapMoviesLayer, kFlashMaskHide, kFreeRideMapHideReason, shown);
}

void GMFreeRide::SetPlayerCarParked(bool parked) {
    qvPhysVehicle* vehicle = PlayerVehicle();
    if (!vehicle) {
        return;
    }
    if (parked) {
        vehicle->RequestPause(1);
    } else {
        vehicle->RequestResume(1);
    }
}

void GMFreeRide::HandleModeRequest() {
    if (!IsModeRequestPending()) {
        return;
    }
    const int32_t request = PendingModeRequest();
    ClearModeRequest();
    if (request == kFreeRideMapReturnRequest) {
        menuRequested = false;
        EndMapReturn();
        GetWorldService().SetDrivingFlags();
        return;
    }
    UnhookPlayerVehicle();
    RescueCarAfterRequest();
    quitRequested = true;
    transitionFlags = 0;
    if (GApplication* app = GetApplication()) {
        app->SetNextGameMode(request);  // refused while switching is locked
    }
}

// A car left below the ground, or a motorbike lying fallen, goes back on the road near it before the
// next mode takes it over.
void GMFreeRide::RescueCarAfterRequest() {
    CarState* car = PlayerCar();
    qvPhysVehicle* vehicle = car ? car->GetPhysVehicle() : nullptr;
    if (!vehicle) {
        return;
    }
    GServicePhysics& physics = GetPhysicsService();
    {
        qvSysMutexLock hold(physics.lock);
        if (!vehicle->IsBelowGround() && !vehicle->BikeFallen()) {
            return;
        }
    }
    const qvMathVec origin = CWorldPosTracker::GetOrigin();
    const qvMathVec& at = *car->GetPosition();
    qvMathMatrix frame;
    GMMap::FindRoadPosition(qvMathVec{at.x + origin.x, at.y + origin.y, at.z + origin.z, 1.0f}, &frame, 0, 0, false);
    frame.row[3].x -= origin.x;  // the road network is absolute, the car's physics near the origin
    frame.row[3].y -= origin.y;
    frame.row[3].z -= origin.z;
    qvSysMutexLock hold(physics.lock);
    vehicle->RequestTransform(frame, 1);
}

// ---- the spot panel ----

bool GMFreeRide::CanProposeSpot() const {
    if (!mech || !mech->HasTarget() || GetTimer().currentScale <= 0.0f) {
        return false;
    }
    const qvPhysVehicle* vehicle = PlayerVehicle();
    return !vehicle || !IsEntryBlocked(*vehicle);
}

void GMFreeRide::Draw() {
    GMWorld::Draw();
    if (g_mngCinematics && g_mngCinematics->IsCinematicPlaying(kCinematicAny, false, false)) {
        spotPanelTimer = 0.0f;
        return;
    }
    spotPanelTimer += GetTimer().frameTime;
    if (!CanProposeSpot()) {
        spotPanelTimer = kFreeRideSpotPanelDelay;
        HideSpotPanel();
        return;
    }
    if (!spotPanelShown && spotPanelTimer > kFreeRideSpotPanelDelay && hud.HasClip("/HUD/enter")) {
        ShowSpotPanel();
    }
}

void GMFreeRide::HideSpotPanel() {
    if (spotPanelShown) {
        hud.GotoClipLabel("/HUD/enter", "out", false);
    }
    spotPanelShown = false;
    nearbySpot = nullptr;
}

void GMFreeRide::ShowSpotPanel() {
    const CGameMechTarget& target = mech->target;
    hud.SetClipVisible("/HUD/enter", true);
    hud.SetVariableString("/:WhatSpotType", TargetModeName(target.modeIndex));
    hud.SetVariableString("/:WhatSpot", TargetTypeName(target.typeIndex));
    WriteSpotInformation();
    ReportSpotVisit();
    hud.GotoClipLabel("/HUD/enter", "on", false);
    nearbySpot = target.spot;
    spotPanelShown = true;
}

// The spot's discovery goes to the player's progression; a first one evaluates the achievements.
void GMFreeRide::ReportSpotVisit() {
    GServicePlayerData& data = GetPlayerDataService();
    CPlayerData* player = data.GetPlayer();
    if (!player) {
        return;
    }
    const CGameMechTarget& target = mech->target;
    qvSysMutexLock hold(data.lock);
    CDiscoveredSpots* spots = player->GetDiscoveredSpots();
    if (!spots->IsFlagClear(target.index16, target.index8)) {
        return;
    }
    spots->SetFlag(target.index16, target.index8);
    player->GetAchievements()->Update(kAchvEventsAll, false);
}

void GMFreeRide::WriteSpotInformation() {
    const CGameMechTarget& target = mech->target;
    hud.SetVariableInt("/:reward_type", 0);
    hud.SetVariableInt("/:IsChaLocked", 0);
    hud.SetVariableInt("/:IsSpotLocked", 0);
    const uint8_t* car = CurrentVehicleRow();
    const GServiceDatabase& db = GetDatabaseService();
    uint64_t lockText = 0;
    uint64_t rewardUnlock = 0;
    const bool special = IsService(target, kServiceSpecial);
    const bool paint = IsService(target, kServicePaint);
    if (target.kind == kTargetKindBikeDealer && IsUnlockPending(kSpotUnlockShop)) {
        rewardUnlock = kSpotUnlockShop;
    } else if (special && IsUnlockPending(kSpotUnlockService)) {
        rewardUnlock = kSpotUnlockService;
    } else if ((special || paint) && SlotIsSpecial()) {
        lockText = kSpotLockSpecialSlot;
    } else if (special && db.IsCarOfClass(car)) {
        lockText = kSpotLockBikeClass;
    } else if (special && (!car || !db.TestCarFlags(car, kCarFlagSpecialService))) {
        lockText = kSpotLockNoFlag;
    } else if (paint && (!car || !db.GetNthColourOfCar(car, 1))) {
        lockText = kSpotLockOneColour;
    } else if (target.kind == kTargetKindTuning && SlotIsSpecial()) {
        lockText = kSpotLockShopSpecialSlot;
    } else if (target.kind == kSpotChallenge && !TutorialRunning() && target.spot) {
        bool levelTooLow = false;
        bool vehicleAllowed = true;
        CSpot::CheckEntry(*target.spot, levelTooLow, vehicleAllowed);
        hud.SetVariableInt("/:IsCarOK", vehicleAllowed ? 1 : 0);
        hud.SetVariableInt("/:IsChaLocked", levelTooLow || !vehicleAllowed ? 1 : 0);
    }
    MngFlashLocalize* localize = MngFlashLocalize::Get();
    if (rewardUnlock != 0) {
        hud.SetVariableInt("/:reward_type", 1);
        hud.SetVariableInt("/:IsSpotLocked", 1);
        hud.SetVariableString("/:SpotLockedtext", kSpotLockNoIdea);
        char text[kLockTextSize] = {};
        if (localize && localize->FormatText(text, sizeof text, rewardUnlock, kNoLocalizeArguments)) {
            hud.SetVariableString("/:SpotLockedtext", text);
        }
    } else if (lockText != 0) {
        hud.SetVariableInt("/:IsSpotLocked", 1);
        if (localize && hud.Movie()) {
            GServiceFlash& flash = GetFlashService();
            qvSysMutexLock hold(flash.flashLock);
            localize->SetVariableText(hud.Movie(), "/:SpotLockedtext", lockText, kNoLocalizeArguments);
        }
    }
}

// ---- the commands ----

bool GMFreeRide::IsBlockedByPursuit() const { return GetAiCopMng().pursuitActive; }

bool GMFreeRide::SpotCommandsBlocked() const {
    if (spotBlocked && qvSysTickCount() - spotBlockStart < kFreeRideSpotBlockMs) {
        return true;  // the tick difference is unsigned: a wrapped clock still counts forward
    }
    const CCameraBase* transition = CameraTransitionCamera();
    return IsBlockedByPursuit() || (transition && GetCameraService().GetCurrentCamera() == transition);
}

void GMFreeRide::QuitToMap() {
    quitRequested = true;
    transitionFlags = 0;
    if (GApplication* app = GetApplication()) {
        app->SetNextGameMode(kFreeRideMapModeId);  // refused while switching is locked
    }
}

// The player's home: the spot of the player record's home id; without it in the spot table, the map.
void GMFreeRide::EnterHomeSpot() {
    if (const CSpot* home = CarParking::PlayerHomeSpot()) {
        MngSpots::EnterSpot(*home, true);
        return;
    }
    QuitToMap();
}

// A challenge spot becomes the world's current spot before it is entered: the lobby that runs next shows
// the challenge of that spot.
bool GMFreeRide::EnterSpot(const CSpot& spot, bool freeRide) {
    if (spot.type == kSpotChallenge) {
        CSpotTable::SetCurrentIndex(CSpotTable::FindIndex(spot.id));
    }
    return MngSpots::EnterSpot(spot, freeRide);
}

void GMFreeRide::EnterTargetForHouse() {
    if (IsBlockedByPursuit() || !mech || !mech->HasTarget()) {
        return;
    }
    bool levelTooLow = false;
    bool vehicleAllowed = true;
    CSpot::CheckEntry(*mech->target.spot, levelTooLow, vehicleAllowed);
    if (levelTooLow) {
        return;  // a locked spot is not entered
    }
    mech->EnterTarget();
}

void GMFreeRide::CancelSpotEntry() {
    MngSpots::enteringSpot = 0;
    spotBlocked = true;
    spotBlockStart = qvSysTickCount();
    hud.GotoClipLabel("/HUD/enter", "stop", false);
    fade.flags = kMngFadeRunning;
    fade.duration = kFreeRideCancelFadeMs * 0.001f;
    fade.elapsed = 0.0f;
    fade.SetEndCallback(&GMFreeRide::EndCancelledEntry, this, 0);
}

void GMFreeRide::EndCancelledEntry(void* mode, int32_t) {
    auto* self = static_cast<GMFreeRide*>(mode);
    self->fade.flags = kMngFadeRunning | kMngFadeIn;
    self->fade.elapsed = 0.0f;
    self->fade.SetEndCallback(nullptr, nullptr, 0);
}

// The actions a wanted player pays the police's fine for first: the popup asks, and the action runs
// once paid (the AI's hook hands it back to OnScreenCommand).
bool GMFreeRide::HeldBackByPolice(uint32_t code) {
    static constexpr const char* kHeldTags[] = {"goho", "acex", "gosh", "home", "info", "goch", "gosp"};
    for (const char* tag : kHeldTags) {
        const char text[5] = {tag[0], tag[1], tag[2], tag[3], '\0'};
        if (FlashCode4(text) == code) {
            return GetAiCopMng().InterceptModeAction(tag);
        }
    }
    return false;
}

void GMFreeRide::ToggleJoin() {
    const int32_t frame = hud.ClipFrame("/HUD/join");
    hud.GotoClipFrame("/HUD/join", frame == kHudJoinFrameOn ? kHudJoinFrameOff : kHudJoinFrameOn);
}

bool GMFreeRide::OnScreenCommand(uint32_t code) {
    if (GMWorld::OnScreenCommand(code)) {
        return true;
    }
    if (HeldBackByPolice(code)) {
        return true;
    }
    switch (code) {
    case FlashCode4("gogp"): RequestMap(); return true;
    case FlashCode4("gosh"):
        if (nearbySpot) {
            EnterSpot(*nearbySpot, true);
        } else {
            QuitToMap();
        }
        return true;
    case FlashCode4("home"): EnterHomeSpot(); return true;
    case FlashCode4("goho"): EnterTargetForHouse(); return true;
    case FlashCode4("info"):
        if (!IsBlockedByPursuit() && mech && mech->HasTarget()) {
            EnterSpot(*mech->target.spot, false);
        }
        return true;
    case FlashCode4("goch"):
    case FlashCode4("gosp"): StartSpotEntry(); return true;
    case FlashCode4("acex"): EndMission(); return true;
    case FlashCode4("caex"): CancelSpotEntry(); return true;
    case FlashCode4("goic"):
    case FlashCode4("inic"):
    case FlashCode4("icbo"):
    case FlashCode4("noic"): return meetings.OnScreenCommand(code);
    case FlashCode4("noch"): ToggleJoin(); return true;
    default: return inGameMenu.OnCommand(code);  // "host", "hoga", "inou", "refr", "plqu", "sega" go on
    }
}

bool GMFreeRide::OnScreenCommandText(const char* command) {
    if (!command) {
        return false;
    }
    if (FlashCode(command) == FlashCode4("acti")) {
        return hud.OnCommand(command);
    }
    if (FlashCode(command) == FlashCode4("ssmn") && strlen(command) > 5 && strcmp(command + 5, "activities") == 0) {
        hud.GotoClipLabel("/menus", "activities", false);
        return true;
    }
    return GMWorld::OnScreenCommandText(command);
}

// ---- the pause ----

void GMFreeRide::EnterPause(bool show) {
    GMWorld::EnterPause(show);
    NotifyOnlinePaused();
}

void GMFreeRide::LeavePause(bool show) {
    GMWorld::LeavePause(show);
    pausedOnline = true;
    NotifyOnlineResumed();
}

// Without an online game there is no local online player to tell.
void GMFreeRide::NotifyOnlinePaused() {}

void GMFreeRide::NotifyOnlineResumed() {
    if (HasOnlinePlayer()) {
        GetPhysicsService().SetCollisionModeOfCars(2, 2.0f);
    }
}

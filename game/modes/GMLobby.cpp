/*
 * Runs the lobby of a challenge: it reads the current spot's mission, keeps the mission's objects,
 * stands the player's car on a grid at the mission's car park and describes the challenge in the
 * lobby movie. Enter reads the mission, takes the camera and starts the track preview. Update then
 * retries what waits on loading, namely the movie, the car's placement and the spot's picture, and
 * steps the state machine last. A spot chosen on the map goes through ChangeChallenge, which
 * repeats the read and refills the movie. Camera swaps happen under the physics lock, and Flash
 * variables are set here under the Flash lock.
 */
#include "modes/GMLobby.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <utility>
#include <vector>

#include "camera/GSCamera.h"
#include "cars/CarState.h"
#include "cars/GServiceBrandCar.h"
#include "cars/GServiceCarState.h"
#include "cars/SCCarPosition.h"
#include "challenge/ChallengePack.h"
#include "challenge/CurrentChallenge.h"
#include "challenge/IGEFile.h"
#include "challenge/IGEMissionList.h"
#include "data/GServiceDatabase.h"
#include "flash/FlashRenderHost.h"
#include "flash/FlashTextures.h"
#include "flash/GServiceFlash.h"
#include "frame/GApplication.h"
#include "frame/GameModeNames.h"
#include "frame/GGameLibrary.h"
#include "hud/MngDistrict.h"
#include "modes/LobbyChallengeDisplay.h"
#include "modes/CarParking.h"
#include "modes/GMWorld.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "scenaric/CheckPT.h"
#include "online/LobbySwitches.h"
#include "p2p/CP2PGameService.h"
#include "physics/GServicePhysics.h"
#include "player/CDiscoveredSpots.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"
#include "qvSys/qvSysTime.h"
#include "scenaric/GServiceScenaric.h"
#include "world/GServiceWorld.h"
#include "world/World.h"
#include "world/MngSpots.h"

namespace {

constexpr int32_t kSummarySize = 128;  // the vehicle restriction's line

// The mission's checkpoints with their indices, and its start.
struct MissionRoute {
    std::vector<std::pair<int32_t, qvMathVec>> checkpoints;
    qvMathMatrix start{{qvMathVecAxisX, qvMathVecAxisY, qvMathVecAxisZ, qvMathVecAxisW}};
    bool hasStart = false;
};

// Visitor for IGEFile::VisitEntities; the context is the MissionRoute being filled. Objects
// without a matrix are skipped because the position comes from its last row, and only the first
// start counts.
void CollectCheckpoint(void* context, const IGEEntityInfo& object) {
    auto& route = *static_cast<MissionRoute*>(context);
    if (object.type != kIGETypeCheckpoint || !object.hasMatrix) {
        return;
    }
    route.checkpoints.emplace_back(object.checkpointIndex, object.matrix.row[3]);
    if (object.checkpointKind == kIGECheckpointStart && !route.hasStart) {
        route.start = object.matrix;
        route.hasStart = true;
    }
}

}  // namespace

// Places the cars in two staggered columns behind the head, keeping its orientation. Even slots
// stand half a kLobbyGridAcross to one side and odd slots half to the other, and each slot is one
// kLobbyGridAlong further back. Slot 3 is thus +0.5 across and 3 lengths behind.
qvMathMatrix GMLobby::GridPlace(const qvMathMatrix& place, int32_t slot) {
    const float across = static_cast<float>(slot % 2) * kLobbyGridAcross - 0.5f * kLobbyGridAcross;
    const float along = -kLobbyGridAlong * static_cast<float>(slot);
    qvMathMatrix grid = place;
    const qvMathVec& right = place.row[0];
    const qvMathVec& forward = place.row[2];
    grid.row[3].x += across * right.x + along * forward.x;
    grid.row[3].y += across * right.y + along * forward.y;
    grid.row[3].z += across * right.z + along * forward.z;
    return grid;
}

bool LobbyScreen::OnScreenCommand(const char* command, qvFlashHandle) {
    if (!lobby || !command) {
        return false;
    }
    const char* argument = command;
    // The first four characters are the code and the rest, without leading blanks, is the
    // argument: "abcd  12" passes "12". The loop stops at the terminator, so a shorter command
    // gives an empty argument.
    for (int32_t n = 0; n < 4 && *argument; ++n) {
        ++argument;
    }
    while (*argument == ' ') {
        ++argument;
    }
    return lobby->browser.Message(FlashCode(command), argument);
}

GMLobby::~GMLobby() {
    ReleasePicture();
    spotPictures.Release();
    mapScreens.Term();
    orbit.Stop();
    RestoreCamera();
    DestroyMissionObjects();
    // These managers are members of the lobby, so they have to leave the manager list before their
    // storage goes.
    for (MngBase* manager : std::initializer_list<MngBase*>{&chat, &gpsCamera, &track, &spots, &map, &browser, &logos,
                                                             &screen}) {
        RemoveManager(manager);
    }
}

void GMLobby::RestoreCamera() {
    qvSysMutexLock hold(GetPhysicsService().lock);
    GSCamera& cameras = GetCameraService();
    // The earlier camera comes back only while the lobby's own is current. A camera set by someone
    // else stays, and a second call changes nothing.
    if (cameras.GetCurrentCamera() == &camera) {
        cameras.SetCurrentCamera(left);
    }
}

void GMLobby::Leave() {
    StopTrackView();
    orbit.Stop();
    RestoreCamera();
    challengeMovie = nullptr;
    LockLocalCar(true);
}

void GMLobby::LeaveFor(int32_t next) {
    if (GameMode* mode = GetCurrentGameMode()) {
        mode->RequestQuit();
    }
    if (GApplication* app = GetApplication()) {
        app->SetNextGameMode(next);
    }
}

bool GMLobby::IsFromDriveIn() const { return GetLobbySwitches().fromDriveIn; }

bool GMLobby::IsCurrentSpotVisited() {
    const int32_t index = CSpotTable::GetCurrentIndex();
    GServicePlayerData& data = GetPlayerDataService();
    CPlayerData* player = data.GetPlayer();
    // An index without a spot, or no player, counts as not visited, which sends the exits to free
    // ride instead of the house.
    if (!CSpotTable::GetCurrent() || !player) {
        return false;
    }
    // The spot's flag among the discovered spots, as free ride marks it on its first visit.
    qvSysMutexLock hold(data.lock);
    return !player->GetDiscoveredSpots()->IsFlagClear(index > 0 ? index : 0, 0);
}

bool GMLobby::OnCommand(const char* command) { return command && OnCommand(FlashCode(command), ""); }

// Only resets the driving state and raises the request. The move itself happens in StepPlacement,
// once the area around the orbit's target is loaded.
void GMLobby::ResetLocalCarPosition() {
    if (CarState* car = GetScenaricService().playerCarState) {
        qvSysMutexLock hold(GetPhysicsService().lock);
        car->ResetDrivingState();
    }
    placementRequested = true;
}

bool GMLobby::OnCommand(uint32_t code, const char*) {
    switch (code) {
    case FlashCode4("zoin"):
    case FlashCode4("zoou"):
    case FlashCode4("maof"):
    case FlashCode4("maon"): {
        // The map takes its command as text, so the code is unpacked again, highest byte first:
        // the code of "zoin" gives 'z', 'o', 'i', 'n' and a terminator.
        const char text[5] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16),
                              static_cast<char>(code >> 8), static_cast<char>(code), 0};
        if (!map.OnCommand(text)) {
            return false;
        }
        // Only "maon" also asks for a new placement of the car, and only after the map has
        // accepted the command.
        if (code == FlashCode4("maon")) {
            ResetLocalCarPosition();
        }
        return true;
    }
    case FlashCode4("chou"):
        GetLobbySwitches().practiceRun = false;
        if (IsFromDriveIn()) {
            // Cleared before leaving, so a later lobby that was not opened from the drive-in does
            // not return there.
            GetLobbySwitches().fromDriveIn = false;
            LeaveFor(GAME_MODE_DRIVEIN);
        } else if (clubKind != kLobbyOrdinary) {
            ReturnHome();
        } else if (IsCurrentSpotVisited()) {
            // Without a current spot, GMLiving::ChooseHouse falls back to the player's recorded
            // home rather than the spot of this lobby.
            CSpotTable::SetCurrentIndex(-1);
            LeaveFor(GAME_MODE_LIVING);
        } else {
            LeaveFor(GAME_MODE_FREERIDE);
        }
        return true;
    case FlashCode4("trai"):
        // Both marks last only until the next Enter, which clears them. "chou" also clears the
        // practice switch.
        trainingMark = true;
        GetLobbySwitches().practiceRun = true;
        sessionMode = kLobbySessionModeNone;
        LeaveFor(GAME_MODE_MISSION);
        return true;
    default: return false;
    }
}

// With a home, the world streams there and the spot becomes current before EnterSpot takes over.
// Without one, the lobby becomes an ordinary one and leaves by the same choice as "chou": the
// house when the spot was visited, else free ride.
void GMLobby::ReturnHome() {
    ResetLocalCarPosition();
    if (const CSpot* home = CarParking::PlayerHomeSpot()) {
        GetWorldService().SetStreamingPosition(home->position);
        CSpotTable::SetCurrentIndex(CSpotTable::FindIndex(home->id));
        MngSpots::EnterSpot(*home, true);
        return;
    }
    clubKind = kLobbyOrdinary;
    GetLobbySwitches().practiceRun = false;
    if (IsCurrentSpotVisited()) {
        CSpotTable::SetCurrentIndex(-1);
        LeaveFor(GAME_MODE_LIVING);
    } else {
        LeaveFor(GAME_MODE_FREERIDE);
    }
}

void GMLobby::Enter() {
    GameMode::Enter();
    // The hooks are read, changed in one entry and written back, so the other hooks keep their
    // values.
    SpotScreenHooks hooks = GetSpotScreenHooks();
    hooks.onlineLobbyState = &GMLobby::OnlineLobbyState;
    SetSpotScreenHooks(hooks);
    challengeMovie = nullptr;
    trainingMark = false;
    GetLobbySwitches().practiceRun = false;
    const int32_t spotIndex = CSpotTable::GetCurrentIndex();
    const CSpot* spot = CSpotTable::GetRecord(spotIndex);
    hasChallengeSpot = spot != nullptr;
    // The lobby works on a copy of the spot, so later changes of the current index do not alter
    // the challenge shown.
    challengeSpot = spot ? *spot : CSpot{};
    pictureSpot = challengeSpot;
    picturePending = hasChallengeSpot;
    if (!spot) {
        QV_LOG_ERR(g_gameLibrary, "GMLobby: the current spot %d is not in the spot table", spotIndex);
    }
    map.OpenLobbyPage();
    // The order matters from here on. Old objects go before the mission is read, since the new
    // ones join the same bank. The car is loaded afterwards, because its start place depends on
    // the car park the mission brings.
    DestroyMissionObjects();
    ReadChallenge();
    LoadPlayerCar();
    placementRequested = false;
    // The subtraction may wrap below zero, but the unsigned difference StepPlacement computes
    // still comes out as one full period.
    placementTick = qvSysTickCount() - kLobbyPlacementPeriodMs;  // the first placement is asked at once
    placements = 0;
    spectator = false;
    TakeCamera();
    // The view is chosen before the state starts, as the state's first step falls back on
    // chosenView when no view is shown.
    SetTrackPreview(hasChallengeSpot ? &challengeSpot : nullptr);
    states.SetState(kLobbyStateTrackPreview);
}

int32_t GMLobby::ChooseTrackView(int32_t gameType, int32_t highest) {
    if (gameType == kChallengeKindTimeAttack || gameType == kChallengeKindRace) {
        return kTrackViewRoute;
    }
    // The checkpoint view needs a speed challenge and a high enough checkpoint index. A speed
    // challenge below the minimum, like the remaining kinds, gets the second view.
    return gameType == kChallengeKindSpeed && highest >= kLobbyCheckpointViewMinimum ? kTrackViewCheckpoint
                                                                                      : kTrackViewSecond;
}

void GMLobby::SetTrackPreview(const CSpot* previewed) {
    spot = previewed;
    if (!previewed) {
        chosenView = kTrackViewNone;
        StopTrackView();
        return;
    }
    // Relies on highestCheckpoint, so the mission must have been read first. With no checkpoints
    // it is -1.
    chosenView = ChooseTrackView(GetCurrentChallenge().description.GetKind(), highestCheckpoint);
    ShowTrackView(chosenView);
    if (challengeMovie) {
        GServiceFlash& flash = GetFlashService();
        qvSysMutexLock hold(flash.flashLock);
        qvFlashSetVariableString(challengeMovie, "/:IsTrackPreview", chosenView == kTrackViewRoute ? "1" : "0");
    }
}

// Returns true for every event of the three known states, including events that need no action.
// Each state sets the car's hold as it starts: free in the preview and for a spectator, held in
// the players' view.
bool GMLobby::StateProcess(int32_t state, uintptr_t, uint32_t event) {
    switch (state) {
    case kLobbyStateTrackPreview:
        if (event == kStateOnInit) {
            ResetLocalCarPosition();
            LockLocalCar(false);  // the car stands free on its place
            // SetTrackPreview may already have started the view, and starting it again here would
            // restart it from the beginning.
            if (GetTrackView() == kTrackViewNone) {
                ShowTrackView(chosenView);
            }
        } else if (event == kStateOnStep) {
            StepTrackView(frameTime);
        }
        return true;
    case kLobbyStatePlayersView:
        if (event == kStateOnInit) {
            qvLogAt(g_gameLibrary, QV_LOG_INFO, __FILE__, __LINE__, "GMLobby::StateProcess(PlayersView.OnInit)\n");
            orbit.Start();
            carPlaced = false;
            LockLocalCar(true);
        } else if (event == kStateOnStep) {
            // The orbit stands still while the map is shown and goes on from there when it closes.
            if (!map.IsShown()) {
                orbit.Step(frameTime);
            }
            // This flag only notes that the area is ready. StepPlacement does the moving, on its
            // own request.
            if (!carPlaced && hasCarPark && GetWorldService().IsAreaLoaded(orbit.target, false, false)) {
                carPlaced = true;
            }
        } else if (event == kStateOnTerm) {
            qvLogAt(g_gameLibrary, QV_LOG_INFO, __FILE__, __LINE__, "GMLobby::StateProcess(PlayersView.OnTerm)\n");
            orbit.Stop();
        }
        return true;
    case kLobbyStateSpectatorView:
        if (event == kStateOnInit) {
            qvLogAt(g_gameLibrary, QV_LOG_INFO, __FILE__, __LINE__,
                    "GMLobby::StateProcess(SpectatorView.OnInit)\n");
            orbit.Stop();
            spectator = true;
            LockLocalCar(false);
        } else if (event == kStateOnTerm) {
            qvLogAt(g_gameLibrary, QV_LOG_INFO, __FILE__, __LINE__,
                    "GMLobby::StateProcess(SpectatorView.OnTerm)\n");
            spectator = false;
        }
        return true;
    default: return false;
    }
}

// Gives null for a kind outside 0 to kLobbyPageTypeMax and for one without a row in the table, so
// callers put an empty text in its place.
const char* GMLobby::PageLabel(int32_t gameType) {
    if (gameType < 0 || gameType > kLobbyPageTypeMax) {
        return nullptr;
    }
    const GDatabaseKind* kind = dbKindByCode(kDbOnlineKinds, gameType);
    return kind ? kind->name : nullptr;
}

void GMLobby::ChangeChallenge() {
    if (!hasChallengeSpot) {
        return;
    }
    // Repeats for a new spot what Enter does for the first one: make it current, name its mission,
    // load the pack, then replace the mission's objects. The pack comes before ReadChallenge,
    // which reads from its bank.
    CSpotTable::SetCurrentIndex(CSpotTable::FindIndex(challengeSpot.id));
    char name[kSpotNameSize + 1];
    CSpot::IdToName(challengeSpot.id, name);
    CurrentChallenge& current = GetCurrentChallenge();
    current.SetRequest(name, kChallengeSourceMissionFile, current.marker);
    GetChallengePack().Load();
    DestroyMissionObjects();
    ReadChallenge();
    pictureSpot = challengeSpot;
    picturePending = true;
    StopTrackView();
    SetTrackPreview(&challengeSpot);
    // Dropping the handle makes ShowChallengeInfo look the movie up again. If it is not there, the
    // handle stays null, the page change below is skipped and Update retries the texts.
    challengeMovie = nullptr;
    ShowChallengeInfo();
    if (challengeMovie) {
        GServiceFlash& flash = GetFlashService();
        qvSysMutexLock hold(flash.flashLock);
        const char* label = PageLabel(current.description.GetKind());
        qvFlashSetVariableString(challengeMovie, "/:WhatPage", label ? label : "");
        qvFlashGotoLabel(challengeMovie, "change", "title", true);
    }
    placementRequested = true;
}

void GMLobby::OnMapSpotSelected() {
    const CSpot* selected = map.GetSelectedSpot();
    // Choosing the spot already shown reloads nothing and does not block the launch; it only
    // returns to the players' view.
    if (selected && (!hasChallengeSpot || selected->id != challengeSpot.id)) {
        challengeSpot = *selected;
        hasChallengeSpot = true;
        ChangeChallenge();
        launchAllowed = false;
        launchBlockedUntil = qvSysTickCount() + kLobbyLaunchBlockMs;
        // Zero stands for "not blocked", so a deadline that wraps to exactly 0 is moved to 1.
        // Otherwise Update would never allow the launch again.
        if (launchBlockedUntil == 0) {
            launchBlockedUntil = 1;
        }
    }
    states.SetState(kLobbyStatePlayersView);
}

// Linear search by the mission's own index, which need not match the position in the list. When
// nothing matches, the output is left untouched.
bool GMLobby::FindCheckpoint(int32_t index, qvMathVec& out) const {
    for (const auto& checkpoint : missionCheckpoints) {
        if (checkpoint.first == index) {
            out = checkpoint.second;
            return true;
        }
    }
    return false;
}

void LobbyRouteView::Start() {
    lobby->preview->camera = &lobby->camera;
    lobby->preview->BuildRoute();
}

void LobbyRouteView::Step(float dt) {
    CLobbyRoutePreview& preview = *lobby->preview;
    // The view can start before the route is known, so the build is tried again until there are
    // points. It needs at least two checkpoints.
    if (preview.points.empty() && lobby->route.checkpoints.size() >= 2) {
        preview.BuildRoute();
    }
    qvSysMutexLock hold(GetPhysicsService().lock);
    preview.camera = &lobby->camera;  // whichever preview is shown moves the lobby's camera
    preview.Run(dt, LobbyPointerInput());
}

void LobbyCheckpointView::Start() {
    // The first checkpoint is looked at right away, and the counter holds the one to show after
    // the first period.
    timer = 0.0f;
    counter = kLobbyCheckpointViewFirst;
    LookAt(1);
}

void LobbyCheckpointView::Step(float dt) {
    timer += dt;
    if (timer < kLobbyCheckpointViewPeriod) {
        return;
    }
    // The timer restarts from zero and drops the excess, so a long frame moves the view on by one
    // checkpoint, not several.
    timer = 0.0f;
    LookAt(counter);
    counter = Next(counter, lobby->highestCheckpoint);
}

// The world streams around the checkpoint; the camera looks at it from behind and above.
void LobbyCheckpointView::LookAt(int32_t index) {
    qvMathVec at{};
    // A gap in the numbering leaves camera and streaming where they were, and the view waits one
    // more period.
    if (!lobby->FindCheckpoint(index, at)) {
        return;
    }
    GetWorldService().SetStreamingPosition(at);
    qvSysMutexLock hold(GetPhysicsService().lock);
    lobby->camera.SetTarget(at);
    // The eye sits 12 back on both horizontal axes and 8 up: a checkpoint at (100, 5, 200) is seen
    // from (88, 13, 188).
    lobby->camera.SetEye(qvMathVec{at.x - 12.0f, at.y + 8.0f, at.z - 12.0f, 1.0f});
}

void GMLobby::ReadChallenge() {
    CGameModeDesc& description = GetCurrentChallenge().description;
    if (description.source != kChallengeSourceMissionFile || !description.name[0]) {
        return;
    }
    // The name is copied because LoadMission receives the very description that holds it and fills
    // it in.
    char name[kDescNameSize];
    snprintf(name, sizeof name, "%s", description.name);
    ChallengePack& pack = GetChallengePack();
    IGEFile::SetChallengeBank(pack.IsLoaded() ? &pack.bank : nullptr, &missionObjects);
    const bool read = IGEMissions::LoadMission(name, description, false);
    // The banks are set only around this one load, so objects created by later loads do not end up
    // among the lobby's.
    IGEFile::SetChallengeBank(nullptr, nullptr);
    IGEFile::ForgetCreatedObjects();  // they are the lobby's actors now
    if (!read) {
        QV_LOG_ERR(g_gameLibrary, "GMLobby: the mission %s cannot be read; the lobby shows no challenge", name);
    } else {
        FillRoute();
    }
    // Runs after a failed read too, so hasCarPark reflects what is really in the bank.
    TakeMissionObjects();
    description.source = kChallengeSourceMissionFile;  // the request still names it
}

// The checkpoints' pass counters cleared and the highest index noted; the car park of kind 1 kept as the grid's
// head, upright.
void GMLobby::TakeMissionObjects() {
    for (int32_t i = 0; i < missionObjects.GetCount(); ++i) {
        auto* checkpoint = dynamic_cast<CheckPT*>(missionObjects.GetInstance(i));
        if (checkpoint && checkpoint->index >= 0) {
            checkpoint->SetPassed(kCheckPTAllParticipants, false);
            // FillRoute raises the same maximum from the mission's image, so the result covers
            // both sources. DestroyMissionObjects sets it back to -1.
            highestCheckpoint = std::max(highestCheckpoint, checkpoint->index);
        }
    }
    const SCCarPosition* park = CarParking::FindCarPark(missionObjects, kLobbyCarParkKind);
    hasCarPark = park != nullptr;
    if (park) {
        carPark = CarParking::Upright(park->matrix);
        // The orbit's home is the local player's own grid place, not the head of the grid.
        orbit.SetHome(GridPlace(carPark, localSlot).row[3]);
    } else {
        QV_LOG_ERR(g_gameLibrary, "GMLobby: the mission has no car park of kind %d; the car is not placed",
                   kLobbyCarParkKind);
    }
}

void GMLobby::Init() {
    GameMode::Init();
    mapScreens.Init();
    // The pack is loaded here so that its bank is there when Enter reads the challenge.
    if (UsesChallengePack(GetCurrentChallenge().description.source)) {
        GetChallengePack().Load();
    }
}

// Destroys from the end until the bank is empty, then forgets what was derived from the objects.
// It has to run before another mission is read: the highest index only grows, and a stale one
// could pick the wrong track view.
void GMLobby::DestroyMissionObjects() {
    while (missionObjects.GetCount() > 0) {
        missionObjects.DestroyObject(missionObjects.GetInstance(missionObjects.GetCount() - 1));
    }
    hasCarPark = false;
    highestCheckpoint = -1;
    missionCheckpoints.clear();
}

void GMLobby::Exit() {
    ReleasePicture();
    spotPictures.Release();
    mapScreens.Term();
    DestroyMissionObjects();
    const GApplication* app = GetApplication();
    // The pack stays loaded when the application's current mode is MISSION. In other modes, or
    // without an application, it is unloaded.
    if (!app || app->currentModeId != GAME_MODE_MISSION) {
        GetChallengePack().Unload();
    }
}

void GMLobby::LoadPlayerCar() {
    qvLogAt(g_gameLibrary, QV_LOG_INFO, __FILE__, __LINE__, "GMLobby::LoadPlayerCar");
    GetBrandCarService().EnsureFreePlaces(kWorldPlayerCarPlaces);
    CarState* car = GMWorld::PlayerCar();
    // A player's car that already exists is kept. Only without one is a new car created from the
    // current slot, or with car id 0 when there is no slot.
    if (!car && GetCarStateServicePtr()) {
        const CPlayerCarSlot* slot = GetPlayerDataService().GetCurrentCarSlot();
        const int32_t carId = slot ? slot->GetVehicle() : 0;
        CarCreateRequest request;
        request.transform =
            hasCarPark ? GridPlace(carPark, localSlot) : CarParking::Turned(GetWorldService().defaultStartPosition);
        request.hasTransform = 1;
        // An id with all bits set means no pack and is passed on as 0.
        const uint64_t pack = slot && slot->packId != ~uint64_t{0} ? slot->packId : 0;
        car = GetCarStateService().CreateCar(carId, GMWorld::SlotColourOf(slot, carId), slot ? slot->link5 : -1, pack,
                                             false, 0, true, &request, kCarCreatePlayer, -1, true);
    }
    // Called with null as well, so a failed creation also reaches the scenaric service's player
    // record.
    GServiceScenaric::SetPlayerCarState(GetScenaricService().playerRecord, car);
    if (!car) {
        QV_LOG_ERR(g_gameLibrary, "GMLobby: no car state is free: the lobby has no player's car");
        return;
    }
    const int32_t carId = car->carId;
    const int32_t shown = ShownVehicleId(carId);
    // The replacement id is only logged here; the car itself stays as created. The movie uses the
    // same rule for the name, through CurrentCarName.
    if (shown != carId) {
        QV_LOG_WARN(g_gameLibrary, "GMLobby: the car %d has no usable vehicle row: the lobby shows %d", carId, shown);
    }
    {
        qvSysMutexLock hold(GetPhysicsService().lock);
        GetPlayerDataService().ApplyDrivingOptions(car->GetPhysVehicle());
    }
    car->ApplyModelSpecifics();
}

void GMLobby::LockLocalCar(bool hold) {
    // The count is updated before the vehicle is looked up, so a hold asked for without a car
    // still counts. The vehicle resumes only once the count is no longer above zero.
    localHold = HoldCount(localHold, hold);
    CarState* car = GetScenaricService().playerCarState;
    qvPhysVehicle* vehicle = car ? car->GetPhysVehicle() : nullptr;
    if (!vehicle) {
        return;
    }
    if (localHold > 0) {
        vehicle->RequestPause(1);
    } else {
        vehicle->RequestResume(1);
    }
}

bool GMLobby::PlaceLocalCar() {
    CarState* car = GetScenaricService().playerCarState;
    qvPhysVehicle* vehicle = car ? car->GetPhysVehicle() : nullptr;
    if (!hasCarPark || !vehicle) {
        return false;
    }
    // The log line gives the grid's head, while the car goes to the place of its slot.
    const qvMathVec& at = carPark.row[3];
    qvLogAt(g_gameLibrary, QV_LOG_INFO, __FILE__, __LINE__, "PlaceLocalCar _MngActor.SetCarPos %f %f %f", at.x, at.y,
            at.z);
    vehicle->SetTransformLocked(GridPlace(carPark, localSlot), 1);
    car->ResetDrivingState();
    ++placements;
    return true;
}

void GMLobby::StepPlacement() {
    if (!GetScenaricService().playerCarState) {
        return;
    }
    const uint32_t now = qvSysTickCount();
    // A placement is asked again each period, but only while none is pending. The unsigned
    // difference holds across the tick's wrap: from 0xFFFFFF00 to 500 it is 756.
    if (!placementRequested && now - placementTick >= kLobbyPlacementPeriodMs) {
        placementRequested = true;
        placementTick = now;
    }
    // A request waits here until the mission has a car park and the area is loaded, so the car is
    // not set down where the world is still missing.
    if (placementRequested && hasCarPark && GetWorldService().IsAreaLoaded(orbit.target, false, false)) {
        PlaceLocalCar();
        placementRequested = false;
    }
}

bool GMLobby::PlaceAtSpot() {
    if (!hasCarPark) {
        QV_LOG_ERR(g_gameLibrary, "GMLobby: the mission has no car park of kind %d to put the scene at",
                   kLobbyCarParkKind);
        return false;
    }
    GServiceWorld& world = GetWorldService();
    // World frame and streaming both centre on the head of the grid, so the result does not depend
    // on the local slot.
    world.SetReferenceFrame(carPark.row[3]);
    world.SetStreamingPosition(carPark.row[3]);
    return true;
}

void GMLobby::TakeCamera() {
    {
        qvSysMutexLock hold(GetPhysicsService().lock);
        GSCamera& cameras = GetCameraService();
        // The lobby's camera starts from the eye of the camera it replaces, so the view does not
        // jump. Must not run while the lobby's camera is current: left would then point to it, and
        // RestoreCamera would have nothing to return to.
        camera.SetEye(cameras.GetCurrentCamera() ? cameras.GetCurrentCamera()->Eye : camera.Eye);
        left = cameras.GetCurrentCamera();
        cameras.SetCurrentCamera(&camera);
    }
}

void GMLobby::FillRoute() {
    uint32_t length = 0;
    // Uses the mission image that LoadMission keeps, so it belongs right after a successful read.
    const uint8_t* image = IGEMissions::GetRetainedImage(&length);
    MissionRoute found;
    if (!image || !IGEFile::VisitEntities(image, length, &CollectCheckpoint, &found)) {
        return;
    }
    // The route needs the checkpoints in index order: 3, 1, 2 becomes 1, 2, 3. The stable sort
    // keeps file order among equal indices.
    std::stable_sort(found.checkpoints.begin(), found.checkpoints.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    route.checkpoints.clear();
    route.checkpointFlags.clear();
    missionCheckpoints = found.checkpoints;
    for (const auto& checkpoint : found.checkpoints) {
        route.checkpoints.push_back(checkpoint.second);
        highestCheckpoint = std::max(highestCheckpoint, checkpoint.first);
    }
    if (found.hasStart) {
        route.startObject.matrix = found.start;
    }
}

void GMLobby::GameCountText(char (&out)[kLobbyGameCountSize], bool hasSpot, bool solo, int32_t spotIndex,
                            const CP2PDensityMap& map) {
    if (!hasSpot || solo) {
        snprintf(out, sizeof out, "%s", kLobbyGameCountSolo);
        return;
    }
    // The index is held against both the count the map reports and the size of its array, so an
    // unknown spot (-1) or an oversized count reads nothing.
    const bool inMap = spotIndex >= 0 && spotIndex < map.mapCount && spotIndex < CP2PDensityMap::kMapBytes;
    const float total = static_cast<float>(map.mapPlayers);
    const int32_t players =
        inMap && total > 0.0f ? static_cast<int32_t>(map.map[spotIndex] * total * kLobbyDensityScale) : 0;
    snprintf(out, sizeof out, "%d", players);
}

bool GMLobby::IsTrainingShown(int32_t kind, int32_t tutorialState) {
    // Training is offered before the tutorial has begun or after it is done; any state in between
    // hides it.
    return kind == kLobbyTrainingKind && (tutorialState == kTutorialStateIdle || tutorialState == kTutorialStateDone);
}

void GMLobby::ShowGameCount() {
    // The tick is set even when no movie is up, so the next refresh is a full period away either
    // way.
    gameCountTick = qvSysTickCount();
    if (!challengeMovie) {
        return;
    }
    char text[kLobbyGameCountSize];
    const bool solo = GetCurrentChallenge().description.GetType() == kChallengeTypeSolo;
    {
        CP2PGameService& p2p = GetP2PGameService();
        // The text is built in a local buffer under the peer-to-peer lock, which is released
        // before the Flash lock is taken. The two are not held together here.
        qvSysMutexLock hold(p2p);
        GameCountText(text, hasChallengeSpot, solo, CSpotTable::FindIndex(challengeSpot.id), p2p.GetDensityMap());
    }
    GServiceFlash& flash = GetFlashService();
    qvSysMutexLock hold(flash.flashLock);
    qvFlashSetVariableString(challengeMovie, "/:NbGames", text);
}

void GMLobby::Update(float dt, float t) {
    GameMode::Update(dt, t);
    // The signed difference keeps the deadline right across the tick's wrap: with a deadline of
    // 0x10 and a tick of 0xFFFFFFF0 it is -32, so the launch stays blocked.
    if (launchBlockedUntil != 0 && static_cast<int32_t>(qvSysTickCount() - launchBlockedUntil) >= 0) {
        launchBlockedUntil = 0;
        launchAllowed = true;
    }
    if (!challengeMovie) {
        ShowChallengeInfo();
    } else if (qvSysTickCount() - gameCountTick >= kLobbyGameCountPeriodMs) {
        ShowGameCount();
    }
    StepPlacement();
    StepSpotPicture();
    // Has to be set before the states step, because StateProcess gets no time of its own and reads
    // this value.
    frameTime = dt;
    states.Step();
}

void GMLobby::ShowChallengeInfo() {
    GServiceFlash& flash = GetFlashService();
    qvFlashHandle movie = flash.GetPlayerByName(kLobbyMovie);
    if (!movie) {
        return;
    }
    // Storing the handle ends Update's retries and lets ShowGameCount at the end write its text.
    challengeMovie = movie;
    CGameModeDesc& description = GetCurrentChallenge().description;
    const int32_t kind = description.GetKind();
    const bool routeView = kind == kChallengeKindTimeAttack || kind == kChallengeKindRace;
    {
        // The lock covers only the variables written directly. The display helpers further down
        // are called after it is released.
        qvSysMutexLock hold(flash.flashLock);
        for (const char* path : {"/:SpotName", "/:ChallengeName", "/:Title"}) {
            description.SetNameVariable(movie, path);
        }
        qvFlashSetVariableString(movie, "/:IsTrackPreview", routeView ? "1" : "0");
        char summary[kSummarySize];
        qvFlashSetVariableString(movie, "/:vehicle_restriction",
                                 description.GetSummaryText(summary, kSummarySize, true));
        description.ShowRestrictions(movie);
        qvFlashSetVariableInt(movie, "/:AskRanked", 1);
        qvFlashSetVariableInt(movie, "/:FromClub", clubKind);
        const char* noGame = GetDatabaseService().GetTableString(DB_MENUS, kLobbyTextNoGame);
        qvFlashSetVariableString(movie, "/:empty_array", noGame ? noGame : "");
        qvFlashSetVariableInt(movie, "/:FamilyLocked", 0);
        qvFlashSetVariableInt(movie, "/:IsTraining",
                              IsTrainingShown(kind, GetScenaricService().tutorialState) ? 1 : 0);
    }
    LobbyChallengeDisplay::ShowRules(movie, description);
    ShowAddress(movie);
    {
        // The lobby's games are announced and searched under the challenge spot.
        CP2PGameService& p2p = GetP2PGameService();
        qvSysMutexLock hold(p2p);
        // Id 0 stands for a lobby without a spot.
        p2p.SetSpotSession(hasChallengeSpot ? challengeSpot.id : 0);
    }
    // The player data keeps no cup won on a spot yet.
    LobbyChallengeDisplay::ShowCup(movie, 0);
    const char* page = PageLabel(kind);
    LobbyChallengeDisplay::ShowSpotLabels(movie, description, description.source == kLobbyCustomChallengeSource,
                                          page ? page : "", CurrentCarName());
    const bool imperial = GetPlayerDataService().options.units == kUnitsImperial;
    std::vector<qvMathVec> checkpoints;
    for (const auto& checkpoint : missionCheckpoints) {
        checkpoints.push_back(checkpoint.second);
    }
    LobbyChallengeDisplay::ShowDistance(movie, kind, track, checkpoints, imperial, routeLength);
    // The player data keeps no cup won on a spot yet: the records show as not available.
    LobbyChallengeDisplay::ShowChallengeRecords(movie, description, LobbyPlayerRecord{}, imperial);
    LobbyChallengeDisplay::ShowRequirements(movie, description, description.CheckRequirements());
    if (IsFromDriveIn()) {
        LobbyChallengeDisplay::ShowBestScore(movie, description, GetLobbySwitches().driveInBestScore, imperial);
    }
    // Comes last, since it needs the stored movie, and restarts the refresh period.
    ShowGameCount();
}

bool GMLobby::LoadSpotPictures() { return spotPictures.Load(); }

void GMLobby::OnMapScreenLoaded(MngMapScreens*, void* lobby) {
    // The loader's callback only raises a flag. StepSpotPicture does the texture work during the
    // lobby's update.
    static_cast<GMLobby*>(lobby)->screenInstalled = true;
}

void GMLobby::DrawPicture(qvFlashRenderContext*, float, qvFlashBatch* batch, void* lobby, qvFlashHandle player,
                          const FlashDrawHook&) {
    const auto* self = static_cast<const GMLobby*>(lobby);
    // With no picture the clip is left as the movie draws it.
    if (self && self->picture && batch && player) {
        FlashDrawPictureInClip(player, batch, kLobbyPictureClip, self->picture);
    }
}

void GMLobby::ReleasePicture() {
    // The hook goes before the texture, so no draw can use a released one. Only a texture
    // registered from a map screen is released here; the default picture belongs to spotPictures.
    // The flags make a second call do nothing.
    if (pictureHooked) {
        GetFlashService().UnregisterDrawHookByName(kLobbyPictureHook, &GMLobby::DrawPicture);
        pictureHooked = false;
    }
    if (pictureFromScreen) {
        FlashReleaseTexture(picture);
    }
    picture = 0;
    pictureFromScreen = false;
}

void GMLobby::ShowDefaultPicture() {
    ReleasePicture();
    if (LoadSpotPictures()) {
        // If the pictures cannot be loaded, the picture stays 0 and no draw hook is registered for
        // it.
        picture = spotPictures.Find(kLobbySpotPictureDefault);
    }
}

void GMLobby::StepSpotPicture() {
    // The exchange takes each finished load once. The state and texture count are checked as well,
    // since the screen may have been unloaded since the callback.
    if (screenInstalled.exchange(false) && mapScreens.state.load() == kMapScreenInstalled &&
        mapScreens.textureCount > 0) {
        ReleasePicture();
        picture = FlashRegisterTexture(&mapScreens.textures[0]);
        pictureFromScreen = picture != 0;
        // The screen's image holds the picture's material.
        if (picture && mapScreens.GetImage()) {
            FlashSetTextureMaterial(picture, const_cast<uint8_t*>(mapScreens.GetImage()));
        }
        screenAsked = false;
    }
    // A load that was asked for, with the state back at none and no callback waiting, has failed,
    // so the default picture takes its place.
    if (screenAsked && mapScreens.state.load() == kMapScreenNone && !screenInstalled.load()) {
        screenAsked = false;
        QV_LOG_WARN(g_gameLibrary, "GMLobby: the spot %s has no picture of its own: \"%s\" is shown",
                    pictureSpot.bankName, kLobbySpotPictureDefault);
        ShowDefaultPicture();
    }
    if (picturePending) {
        const int32_t state = mapScreens.state.load();
        // One screen is held at a time. The request stays pending through this return and through
        // a load in progress, and is tried again on the next frame.
        if (state == kMapScreenInstalled) {
            // The screen of the spot shown before goes first; the new one is asked next frame.
            ReleasePicture();
            mapScreens.Unload();
            return;
        }
        if (state == kMapScreenLoading) {
            return;
        }
        char name[kLobbyPictureNameSize];
        MngSpots::FormatSpotPictureName(pictureSpot, name, sizeof name);
        // Cleared before the load is asked, so a leftover signal cannot pass for the new screen
        // and a quick callback is not erased.
        screenInstalled = false;
        screenAsked = mapScreens.LoadAsync(name, kMapScreenSpots, &GMLobby::OnMapScreenLoaded, this);
        if (!screenAsked) {
            ShowDefaultPicture();
        }
        // The request ends here whether the load was accepted or the default was shown. The movie
        // is told at this moment, which can be before the picture arrives.
        picturePending = false;
        if (challengeMovie) {
            GServiceFlash& flash = GetFlashService();
            qvSysMutexLock hold(flash.flashLock);
            qvFlashSetVariableInt(challengeMovie, "/:InfosLoaded", 1);
        }
    }
    // The hook is registered once a picture exists and stays until ReleasePicture removes it.
    if (picture && !pictureHooked) {
        GetFlashService().RegisterDrawHook(kLobbyPictureHook, &GMLobby::DrawPicture, this);
        pictureHooked = true;
    }
}

void GMLobby::ShowAddress(qvFlashHandle movie) {
    const MngDistrict* districts = MngDistrict::Current();
    GServiceFlash& flash = GetFlashService();
    // Without district data the address becomes a blank. When the spot lies in no sector or its
    // district has no name, the variable keeps what it had.
    if (!districts) {
        qvSysMutexLock hold(flash.flashLock);
        qvFlashSetVariableString(movie, "/:Adress", " ");
        return;
    }
    WorldCell area;
    WorldCell sector;
    const World* world = GetWorldService().GetWorld();
    if (!hasChallengeSpot || !world || !world->GetSectorCoords(challengeSpot.position, &area, &sector)) {
        return;
    }
    if (const char* name = districts->Lookup(area.x, area.z, sector.x, sector.z)) {
        qvSysMutexLock hold(flash.flashLock);
        qvFlashSetVariableString(movie, "/:Adress", name);
    }
}

// An unusable car is shown as the default of its own class: a motorbike becomes kCarDefaultBike,
// anything else kCarDefaultVehicle. Without a row the class is unknown, so the default vehicle is
// taken.
int32_t GMLobby::ShownVehicle(int32_t carId, bool hasRow, bool usable, bool motorbike) {
    if (hasRow && usable) {
        return carId;
    }
    return hasRow && motorbike ? kCarDefaultBike : kCarDefaultVehicle;
}

int32_t GMLobby::ShownVehicleId(int32_t carId) {
    const GServiceDatabase& database = GetDatabaseService();
    const uint8_t* row = database.FindVehicle(carId);
    // The class is read only from an existing row. Without one, ShownVehicle ignores the other two
    // answers.
    return ShownVehicle(carId, row != nullptr, database.IsVehicleEnabled(row), row && database.IsCarOfClass(row));
}

const char* GMLobby::CurrentCarName() {
    const CPlayerCarSlot* slot = GetPlayerDataService().GetCurrentCarSlot();
    // The name is looked up under the shown id, so a replaced car carries its replacement's name.
    // No slot or no record gives an empty text, not null.
    const GDatabaseCarSummary* car =
        slot ? GetDatabaseService().FindRecord(ShownVehicleId(slot->GetVehicle())) : nullptr;
    return car ? car->displayName : "";
}

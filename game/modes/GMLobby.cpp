#include "modes/GMLobby.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "camera/GSCamera.h"
#include "challenge/CurrentChallenge.h"
#include "challenge/IGEFile.h"
#include "challenge/IGEMissionList.h"
#include "flash/GServiceFlash.h"
#include "frame/GApplication.h"
#include "frame/GameModeNames.h"
#include "frame/GGameLibrary.h"
#include "modes/LobbyChallengeDisplay.h"
#include "modes/CarParking.h"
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
#include "world/MngSpots.h"

namespace {

constexpr int32_t kSummarySize = 128;  // the vehicle restriction's line

// The mission's checkpoints with their indices, and its start.
struct MissionRoute {
    std::vector<std::pair<int32_t, qvMathVec>> checkpoints;
    qvMathMatrix start{{qvMathVecAxisX, qvMathVecAxisY, qvMathVecAxisZ, qvMathVecAxisW}};
    bool hasStart = false;
};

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
    for (int32_t n = 0; n < 4 && *argument; ++n) {
        ++argument;
    }
    while (*argument == ' ') {
        ++argument;
    }
    return lobby->browser.Message(FlashCode(command), argument);
}

GMLobby::~GMLobby() {
    RestoreCamera();
    RemoveManager(&browser);
    RemoveManager(&screen);
}

void GMLobby::RestoreCamera() {
    qvSysMutexLock hold(GetPhysicsService().lock);
    GSCamera& cameras = GetCameraService();
    if (cameras.GetCurrentCamera() == &camera) {
        cameras.SetCurrentCamera(left);
    }
}

void GMLobby::Leave() {
    RestoreCamera();
    challengeMovie = nullptr;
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
    if (!CSpotTable::GetCurrent() || !player) {
        return false;
    }
    // The spot's flag among the discovered spots, as free ride marks it on its first visit.
    qvSysMutexLock hold(data.lock);
    return !player->GetDiscoveredSpots()->IsFlagClear(index > 0 ? index : 0, 0);
}

bool GMLobby::OnCommand(const char* command) { return command && OnCommand(FlashCode(command), ""); }

bool GMLobby::OnCommand(uint32_t code, const char*) {
    switch (code) {
    case FlashCode4("chou"):
        GetLobbySwitches().practiceRun = false;
        if (IsFromDriveIn()) {
            GetLobbySwitches().fromDriveIn = false;
            LeaveFor(GAME_MODE_DRIVEIN);
        } else if (clubKind != kLobbyOrdinary) {
            ReturnHome();
        } else if (IsCurrentSpotVisited()) {
            CSpotTable::SetCurrentIndex(-1);
            LeaveFor(GAME_MODE_LIVING);
        } else {
            LeaveFor(GAME_MODE_FREERIDE);
        }
        return true;
    case FlashCode4("trai"):
        trainingMark = true;
        GetLobbySwitches().practiceRun = true;
        sessionMode = kLobbySessionModeNone;
        LeaveFor(GAME_MODE_MISSION);
        return true;
    default: return false;
    }
}

void GMLobby::ReturnHome() {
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
    SpotScreenHooks hooks = GetSpotScreenHooks();
    hooks.onlineLobbyState = &GMLobby::OnlineLobbyState;
    SetSpotScreenHooks(hooks);
    challengeMovie = nullptr;
    trainingMark = false;
    GetLobbySwitches().practiceRun = false;
    const int32_t spotIndex = CSpotTable::GetCurrentIndex();
    const CSpot* spot = CSpotTable::GetRecord(spotIndex);
    hasChallengeSpot = spot != nullptr;
    challengeSpot = spot ? *spot : CSpot{};
    if (!spot) {
        QV_LOG_ERR(g_gameLibrary, "GMLobby: the current spot %d is not in the spot table", spotIndex);
    }
    ReadChallenge();
    TakeCamera();
}

void GMLobby::ReadChallenge() {
    CGameModeDesc& description = GetCurrentChallenge().description;
    if (description.source != kChallengeSourceMissionFile || !description.name[0]) {
        return;
    }
    char name[kDescNameSize];
    snprintf(name, sizeof name, "%s", description.name);
    // The lobby only shows the challenge: its objects are read past even where a challenge bank is loaded.
    IGEFile::SetPreviewOnly(true);
    const bool read = IGEMissions::LoadMission(name, description, false);
    IGEFile::SetPreviewOnly(false);
    if (!read) {
        QV_LOG_ERR(g_gameLibrary, "GMLobby: the mission %s cannot be read; the lobby shows no challenge", name);
    } else {
        FillRoute();
    }
    description.source = kChallengeSourceMissionFile;  // the request still names it
}

void GMLobby::TakeCamera() {
    {
        qvSysMutexLock hold(GetPhysicsService().lock);
        GSCamera& cameras = GetCameraService();
        camera.SetEye(cameras.GetCurrentCamera() ? cameras.GetCurrentCamera()->Eye : camera.Eye);
        left = cameras.GetCurrentCamera();
        cameras.SetCurrentCamera(&camera);
    }
    preview->camera = &camera;
    preview->BuildRoute();
}

void GMLobby::FillRoute() {
    uint32_t length = 0;
    const uint8_t* image = IGEMissions::GetRetainedImage(&length);
    MissionRoute found;
    if (!image || !IGEFile::VisitEntities(image, length, &CollectCheckpoint, &found)) {
        return;
    }
    std::stable_sort(found.checkpoints.begin(), found.checkpoints.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    route.checkpoints.clear();
    route.checkpointFlags.clear();
    for (const auto& checkpoint : found.checkpoints) {
        route.checkpoints.push_back(checkpoint.second);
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
    const bool inMap = spotIndex >= 0 && spotIndex < map.mapCount && spotIndex < CP2PDensityMap::kMapBytes;
    const float total = static_cast<float>(map.mapPlayers);
    const int32_t players =
        inMap && total > 0.0f ? static_cast<int32_t>(map.map[spotIndex] * total * kLobbyDensityScale) : 0;
    snprintf(out, sizeof out, "%d", players);
}

bool GMLobby::IsTrainingShown(int32_t kind, int32_t tutorialState) {
    return kind == kLobbyTrainingKind && (tutorialState == kTutorialStateIdle || tutorialState == kTutorialStateDone);
}

void GMLobby::ShowGameCount() {
    gameCountTick = qvSysTickCount();
    if (!challengeMovie) {
        return;
    }
    char text[kLobbyGameCountSize];
    const bool solo = GetCurrentChallenge().description.GetType() == kChallengeTypeSolo;
    {
        CP2PGameService& p2p = GetP2PGameService();
        qvSysMutexLock hold(p2p);
        GameCountText(text, hasChallengeSpot, solo, CSpotTable::FindIndex(challengeSpot.id), p2p.GetDensityMap());
    }
    GServiceFlash& flash = GetFlashService();
    qvSysMutexLock hold(flash.flashLock);
    qvFlashSetVariableString(challengeMovie, "/:NbGames", text);
}

void GMLobby::Update(float dt, float t) {
    GameMode::Update(dt, t);
    if (!challengeMovie) {
        ShowChallengeInfo();
    } else if (qvSysTickCount() - gameCountTick >= kLobbyGameCountPeriodMs) {
        ShowGameCount();
    }
    if (preview->points.empty() && route.checkpoints.size() >= 2) {
        preview->BuildRoute();
    }
    qvSysMutexLock hold(GetPhysicsService().lock);
    preview->camera = &camera;  // whichever preview is shown moves the lobby's camera
    preview->Run(dt, LobbyPointerInput());
}

void GMLobby::ShowChallengeInfo() {
    GServiceFlash& flash = GetFlashService();
    qvFlashHandle movie = flash.GetPlayerByName(kLobbyMovie);
    if (!movie) {
        return;
    }
    challengeMovie = movie;
    CGameModeDesc& description = GetCurrentChallenge().description;
    const int32_t kind = description.GetKind();
    const bool routeView = kind == kChallengeKindTimeAttack || kind == kChallengeKindRace;
    {
        qvSysMutexLock hold(flash.flashLock);
        for (const char* path : {"/:SpotName", "/:ChallengeName", "/:Title"}) {
            description.SetNameVariable(movie, path);
        }
        qvFlashSetVariableString(movie, "/:IsTrackPreview", routeView ? "1" : "0");
        char summary[kSummarySize];
        qvFlashSetVariableString(movie, "/:vehicle_restriction", description.GetSummaryText(summary, kSummarySize, true));
        description.ShowRestrictions(movie);
        qvFlashSetVariableInt(movie, "/:AskRanked", 1);
        qvFlashSetVariableInt(movie, "/:FromClub", clubKind);
        qvFlashSetVariableInt(movie, "/:IsTraining",
                              IsTrainingShown(kind, GetScenaricService().tutorialState) ? 1 : 0);
    }
    LobbyChallengeDisplay::ShowRules(movie, description);
    // The player data keeps no cup won on a spot yet: the records show as not available.
    const bool imperial = GetPlayerDataService().options.units == kUnitsImperial;
    LobbyChallengeDisplay::ShowChallengeRecords(movie, description, LobbyPlayerRecord{}, imperial);
    LobbyChallengeDisplay::ShowRequirements(movie, description, description.CheckRequirements());
    ShowGameCount();
}

#include "modes/GMLobby.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "challenge/CurrentChallenge.h"
#include "challenge/IGEFile.h"
#include "challenge/IGEMissionList.h"
#include "flash/GServiceFlash.h"
#include "frame/GApplication.h"
#include "frame/GameModeNames.h"
#include "frame/GGameLibrary.h"
#include "modes/LobbyChallengeDisplay.h"
#include "online/LobbySwitches.h"
#include "player/GServicePlayerData.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"

namespace {

constexpr int32_t kSummarySize = 128;  // the vehicle restriction's line

// The lobby leaves and the application runs `next` after it.
void LeaveFor(int32_t next) {
    if (GameMode* mode = GetCurrentGameMode()) {
        mode->RequestQuit();
    }
    if (GApplication* app = GetApplication()) {
        app->SetNextGameMode(next);
    }
}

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
    return lobby && lobby->OnCommand(command);
}

bool GMLobby::OnCommand(const char* command) {
    switch (FlashCode(command)) {
    case FlashCode4("goch"):
    case FlashCode4("gosp"):
        LeaveFor(GAME_MODE_MISSION);  // the request names the challenge
        return true;
    case FlashCode4("chou"):
        GetLobbySwitches().practiceRun = false;
        LeaveFor(GAME_MODE_FREERIDE);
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

void GMLobby::Enter() {
    GameMode::Enter();
    challengeMovie = nullptr;
    trainingMark = false;
    GetLobbySwitches().practiceRun = false;
    CurrentChallenge& current = GetCurrentChallenge();
    CGameModeDesc& description = current.description;
    if (description.source != kChallengeSourceMissionFile || !description.name[0]) {
        return;
    }
    char name[kDescNameSize];
    snprintf(name, sizeof name, "%s", description.name);
    if (!IGEMissions::LoadMission(name, description, false)) {
        QV_LOG_ERR(g_gameLibrary, "GMLobby: the mission %s cannot be read; the lobby shows no challenge", name);
    } else {
        FillRoute();
    }
    description.source = kChallengeSourceMissionFile;  // the request still names it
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

void GMLobby::Update(float dt, float t) {
    GameMode::Update(dt, t);
    if (!challengeMovie) {
        ShowChallengeInfo();
    }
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
        qvFlashSetVariableString(movie, "/:NbGames", kLobbyGameCountSolo);
        char summary[kSummarySize];
        qvFlashSetVariableString(movie, "/:vehicle_restriction", description.GetSummaryText(summary, kSummarySize, true));
        description.ShowRestrictions(movie);
        qvFlashSetVariableInt(movie, "/:AskRanked", 1);
        qvFlashSetVariableInt(movie, "/:FromClub", 0);
        qvFlashSetVariableInt(movie, "/:IsTraining", 0);
    }
    LobbyChallengeDisplay::ShowRules(movie, description);
    // The player data keeps no cup won on a spot yet: the records show as not available.
    const bool imperial = GetPlayerDataService().options.units == kUnitsImperial;
    LobbyChallengeDisplay::ShowChallengeRecords(movie, description, LobbyPlayerRecord{}, imperial);
    LobbyChallengeDisplay::ShowRequirements(movie, description, description.CheckRequirements());
}

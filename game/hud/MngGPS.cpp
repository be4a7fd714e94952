#include "hud/MngGPS.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "flash/GServiceFlash.h"
#include "frame/GameModeNames.h"
#include "hud/Hud.h"
#include "player/GServicePlayerData.h"
#include "qvSys/qvSysMutex.h"
#include "world/CWorldPosTracker.h"
#include "world/GpsObjectiveTable.h"
#include "world/RoutePoints.h"

namespace {

MngGPS* g_gps = nullptr;
MngGPS::VoiceSink g_voice = nullptr;

// The objective last announced by the voice: kept across the managers.
bool g_announced = false;
qvMathVec g_announcedAt{0.0f, 0.0f, 0.0f, 0.0f};

const char* const kArrowLabels[kGpsArrowCodes] = {"up",   "rightup", "right", "rightdown", "down",
                                                  "leftdown", "left", "leftup", "empty"};

constexpr int32_t kFreePlayRecords[] = {2, 1, 0};
constexpr float kCallOutThresholds[] = {3000.0f, 2000.0f, 1500.0f, 1000.0f, 500.0f};
constexpr int32_t kCallOuts = 5;
constexpr float kFullTurn = 360.0f;

float SquaredDistance(const qvMathVec& a, const qvMathVec& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

float Wrap(float degrees) {
    float a = std::fmod(degrees, kFullTurn);
    return a < 0.0f ? a + kFullTurn : a;
}

// The difference of two headings folded to at most 180 degrees.
float Folded(float a, float b) {
    const float d = Wrap(a - b);
    return d > 180.0f ? kFullTurn - d : d;
}

// A threshold just crossed: the previous distance above it, the new one at most it and within 50 of it
// (a car that jumped further past it hears nothing).
bool Crossed(float previous, float now, float threshold) {
    return previous > threshold && now <= threshold && threshold - now <= kGpsCallOutWindow;
}

bool PlayerCarPosition(qvMathVec& out) {
    GServiceCarState* cars = GetCarStateServicePtr();
    const CarState* car = cars ? cars->GetPlayerCarState() : nullptr;
    if (!car) {
        return false;
    }
    out = *car->GetPosition();
    const qvMathVec origin = CWorldPosTracker::GetOrigin();
    out.x += origin.x;
    out.y += origin.y;
    out.z += origin.z;
    return true;
}

}  // namespace

MngGPS::MngGPS() { g_gps = this; }

MngGPS::~MngGPS() {
    {
        qvSysMutexLock hold(lock);
        route.Clear();
    }
    if (g_gps == this) {
        g_gps = nullptr;
    }
}

MngGPS* MngGPS::Current() { return g_gps; }
void MngGPS::SetVoiceSink(VoiceSink sink) { g_voice = sink; }

void MngGPS::ForgetAnnouncedObjective() {
    g_announced = false;
    g_announcedAt = qvMathVec{0.0f, 0.0f, 0.0f, 0.0f};
}

void MngGPS::Init() { shownPlayers = 0; }

void MngGPS::Play(int32_t sample) {
    if (g_voice) {
        g_voice(sample);
    }
}

const char* MngGPS::ArrowLabel(int32_t code) {
    return kArrowLabels[code >= 0 && code < kGpsArrowCodes ? code : kGpsArrowEmpty];
}

GpsObjectiveChoice MngGPS::ChooseObjective(int32_t modeId, bool challengeActive, GpsObjectiveTable& table) {
    GpsObjectiveChoice choice;
    if (modeId == GAME_MODE_MISSION) {
        const GpsObjective* goal = table.Get(kGpsObjectiveMission);
        const GpsObjective* next = table.Get(kGpsObjectiveMissionNext);
        choice.set = goal && !goal->IsFree();
        if (choice.set) {
            choice.position = goal->position;
            choice.label = goal->label;
        }
        choice.hasNext = next && !next->IsFree();
        if (choice.hasNext) {
            choice.next = next->position;
        }
        choice.routeOption = !challengeActive;
        choice.arrivalRadius = 0.0f;  // a mission's objective is never reached
        return choice;
    }
    for (int32_t index : kFreePlayRecords) {
        const GpsObjective* record = table.Get(index);
        if (record && !record->IsFree()) {
            choice.set = true;
            choice.position = record->position;
            choice.label = record->label;
            break;
        }
    }
    return choice;
}

float MngGPS::DisplayDistance(float metres, bool imperial) {
    const float scaled = imperial ? metres * kGpsMilesPerMetre : metres;
    return std::ceil(scaled / 100.0f) / 10.0f;  // whole hundreds of metres stay whole: 1000 m is 1.0
}

int32_t MngGPS::ClassifyTurn(float a1, float a2, const float* exits, int32_t exitCount, float* angle) {
    int32_t near = 0;
    int32_t q1 = 0;
    int32_t q2 = 0;
    int32_t q3 = 0;
    int32_t q4 = 0;
    for (int32_t i = 0; exits && i < exitCount; ++i) {
        near += Folded(exits[i], a2) < 91.0f ? 1 : 0;
        const float r = Wrap(exits[i] - a1);
        q1 += r > 44.0f && r < 91.0f ? 1 : 0;
        q2 += r > 89.0f && r < 136.0f ? 1 : 0;
        q3 += r > 224.0f && r < 271.0f ? 1 : 0;
        q4 += r > 269.0f && r < 316.0f ? 1 : 0;
    }
    const float a = Wrap(a2 - a1);
    if (angle) {
        *angle = a;
    }
    if (a < 61.0f) {
        return 3;
    }
    if (a < 119.0f) {
        return a < 89.0f && q2 >= 1 ? 3 : a > 91.0f && q1 >= 1 ? 1 : 2;
    }
    if (a < 151.0f) {
        return a > 149.0f && near <= 1 ? 0 : 1;
    }
    if (a < 209.0f) {
        return 0;
    }
    if (a < 241.0f) {
        return a < 211.0f && near <= 1 ? 0 : 7;
    }
    if (a < 299.0f) {
        return a < 269.0f && q4 >= 1 ? 7 : a > 271.0f && q3 >= 1 ? 5 : 6;
    }
    return 5;
}

void MngGPS::SayTurn(float angle, float now) {
    const float previous = lastTurnDistance;
    lastTurnDistance = now;
    const bool right = angle < 119.0f;
    const bool left = angle > 241.0f;
    if (!right && !left) {
        return;
    }
    if (Crossed(previous, now, kGpsTurnNear)) {
        Play(right ? kGpsSayRightNear : kGpsSayLeftNear);
    } else if (Crossed(previous, now, kGpsTurnFar)) {
        Play(right ? kGpsSayRightFar : kGpsSayLeftFar);
    }
}

void MngGPS::SayDistance(float now, bool imperial) {
    const float previous = lastCallOutDistance;
    lastCallOutDistance = now;
    if (!callOutsOn) {
        return;
    }
    const float factor = imperial ? kGpsMilesPerMetre : 1.0f;
    const int32_t first = imperial ? kGpsSayImperialFirst : kGpsSayMetricFirst;
    for (int32_t i = 0; i < kCallOuts; ++i) {
        if (Crossed(previous * factor, now * factor, kCallOutThresholds[i])) {
            Play(first + kCallOuts - 1 - i);
            return;
        }
    }
}

void MngGPS::SendCounter(int32_t count, const char* label, int32_t slot) {
    Hud* hud = GetHud();
    if (!hud || !hud->Movie()) {
        return;
    }
    shownPlayers = count;
    hud->SetVariableInt("/:nb_FRplayers", count);
    hud->GotoClipLabel("/HUD/minimap/gps_track/nb_players/in_out", label, false);
    // The player's message needs a session player record; none exists without a network game.
    (void)slot;
}

void MngGPS::OnPlayerIn(int32_t count, int32_t slot) { SendCounter(count, "in", slot); }
void MngGPS::OnPlayerOut(int32_t count, int32_t slot) { SendCounter(count, "out", slot); }

bool MngGPS::PlanRoute(const qvMathVec& car, const qvMathVec& goal) {
    bool found = false;
    {
        qvSysMutexLock hold(lock);
        route.Clear();
        found = PlanRouteBetween(car, goal, route);
        if (!found) {
            route.Clear();
        }
    }
    SampleTrack();
    return found;
}

void MngGPS::SampleTrack() {
    trackCount = 0;
    std::vector<qvMathVec> points;
    {
        qvSysMutexLock hold(lock);
        if (!route.first || !CollectRoutePoints(route, kGpsSampleStep, points)) {
            return;
        }
    }
    for (const qvMathVec& point : points) {
        if (trackCount >= kGpsTrackSamples) {
            break;  // the rest of the route is not drawn
        }
        track[trackCount++] = point;
    }
}

void MngGPS::HideTrack() {
    arrived = false;
    wrongWayTime = 0.0f;
    wrongWayPrompted = false;
    wrongWayVoiceTimer = kGpsWrongWayVoiceTime;
    {
        qvSysMutexLock hold(lock);
        route.Clear();
    }
    trackCount = 0;
    arrowCode = kGpsArrowEmpty;
    trackShown = false;
    if (Hud* hud = GetHud()) {
        hud->GotoClipLabel("/HUD/minimap/gps_track", "off", false);
    }
}

void MngGPS::ShowDistance(float metres, const char* label) {
    const bool imperial = GetPlayerDataService().options.units == kUnitsImperial;
    if (Hud* hud = GetHud(); hud && hud->Movie()) {
        GServiceFlash& flash = GetFlashService();
        {
            qvSysMutexLock hold(flash.flashLock);
            qvFlashSetVariableFloat(hud->Movie(), "obj_Distance", DisplayDistance(metres, imperial));
            qvFlashSetVariableString(hud->Movie(), "gps_Unit", DisplayUnit(imperial));
        }
        hud->SetClipVisible("/HUD/minimap/gps_track", true);
        hud->GotoClipLabel("/HUD/minimap/gps_track", "on", false);
        hud->GotoClipLabel("/HUD/minimap/gps_track/objectif_gps", label, false);
        hud->SetClipVisible("/HUD/minimap/gps_track/arrow_gps", true);
        hud->GotoClipLabel("/HUD/minimap/gps_track/arrow_gps", ArrowLabel(arrowCode), false);
    }
    SayDistance(metres, imperial);
    trackShown = true;
}

// The way left on the roads and the straight leg from the car to the route's start; without a route,
// the straight distance.
float MngGPS::RouteDistance(const qvMathVec& car, const qvMathVec& goal, float straight) {
    if (!PlanRoute(car, goal) || trackCount == 0) {
        return straight;
    }
    const qvMathVec& start = track[0];
    const float dx = start.x - car.x;
    const float dz = start.z - car.z;
    return static_cast<float>(route.length) + std::sqrt(dx * dx + dz * dz);
}

void MngGPS::Update(float dt, float) {
    sinceRefresh += dt;
    // Without a network session or bots the player is alone on the minimap.
    const int32_t players = 1;
    if (players > shownPlayers) {
        OnPlayerIn(players, -1);
    } else if (players < shownPlayers) {
        OnPlayerOut(players, -1);
    }
    const GpsObjectiveChoice choice = ChooseObjective(CurrentModeId(), false, GetGpsObjectives());
    const bool unchanged = choice.set == lastObjectiveSet && choice.routeOption == (lastRouteOption != 0) &&
                           SquaredDistance(choice.position, objective) < kGpsSameObjective;
    lastObjectiveSet = choice.set;
    if (choice.set && voiceOn &&
        !(g_announced && SquaredDistance(choice.position, g_announcedAt) < kGpsSameObjective)) {
        Play(kGpsSayNewObjective);
        g_announced = true;
        g_announcedAt = choice.position;
    }
    qvMathVec car{};
    if (!(unchanged && sinceRefresh <= kGpsRefreshTime)) {
        if (!choice.set || !PlayerCarPosition(car)) {
            HideTrack();
        } else {
            objective = choice.position;
            lastRouteOption = choice.routeOption ? 1 : 0;
            const float squared = SquaredDistance(car, choice.position);
            arrived = squared < choice.arrivalRadius * choice.arrivalRadius;
            onRoad = false;
            wrongWayTime = 0.0f;
            wrongWayPrompted = false;
            wrongWayVoiceTimer = kGpsWrongWayVoiceTime;
            arrowCode = kGpsArrowEmpty;
            distance = arrived ? 0.0f : RouteDistance(car, choice.position, std::sqrt(squared));
            ShowDistance(distance, choice.label);
        }
        sinceRefresh = 0.0f;
    }
    wrongWayTime += dt;
}

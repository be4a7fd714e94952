// The police manager's arrest: after a capture the screen fades, the player's car is put at the roadside
// and the defeat cut-scene plays; at its end the fine is paid, and at the end of the second scene the
// player drives again. Without the cut-scene the arrest ends at once.

#include <algorithm>
#include <cmath>
#include <strings.h>

#include "ai/AiCopMng.h"
#include "ai/AiGameHooks.h"
#include "ai/AiPool.h"
#include "ai/CAiVehicle.h"
#include "ai/GS_AI.h"
#include "cars/CarPoliceSettings.h"
#include "cars/CarState.h"
#include "cars/CarUpdateHooks.h"
#include "cars/GServiceCarState.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "world/RoadNetwork.h"

namespace {

// The arrest runs as a chain of callbacks. StartDefeat raises the AI service's arrest flag and
// looks up the cut-scene; the end of the fade leads to OnDefeatFade, which clears the road and
// plays the scene at the car. OnCinematicEvent then charges the fine after the first scene and
// starts the second, and EndArrest takes back the flags, the hidden map, the camera and the
// driver. A fade that does not start, or a second scene that does not play, is replaced by a
// direct call to the next step.
constexpr float kSegmentEndNear = 0.1f;  // a parameter at a segment's very end moves this far in

void FadeDone() { GetAiCopMng().OnDefeatFade(); }

// The defeat scene placed at the player's car: its ground point and heading.
bool PlayAtPlayer(void* cinematic) {
    const AiGameHooks& hooks = GetAiGameHooks();
    CarState* player = AiCopPlayerCar();
    if (!cinematic || !player || !hooks.playCinematic) {
        return false;
    }
    qvMathMatrix at = AiCarWorldMatrix(*player);
    const float drop = CAiVehicle::GroundDropOf(player);
    // The drop is taken along the car's own up axis, not the world's, so a tilted car still gives
    // the point beneath it. For an upright car at height 10 with a drop of 0.5 the scene stands at
    // 9.5.
    at.row[3] = {at.row[3].x - at.row[1].x * drop, at.row[3].y - at.row[1].y * drop, at.row[3].z - at.row[1].z * drop,
                 1.0f};
    return hooks.playCinematic(cinematic, at);
}

// The AI vehicle on the player's car moved to the roadside of its plan's current road.
void PlaceAtRoadside(CAiVehicle& vehicle) {
    CRoadPos from, to;
    if (!vehicle.loco || !vehicle.plan || !vehicle.car) {
        return;
    }
    vehicle.plan->GetCurrentLeg(from, to);
    // The leg's start road is preferred; its end road serves only when the start has none.
    CRoad* road = from.road ? from.road : to.road;
    CRoadData* data = road ? road->GetData() : nullptr;
    CRoadPos at;
    const qvMathMatrix m = vehicle.GetMatrix();
    if (!data || !CRoad::FindNearestPosition(data, m, &at, nullptr, false) || !at.road) {
        return;
    }
    at.t = AiCopMng::RoadsideParameter(at.t);
    const CRoadProfile* profile = at.GetProfile();
    const float halfRoad = profile ? 0.5f * profile->GetWidth() : 0.0f;
    // RoadsideOffset gives a share of the half width, so it is multiplied by halfRoad again to get
    // a distance from the centre line.
    const float offset = AiCopMng::RoadsideOffset(0.5f * vehicle.car->motion.box[0], halfRoad) * halfRoad;
    qvMathVec right = at.GetRightVector();
    const float length = std::sqrt(right.x * right.x + right.y * right.y + right.z * right.z);
    if (length > 1e-6f) {
        right = {right.x / length, right.y / length, right.z / length, 0.0f};
    }
    const qvMathVec p = at.GetOffsetPoint(0.0f, 0.0f);
    qvMathMatrix placed = m;
    qvMathVec forward = at.GetDirection();
    const float fl = std::sqrt(forward.x * forward.x + forward.y * forward.y + forward.z * forward.z);
    // A direction of almost no length would divide by zero; the car then keeps its old rotation
    // and only its position changes.
    if (fl > 1e-6f) {
        forward = {forward.x / fl, forward.y / fl, forward.z / fl, 0.0f};
        placed.row[2] = forward;
        placed.row[1] = {0.0f, 1.0f, 0.0f, 0.0f};
        // The side axis is world up crossed with forward: a forward of (0, 0, 1) gives (1, 0, 0).
        placed.row[0] = {forward.z, 0.0f, -forward.x, 0.0f};
    }
    placed.row[3] = {p.x + right.x * offset, p.y + right.y * offset, p.z + right.z * offset, 1.0f};
    vehicle.SetMatrix(placed);
    // The physics body is asked for the same pose, read back from the vehicle after SetMatrix, so
    // the two agree.
    if (qvPhysVehicle* v = vehicle.GetPhysVehicle()) {
        v->RequestTransform(vehicle.GetMatrix(), 1);
    }
}

}  // namespace

float AiCopMng::RoadsideOffset(float halfCar, float halfRoad) {
    if (halfRoad <= 0.0f) {
        return 0.0f;
    }
    // One unit is kept free between the car's side and the road's edge. With halfCar 1 and
    // halfRoad 5 the share is 1 - 2/5 = 0.6, which is 3 from the centre line, the car's side at 4.
    // A road too narrow for this clamps to 0, the centre line.
    return std::clamp(1.0f - (halfCar + 1.0f) / halfRoad, 0.0f, 1.0f);
}

float AiCopMng::RoadsideParameter(float t) {
    // Only the exact ends move, to 0.1 and 0.9; a value such as 0.05 is returned unchanged.
    if (t == 0.0f) {
        return kSegmentEndNear;
    }
    if (t == 1.0f) {
        return 1.0f - kSegmentEndNear;
    }
    return t;
}

bool AiCopMng::StartDefeat() {
    const AiGameHooks& hooks = GetAiGameHooks();
    CarState* player = AiCopPlayerCar();
    GetAIService().arrestSequence = true;
    defeatCinematic = hooks.findCinematic ? hooks.findCinematic(kCopDefeatCinematic) : nullptr;
    if (!defeatCinematic) {
        // Nothing would ever end the arrest: the car would stay frozen under the AI. It ends now.
        if (player) {
            // The offences are not reset by this call because EndArrest resets them itself; the
            // fine has to be worked out before that happens.
            ApplyArrest(player, false, !MissionForbidsPay(), false, true);
            GetAiPool().ArrestControl(player, kAiArrestRelease);
            EndArrest(player);
        }
        return false;
    }
    if (hooks.closeMenu) {
        hooks.closeMenu();
    }
    if (player) {
        player->infringement.SetMapHidden(1);
    }
    if (!hooks.startFade || !hooks.startFade(kCopDefeatFade, &FadeDone)) {
        OnDefeatFade();
    }
    return true;
}

void AiCopMng::OnDefeatFade() {
    // ApplyArrest stamps the last fine time, so a fade that ends soon after a settled arrest stops
    // here and cannot run the sequence twice.
    if (CarGameClock() - CarLastFineTime() < GetCarPoliceSettings().InfACGraceDelay) {
        return;
    }
    AiPool& pool = GetAiPool();
    if (CarState* player = AiCopPlayerCar()) {
        // The car is moved while the AI still holds it, before the control is released below; a
        // driver of another kind leaves the car where it stands.
        if (CAiVehicle* vehicle = dynamic_cast<CAiVehicle*>(player->aiVehicle)) {
            PlaceAtRoadside(*vehicle);
        }
        pool.ArrestControl(player, kAiArrestRelease);
    }
    roadBlockPosition.Reset();
    roadBlockRequested = roadBlockCleared = false;
    roadBlockNextOffset = kCopNoOffset;
    roadBlockCarCount = 0;
    roadBlockSize = 0;
    pool.RemoveAll(false);
    // Stays set through both scenes; EndArrest clears it.
    GetAIService().policeSuspended = true;
    PlayAtPlayer(defeatCinematic);
    const AiGameHooks& hooks = GetAiGameHooks();
    if (hooks.findCinematic && hooks.startCameraControl) {
        if (void* loop = hooks.findCinematic(kCopDefeatCinematicLoop)) {
            hooks.startCameraControl(loop);
        }
    }
}

void AiCopMng::OnCinematicEvent(int32_t event, const char* name) {
    CarState* player = AiCopPlayerCar();
    if (event != kCopCinematicFinished || !name || !player) {
        return;
    }
    // The fine is charged here, between the scenes, while the offences it is computed from still
    // exist.
    if (strcasecmp(name, kCopDefeatCinematic) == 0) {
        ApplyArrest(player, false, !MissionForbidsPay(), false, true);
        CancelVoices();
        const AiGameHooks& hooks = GetAiGameHooks();
        defeatCinematicLoop = hooks.findCinematic ? hooks.findCinematic(kCopDefeatCinematicLoop) : nullptr;
        if (!PlayAtPlayer(defeatCinematicLoop)) {
            EndArrest(player);  // without the second scene nothing else would end it
        }
    } else if (strcasecmp(name, kCopDefeatCinematicLoop) == 0) {
        EndArrest(player);
    }
}

// Needs a non-null player: it is dereferenced at once, and the callers in this file check it
// first. The mission hears of the arrest last, when the driver, the camera, the flags and the map
// are already back to normal.
void AiCopMng::EndArrest(CarState* player) {
    AiPool& pool = GetAiPool();
    player->infringement.Reset();
    pool.ArrestControl(player, kAiArrestGiveBack);
    if (GServiceCarState* cars = GetCarStateServicePtr()) {
        cars->SetAIDriver(player, cars->GetPlayerDriver());
    }
    const AiGameHooks& hooks = GetAiGameHooks();
    if (hooks.resetCamera) {
        hooks.resetCamera();
    }
    GS_AI& ai = GetAIService();
    ai.arrestSequence = false;
    ai.policeSuspended = false;
    player->infringement.underArrest = 0;
    player->infringement.arrested = 0;
    player->infringement.SetMapHidden(0);
    if (hooks.missionEvent) {
        hooks.missionEvent(kCopMissionArrestEvent);
    }
}

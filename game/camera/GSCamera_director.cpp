// The replay director: inside the physics step it cuts between shots of the replay road camera and the
// followed car's own views, at random lengths drawn between the replay's swap times.

#include "camera/GSCamera.h"
#include "camera/ReplayCameraSettings.h"
#include "frame/ReplayPlayback.h"
#include "qvMath/qvCRand.h"

namespace {

constexpr int32_t kShotKindCount = 6;
constexpr int32_t kShotFamilyCount = 4;
constexpr int32_t kShotKindRare = 2;      // only when forced
constexpr int32_t kShotKindNoRoad = 5;    // no road shot
constexpr int32_t kShotKindTimed = 4;     // a road shot that lasts its full length
constexpr int32_t kFamilyRoad0 = 0;
constexpr int32_t kFamilyRoad1 = 1;
constexpr int32_t kFamilyViews = 2;
constexpr int32_t kFamilyCockpit = 3;
constexpr int32_t kRoadViewId = 9;        // the replay road camera's view id
constexpr int32_t kViewDrawsPerView = 4;  // the random view draw gives up after 4 x ViewCount draws
constexpr int32_t kBackViewChance = 50;   // r mod 100 above it shows the back view

// A draw of the game's rand() that differs from `previous`.
int32_t DrawOtherThan(int32_t count, int32_t previous) {
    int32_t v = qvCRand() % count;
    while (v == previous) {
        v = qvCRand() % count;
    }
    return v;
}

}  // namespace

void GSCamera::ResetDirector() {
    ShotTime = kDirectorIdleShotTime;
    ShotLength = 0.0f;
    ShotKind = -1;
    ShotSubKind = -1;
    ForcedShotKind = -1;
    ForcedShotSubKind = -1;
    DirectorOn = false;
    ShotNext = false;
}

void GSCamera::StartDirector(bool on, bool noCockpit) {
    DirectorNoCockpit = noCockpit;
    ShotKind = -1;
    ShotSubKind = -1;
    ForcedShotKind = -1;
    ForcedShotSubKind = -1;
    ShotTime = kDirectorIdleShotTime;
    ShotLength = 0.0f;
    DirectorOn = on;
    ShotNow = true;
    if (on) {
        BackViewRequest = false;
        ReturnRequest = false;
        NextViewRequest = false;
    }
}

void GSCamera::HoldShot(bool on) {
    if (on) {
        ForcedShotKind = ShotKind;
        ForcedShotSubKind = ShotSubKind;
        ShotNext = true;
    } else {
        ForcedShotKind = -1;
        ForcedShotSubKind = -1;
        ShotNext = false;
    }
}

bool GSCamera::ForceNextShot() {
    ShotTime = ShotLength + 1.0f;
    ShotNext = true;
    if (ForcedShotKind == kShotKindNoRoad) {
        // Kind 5 steps through its families before the kinds wrap.
        ForcedShotSubKind = ForcedShotSubKind < 0 ? 0 : ForcedShotSubKind + 1;
        if (ForcedShotSubKind < kShotFamilyCount) {
            return true;
        }
        ForcedShotSubKind = -1;
        ForcedShotKind = 0;
        return false;
    }
    int32_t next = ForcedShotKind + 1;
    if (next == kShotKindRare) {
        ++next;
    }
    if (next >= kShotKindCount) {
        ForcedShotKind = 0;
        return false;
    }
    ForcedShotKind = next;
    return true;
}

float GSCamera::ReplaySpeed() const { return GetReplayPlayback().SpeedFactor(); }

void GSCamera::DirectorRoadShot() {
    if (CCameraBase* road = FindCamera(Car, kRoadViewId)) {
        road->SetReplayShot(ShotKind, ShotSubKind);
    }
    if (!CurrentCamera || CurrentCamera->Type != kRoadViewId) {
        DirectorSelect(kRoadViewId);
    }
}

void GSCamera::DirectorFamilyShot() {
    const ReplayCameraSettings& settings = g_replayCameraSettings;
    RoadShotCount = 0;
    ShotSubKind = DrawOtherThan(kShotFamilyCount, ShotSubKind);
    if (ForcedShotSubKind >= 0) {
        ShotSubKind = ForcedShotSubKind;
    }
    while (DirectorNoCockpit && ShotSubKind == kFamilyCockpit) {
        ShotSubKind = qvCRand() % kShotFamilyCount;
    }
    if (ShotSubKind == kFamilyRoad0 || ShotSubKind == kFamilyRoad1) {
        if (FamilyShotCount <= settings.frequency[1]) {
            ++FamilyShotCount;
            DirectorRoadShot();
            return;
        }
        ShotSubKind = kFamilyViews;
    }
    FamilyShotCount = 0;
    if (ShotSubKind == kFamilyCockpit) {
        const int32_t cockpit = FindViewWithFlags(2);
        if (cockpit >= 0 && FindCamera(Car, cockpit)) {
            DirectorSelect(cockpit);
        }
        return;
    }
    // A random view with a camera for the car (no cockpit view when they are excluded); the draws are
    // bounded, and without a fitting view the current camera stays.
    for (int32_t draw = 0; ViewCount > 0 && draw < kViewDrawsPerView * ViewCount; ++draw) {
        const int32_t id = ViewList[qvCRand() % ViewCount];
        CCameraBase* camera = FindCamera(Car, id);
        if (!camera || (DirectorNoCockpit && (camera->Flags & IS_COCKPIT))) {
            continue;
        }
        const CCameraCar* car = camera->AsCarCamera();
        if (qvCRand() % 100 > kBackViewChance && car) {
            DirectorSelect(car->backViewType);
        } else {
            DirectorSelect(id);
        }
        return;
    }
}

void GSCamera::RunDirector(float dt) {
    const bool roadCamera = CurrentCamera && CurrentCamera->Type == kRoadViewId;
    if (!DirectorOn && !roadCamera) {
        return;
    }
    bool due = ShotNext;
    if (!due && roadCamera) {
        const bool timed = ShotKind == kShotKindNoRoad ||
                           ((ShotKind == kShotKindTimed || ShotKind == kShotKindRare) && ForcedShotKind < 0);
        due = (timed && ShotTime >= ShotLength) || CurrentCamera->ReplayShotFinished();
    } else if (!due) {
        due = ShotTime > ShotLength;
    }
    ShotTime += dt * ReplaySpeed();
    if (!due) {
        return;
    }
    const ReplayCameraSettings& settings = g_replayCameraSettings;
    ShotNext = false;
    ShotNow = false;
    ShotTime = 0.0f;
    ShotLength = settings.swapTime[0] + RandomUniform() * (settings.swapTime[1] - settings.swapTime[0]);
    ShotKind = DrawOtherThan(kShotKindCount, ShotKind);
    while (ShotKind == kShotKindRare) {
        ShotKind = qvCRand() % kShotKindCount;
    }
    if (ForcedShotKind >= 0) {
        ShotKind = ForcedShotKind;
        RoadShotCount = 0;
    }
    if (ShotKind != kShotKindNoRoad && RoadShotCount <= settings.frequency[0]) {
        ++RoadShotCount;
        DirectorRoadShot();
        return;
    }
    DirectorFamilyShot();
}

// The AI vehicle's spawn and removal fades of the display model, and the materialise ramp of a car
// placed again on the road.

#include <algorithm>
#include <cmath>

#include "ai/CAiVehicle.h"
#include "ai/GS_AI.h"
#include "cars/CarState.h"
#include "cars/VehicleDisplayModel.h"

namespace {
bool (*g_viewPoint)(qvMathVec& position) = nullptr;
constexpr float kFarAway = 1e9f;
}  // namespace

void CAiVehicle::SetViewPointSource(bool (*source)(qvMathVec& position)) { g_viewPoint = source; }

float CAiVehicle::CameraDistance() const {
    qvMathVec view;
    // Without a car, a view source or a view position the distance is kFarAway, which makes the
    // near share in UpdateFade zero, so that fade follows time alone.
    if (!car || !g_viewPoint || !g_viewPoint(view)) {
        return kFarAway;
    }
    const qvMathVec& p = *car->GetPosition();
    const float dx = p.x - view.x, dy = p.y - view.y, dz = p.z - view.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void CAiVehicle::SetDisplayAlpha(float alpha) {
    if (car && car->displayModel) {
        car->displayModel->alpha = alpha;
    }
}

float CAiVehicle::GetDisplayAlpha() const { return car && car->displayModel ? car->displayModel->alpha : 1.0f; }

void CAiVehicle::StartFadeIn(bool distanceRule) {
    fadeActive = 1;
    fadeInEnd = Now() + GetAIService().config.fadeIn;  // the fade runs its full time from now
    distanceFade = distanceRule ? 1 : 0;
    SetDisplayAlpha(0.0f);
}

void CAiVehicle::UpdateFade(float t) {
    if (!fadeActive) {
        return;
    }
    const AiConfig& config = GetAIService().config;
    const float fadeIn = config.fadeIn;
    const float fadeOut = config.fadeOut;
    // An end further off than a full fade plus one second does not fit the time passed in, as
    // after a clock set back. It is pulled to t, so the fade-in counts as done.
    if (fadeInEnd > t + fadeIn + 1.0f) {
        fadeInEnd = t;
    }
    if (removalTime > t + fadeOut + 1.0f) {
        removalTime = t + fadeOut;
    }
    float alpha = 1.0f;
    // A pending removal outranks the fade-in. With fadeOut 2 and removalTime 12, t = 11.5 gives
    // (12 - 11.5) / 2 = 0.25.
    if (removalTime >= 0.0f) {
        if (t > removalTime) {
            alpha = 0.0f;
        } else if (t > removalTime - fadeOut) {
            alpha = fadeOut > 0.0f ? std::clamp((removalTime - t) / fadeOut, 0.0f, 1.0f) : 0.0f;
        }
    } else if (fadeInEnd > t) {
        alpha = fadeIn > 0.0f ? std::clamp(1.0f - (fadeInEnd - t) / fadeIn, 0.0f, 1.0f) : 1.0f;
        if (distanceFade && car && kind != VEH_OPPONENT) {
            const float d = CameraDistance();
            // Near cars appear sooner than time alone would show them: at distance 100 or less the
            // share is 1, at 150 it is 0.5, from 200 on it is 0. The larger of both values wins.
            const float near = std::clamp(1.0f - (d - kAiDistanceFadeNear) / (kAiDistanceFadeFar - kAiDistanceFadeNear),
                                          0.0f, 1.0f);
            alpha = std::max(alpha, near);
        }
    }
    if (car && car->displayModel) {
        SetDisplayAlpha(alphaOverride >= 0.0f ? alphaOverride : alpha);
        // Shown in full the fade ends, unless a removal is coming: its fade-out is still to run.
        if (car->displayModel->alpha >= 1.0f && removalTime < 0.0f) {
            fadeActive = 0;
        }
    }
}

void CAiVehicle::UpdateMaterialise() {
    const qvPhysVehicle* v = GetPhysVehicle();
    // The ramp waits, with its start time unset, until the car has a display model and its live
    // vehicle is in the physics world.
    if (!materialise || !car || !car->displayModel || !v || !v->IsLive() || !v->inPhysicsWorld) {
        return;
    }
    const float now = Now();
    auto finish = [this]() {
        SetDisplayAlpha(1.0f);
        materialise = materialiseStarted = 0;
        materialiseStart = 0.0f;
    };
    if (!materialiseStarted) {
        materialiseStarted = 1;
        materialiseStart = now;
        return;
    }
    if (materialiseStart > now) {
        finish();
        return;
    }
    // The ramp starts at half alpha and takes one second: 0.4 s after the start gives 1.4 * 0.5 =
    // 0.7. The call that records the start leaves the alpha as it was.
    const float alpha = (now - materialiseStart + 1.0f) * 0.5f;
    if (alpha > 1.0f) {
        finish();
    } else {
        SetDisplayAlpha(alpha);
    }
}

#include "flash/CLobbyRoutePreview.h"

#include <algorithm>
#include <cmath>

#include "camera/CCameraBase.h"
#include "online/GMLobby.h"
#include "world/Route.h"

LobbyFadeHooks g_lobbyFade;

namespace {

constexpr float kBezierStep = 0.01f;
constexpr float kFlyoverRiseFirst = 5.0f, kFlyoverRiseSecond = 3.5f;
constexpr float kPi = 3.1415927f;
constexpr float kNoInput = 0.0001f;
constexpr float kTinyOffset = 0.00001f;

float Distance(const qvMathVec& a, const qvMathVec& b) {
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

qvMathVec Lerp(const qvMathVec& a, const qvMathVec& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 1.0f};
}

// The length of the way the road network plans between two points; the straight line without one.
float PartLength(const qvMathVec& from, const qvMathVec& to) {
    CRoute part;
    part.SetStartFromPoint(from);
    part.SetDestinationFromPoint(to);
    if (part.Compute(false) == kRouteStatusFound && part.length > 0) {
        return static_cast<float>(part.length);
    }
    return Distance(from, to);
}

}  // namespace

// ---- flyover ----

void CLobbyFlyover::Start(const qvMathVec& eye, const qvMathVec& start, const qvMathVec& startDirection) {
    path.kind = kMathBezierControl;
    path.p[0] = eye;
    path.p[1] = Lerp(eye, start, 1.0f / 3.0f);
    path.p[1].y += kFlyoverRiseFirst;
    path.p[2] = Lerp(eye, start, 2.0f / 3.0f);
    path.p[2].y += kFlyoverRiseSecond;
    path.p[3] = start;
    length = qvMathBezierLength(path, kBezierStep);
    progress = 0.0f;
    state = 1;
    (void)startDirection;
}

bool CLobbyFlyover::Update(float dt, float travel, const GMLobby& lobby, qvMathVec& eye, qvMathVec& look) {
    if (state == 1) {
        if (lobby.networkGameReady && lobby.raceReady) {
            if (g_lobbyFade.start) {
                g_lobbyFade.start(kLobbyFadeTime, nullptr, nullptr);
            }
            state = 2;
        }
        return false;
    }
    if (state != 2) {
        return state == 3;
    }
    progress = length > 0.0f ? std::min(1.0f, progress + travel / (2.0f * length)) : 1.0f;
    qvMathBezierEvaluate(path, progress, eye);
    qvMathBezierDerivative(path, progress, look);
    if (progress >= 1.0f) {
        state = 3;
        return true;
    }
    return false;
}

// ---- route ----

bool CLobbyRoutePreview::BuildRoute() {
    points.clear();
    routeLength = 0.0f;
    fraction = 0.0f;
    if (!lobby || lobby->checkpoints.size() < 2) {
        return false;
    }
    points = lobby->checkpoints;
    closedLoop = lobby->raceLoops;
    if (closedLoop) {
        points.push_back(points.front());
    }
    for (size_t k = 0; k + 1 < points.size(); ++k) {
        routeLength += PartLength(points[k], points[k + 1]);
    }
    startDelay = kLobbyStartDelay;
    return routeLength > 0.0f;
}

qvMathVec CLobbyRoutePreview::RoutePoint(float f) const {
    if (points.empty()) {
        return {0.0f, 0.0f, 0.0f, 1.0f};
    }
    float total = 0.0f;
    for (size_t k = 0; k + 1 < points.size(); ++k) {
        total += Distance(points[k], points[k + 1]);
    }
    float along = std::clamp(f, 0.0f, 1.0f) * total;
    for (size_t k = 0; k + 1 < points.size(); ++k) {
        const float d = Distance(points[k], points[k + 1]);
        if (along <= d && d > 0.0f) {
            return Lerp(points[k], points[k + 1], along / d);
        }
        along -= d;
    }
    return points.back();
}

bool CLobbyRoutePreview::NearEnd(float fraction, float length, bool forward) {
    const float share = length > 0.0f ? kLobbyEndDistance / length : 1.0f;
    return forward ? fraction >= std::max(1.0f - kLobbyEndShare, 1.0f - share)
                   : fraction <= std::min(kLobbyEndShare, share);
}

void CLobbyRoutePreview::Cruise(float dt) {
    const bool forward = speed >= 0.0f;
    const float sign = forward ? 1.0f : -1.0f;
    float magnitude = std::fabs(speed);
    if (!NearEnd(fraction, routeLength, forward)) {
        magnitude += kLobbyAcceleration * dt;
        if (magnitude > kLobbyCruiseSpeed) {
            magnitude -= std::min(magnitude - kLobbyCruiseSpeed, kLobbyAcceleration * dt * (magnitude - kLobbyCruiseSpeed));
        }
        blend = std::min(kLobbyBlendMax, blend + kLobbyBlendRate * dt);
    } else {
        magnitude -= kLobbyAcceleration * dt;
        if (magnitude < kLobbyEndSpeed) {
            magnitude += std::min(kLobbyEndSpeed - magnitude, kLobbyAcceleration * dt * (kLobbyEndSpeed - magnitude));
        }
        blend = std::max(kLobbyBlendMin, blend - kLobbyBlendRate * dt);
    }
    speed = sign * magnitude;
}

void CLobbyRoutePreview::Update(float dt, const LobbyPreviewInput& input) {
    if (startDelay > 0.0f) {
        startDelay -= dt;
        return;
    }
    const float push = input.forward - input.backward;
    if (std::fabs(push) > kNoInput) {
        userControl = true;
        idleTime = 0.0f;
        speed = std::clamp(speed + push * kLobbyUserAcceleration * dt, -kLobbyMaxSpeed, kLobbyMaxSpeed);
    } else if (userControl) {
        idleTime += dt;
        if (idleTime > kLobbyIdleHandBack) {
            Cruise(dt);
            if (std::fabs(speed) > kLobbyTakeOverSpeed) {
                userControl = false;
            }
        } else {
            speed -= std::min(1.0f, kLobbyUserDecay * dt) * speed;
        }
    } else {
        Cruise(dt);
    }
    turn[0] = (input.pointerX - 0.5f) * 2.0f;
    turn[1] = (input.pointerY - 0.5f) * 2.0f;
    const float goal = -std::min(kLobbyHeightMax, 12.5f * std::fabs(turn[1]));
    height = std::clamp(height + (goal - height) * std::min(1.0f, dt), kLobbyHeightMin, kLobbyHeightMax);
    if (routeLength > 0.0f) {
        fraction = std::clamp(fraction + speed * dt / routeLength, 0.0f, 1.0f);
    }
    const qvMathVec at = RoutePoint(fraction);
    const qvMathVec ahead = RoutePoint(std::clamp(fraction + (speed >= 0.0f ? 0.01f : -0.01f), 0.0f, 1.0f));
    float ox = (ahead.x - at.x) * -blend * 10.0f, oz = (ahead.z - at.z) * -blend * 10.0f;
    const float c = std::cos(turn[0] * kPi * 0.5f), s = std::sin(turn[0] * kPi * 0.5f);
    const float rx = ox * c - oz * s, rz = ox * s + oz * c;
    ox = std::fabs(rx) < kTinyOffset && std::fabs(rz) < kTinyOffset ? 0.01f : rx;
    oz = std::fabs(rx) < kTinyOffset && std::fabs(rz) < kTinyOffset ? 0.01f : rz;
    eye = {at.x + ox, at.y + height, at.z + oz, 1.0f};
    target = ahead;
    if (camera) {
        camera->SetEye(eye);
        camera->SetTarget(target);
    }
}

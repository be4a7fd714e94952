/*
 * Plans a line of points through the race's checkpoints and moves the lobby camera along it.
 * BuildRoute has to come first, because Run does nothing without points. Run then starts the
 * flyover from the camera's current place, asks for a fade when it arrives, and hands each later
 * frame to Update once running is set. Update turns speed into fraction, the share of the route
 * travelled, and RoutePoint turns that into a position. Both phases write eye and target, which
 * PlaceCamera passes on.
 */
#include "flash/CLobbyRoutePreview.h"

#include <algorithm>
#include <cmath>

#include "camera/CCameraBase.h"
#include "qvFlash/qvFlash.h"
#include "world/GServiceWorld.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"
#include "world/RoutePoints.h"

LobbyFadeHooks g_lobbyFade;
LobbyDisplay g_lobbyDisplay;

namespace {

constexpr float kBezierStep = 0.01f;
constexpr float kFlyoverRiseFirst = 5.0f, kFlyoverRiseSecond = 3.5f;
constexpr float kPi = 3.1415927f;
constexpr float kNoInput = 0.0001f;
constexpr float kTinyOffset = 0.00001f;
constexpr float kHeightPerInput = 12.5f;  // the lift per unit of the pointer's vertical offset

float Distance(const qvMathVec& a, const qvMathVec& b) {
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The result has w = 1 as a point; Normalised gives w = 0 for a direction.
qvMathVec Lerp(const qvMathVec& a, const qvMathVec& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 1.0f};
}

// Every road of the route gets a fresh visit stamp in its cached data.
void StampRoads(const CRoute& route) {
    for (const CRouteNode* node = route.first; node; node = node->next) {
        const CRoadPos entry = CRouteNode::ToRoadPos(node->entry);
        if (CRoadData* data = entry.road ? entry.road->GetData() : nullptr) {
            data->stamp = CRoadCache::NextStamp();
        }
    }
}

qvMathVec Normalised(const qvMathVec& v, const qvMathVec& otherwise) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector has no direction, so the caller's substitute comes back instead of a division
    // by zero.
    return length > 0.0f ? qvMathVec{v.x / length, v.y / length, v.z / length, 0.0f} : otherwise;
}

}  // namespace

// ---- flyover ----

void CLobbyFlyover::Start(const qvMathVec& eye, const qvMathVec& start, const qvMathVec& startDirection) {
    path.kind = kMathBezierControl;
    // The inner control points lie at one and two thirds of the straight line and are lifted,
    // which bends the flight upwards. Over 30 units of level ground they stand 10 units along at
    // height 5 and 20 units along at height 3.5.
    path.p[0] = eye;
    path.p[1] = Lerp(eye, start, 1.0f / 3.0f);
    path.p[1].y += kFlyoverRiseFirst;
    path.p[2] = Lerp(eye, start, 2.0f / 3.0f);
    path.p[2].y += kFlyoverRiseSecond;
    path.p[3] = start;
    length = qvMathBezierLength(path, kBezierStep);
    progress = 0.0f;
    // Looking along the start's way, turned half a turn when that faces away from the curve's end.
    direction = Normalised(startDirection, qvMathVec{0.0f, 0.0f, 1.0f, 0.0f});
    const float toStartX = start.x - eye.x, toStartZ = start.z - eye.z;
    if (direction.x * toStartX + direction.z * toStartZ < 0.0f) {
        direction = {-direction.x, -direction.y, -direction.z, 0.0f};
    }
    // The states run 0 not started, 1 waiting at the eye, 2 flying, 3 arrived.
    state = 1;
}

bool CLobbyFlyover::Update(float dt, float travel, const LobbyRouteInput& race, qvMathVec& eye, qvMathVec& look) {
    if (state == 1) {
        eye = path.p[0];
        look = direction;
        // The camera holds still until both the network game and the race are ready. The fade
        // started here has no callback, as the flight doesn't wait for it.
        if (race.networkGameReady && race.raceReady) {
            if (g_lobbyFade.start) {
                g_lobbyFade.start(kLobbyFadeTime, nullptr, nullptr);
            }
            state = 2;
        }
        return false;
    }
    if (state != 2) {
        // After arrival this answers true on every call and leaves eye and look as passed in, so
        // Run keeps looking along the start direction during the fade.
        return state == 3;
    }
    // Progress grows at half the rate of travel over length: at 50 units a second a curve of 100
    // units takes 4 seconds, not 2. A curve without length ends at once.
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

void CLobbyRoutePreview::AppendPart(const qvMathVec& from, const qvMathVec& to) {
    CRoute part;
    std::vector<qvMathVec> planned;
    if (PlanRouteBetween(from, to, part) && CollectRoutePoints(part, kLobbyPointSpacing, planned)) {
        StampRoads(part);
        points.insert(points.end(), planned.begin(), planned.end());
        route.Append(part, true);
        return;
    }
    part.Clear();
    // No way on the roads: straight on to the next checkpoint.
    if (points.empty()) {
        points.push_back(from);
    }
    points.push_back(to);
}

LobbyPreviewInput LobbyPointerInput() {
    const qvFlashMouseState& mouse = qvFlashGetMouseState();
    LobbyPreviewInput input;
    input.pointerX = mouse.x;
    input.pointerY = mouse.y;
    return input;
}

void CLobbyRoutePreview::MarkRoutePending() { g_lobbyDisplay.routePending = true; }

bool CLobbyRoutePreview::BuildRoute() {
    // PlanRoute can leave early, so the pending flag is cleared out here, where each outcome
    // passes.
    const bool built = PlanRoute();
    g_lobbyDisplay.routePending = false;
    return built;
}

bool CLobbyRoutePreview::PlanRoute() {
    route.Clear();
    points.clear();
    routeLength = 0.0f;
    fraction = 0.0f;
    if (!race || race->checkpoints.size() < 2) {
        return false;
    }
    const std::vector<qvMathVec>& checkpoints = race->checkpoints;
    // Four checkpoints make three parts; a looping race adds a fourth back to the first.
    for (size_t k = 0; k + 1 < checkpoints.size(); ++k) {
        AppendPart(checkpoints[k], checkpoints[k + 1]);
    }
    closedLoop = race->raceLoops;
    race->placedCopies.clear();
    if (closedLoop) {
        AppendPart(checkpoints.back(), checkpoints.front());
        race->placedCopies.push_back(race->startObject);
    }
    race->checkpointFlags.resize(checkpoints.size());
    // Only the current mark is taken away; the other bits of each checkpoint stay.
    for (uint32_t& flags : race->checkpointFlags) {
        flags &= ~kLobbyCheckpointCurrent;
    }
    race->checkpointFlags.front() |= kLobbyCheckpointCurrent;
    for (size_t k = 0; k + 1 < points.size(); ++k) {
        routeLength += Distance(points[k], points[k + 1]);
    }
    startDelay = kLobbyStartDelay;
    return routeLength > 0.0f;
}

qvMathVec CLobbyRoutePreview::StartDirection() const {
    // Points straight above or on the start say nothing about the way, so the first one that
    // differs in x or z decides.
    for (size_t k = 1; k < points.size(); ++k) {
        const qvMathVec d{points[k].x - points[0].x, 0.0f, points[k].z - points[0].z, 0.0f};
        if (d.x != 0.0f || d.z != 0.0f) {
            return Normalised(d, d);
        }
    }
    return {0.0f, 0.0f, 1.0f, 0.0f};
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
    // Walks the segments, taking each length off the distance left. With segments of 10 and 30
    // units, f = 0.5 means 20 units: 10 remain after the first, so the point lies a third along
    // the second.
    for (size_t k = 0; k + 1 < points.size(); ++k) {
        const float d = Distance(points[k], points[k + 1]);
        // Neighbouring parts can repeat a checkpoint; the test of d skips such empty segments,
        // which would divide by zero.
        if (along <= d && d > 0.0f) {
            return Lerp(points[k], points[k + 1], along / d);
        }
        along -= d;
    }
    // Reached when rounding leaves a rest after the last segment, or when all points coincide.
    return points.back();
}

bool CLobbyRoutePreview::NearEnd(float fraction, float length, bool forward) {
    const float share = length > 0.0f ? kLobbyEndDistance / length : 1.0f;
    // The nearer of the two limits counts. For 1000 units the share is 0.05 and the forward limit
    // 0.95; for 100 units it would be 0.5, so the limit stays at 0.8.
    return forward ? fraction >= std::max(1.0f - kLobbyEndShare, 1.0f - share)
                   : fraction <= std::min(kLobbyEndShare, share);
}

void CLobbyRoutePreview::Cruise(float dt) {
    const bool forward = speed >= 0.0f;
    // The sign is set aside so that one calculation serves both ways; standing still counts as
    // forward.
    const float sign = forward ? 1.0f : -1.0f;
    float magnitude = std::fabs(speed);
    if (!NearEnd(fraction, routeLength, forward)) {
        magnitude += kLobbyAcceleration * dt;
        if (magnitude > kLobbyCruiseSpeed) {
            // Above cruising speed the pull back grows with the excess. At dt = 0.02 a speed of 52
            // first gains 0.2, then loses 0.2 * 2.2 = 0.44 and ends at 51.76. The min keeps a long
            // frame from falling below 50.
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
        // The camera isn't placed during the delay, so it rests where the flyover left it.
        startDelay -= dt;
        return;
    }
    const float push = input.forward - input.backward;
    // Both buttons pressed equally cancel out and count as no input.
    if (std::fabs(push) > kNoInput) {
        userControl = true;
        idleTime = 0.0f;
        speed = std::clamp(speed + push * kLobbyUserAcceleration * dt, -kLobbyMaxSpeed, kLobbyMaxSpeed);
    } else if (userControl) {
        idleTime += dt;
        if (idleTime > kLobbyIdleHandBack) {
            Cruise(dt);
            // The player's control ends only once the automatic travel has picked up speed; until
            // then idleTime stays past its limit and Cruise goes on.
            if (std::fabs(speed) > kLobbyTakeOverSpeed) {
                userControl = false;
            }
        } else {
            // Without input the speed dies away: at dt = 0.02 it loses 40 %, so 50 becomes 30. The
            // min stops it at zero in frames longer than 0.05 seconds, which would otherwise
            // reverse it.
            speed -= std::min(1.0f, kLobbyUserDecay * dt) * speed;
        }
    } else {
        Cruise(dt);
    }
    turn[0] = (input.pointerX - 0.5f) * 2.0f;
    turn[1] = (input.pointerY - 0.5f) * 2.0f;
    const float goal = std::min(kLobbyHeightMax, kHeightPerInput * std::fabs(turn[1]));
    // The height closes a share dt of the gap per frame. A pointer offset of 0.5 aims at 6.25; at
    // the centre the goal is 0, but the clamp holds 2.
    height = std::clamp(height + (goal - height) * std::min(1.0f, dt), kLobbyHeightMin, kLobbyHeightMax);
    if (routeLength > 0.0f) {
        fraction = std::clamp(fraction + speed * dt / routeLength, 0.0f, 1.0f);
    }
    const qvMathVec at = RoutePoint(fraction);
    // The point ahead lies 1 % of the route further in the direction of travel, so the camera
    // looks back along the road when reversing.
    const qvMathVec ahead = RoutePoint(std::clamp(fraction + (speed >= 0.0f ? 0.01f : -0.01f), 0.0f, 1.0f));
    // The eye stands behind the route point, opposite to the point ahead. On a straight route of
    // 1000 units that point is 10 units away, which puts the eye 20 units back at blend 0.2 and 50
    // at 0.5.
    float ox = (ahead.x - at.x) * -blend * 10.0f, oz = (ahead.z - at.z) * -blend * 10.0f;
    const float c = std::cos(turn[0] * kPi * 0.5f), s = std::sin(turn[0] * kPi * 0.5f);
    const float rx = ox * c - oz * s, rz = ox * s + oz * c;
    // At the route's end both points coincide and the offset vanishes. The small substitute keeps
    // the eye from standing exactly above its target, where the view would have no heading.
    ox = std::fabs(rx) < kTinyOffset && std::fabs(rz) < kTinyOffset ? 0.01f : rx;
    oz = std::fabs(rx) < kTinyOffset && std::fabs(rz) < kTinyOffset ? 0.01f : rz;
    eye = {at.x + ox, at.y + height, at.z + oz, 1.0f};
    target = ahead;
    PlaceCamera(kLobbyNearPlane, kLobbyFarPlane);
}

void CLobbyRoutePreview::PlaceCamera(float nearPlane, float farPlane) {
    if (camera) {
        camera->SetEye(eye);
        camera->SetTarget(target);
        camera->NearPlane = nearPlane;
        camera->FarPlane = farPlane;
    }
    // The streaming follows the eye even when no camera is set.
    GetWorldService().SetStreamingPosition(eye);
}

// Called by the fade with the pointer Run gave it, so the preview has to live until then.
void CLobbyRoutePreview::OnFlyoverFaded(void* context) { static_cast<CLobbyRoutePreview*>(context)->running = true; }

void CLobbyRoutePreview::Run(float dt, const LobbyPreviewInput& input) {
    if (running) {
        Update(dt, input);
        return;
    }
    if (!race || points.empty()) {
        return;
    }
    if (!flyoverStarted) {
        flyoverStarted = true;
        flyover.Start(camera ? camera->Eye : eye, RoutePoint(0.0f), StartDirection());
    }
    qvMathVec look = flyover.direction;
    const bool arrived = flyover.Update(dt, kLobbyFlyoverSpeed * dt, *race, eye, look);
    // The curve's derivative has any length and may be zero, so it is brought to one unit, or
    // replaced by the start direction, before the target is set.
    const qvMathVec way = Normalised(look, flyover.direction);
    target = {eye.x + way.x, eye.y + way.y, eye.z + way.z, 1.0f};
    PlaceCamera(kLobbyNearPlane, kLobbyFarPlane);
    // The flyover reports its arrival on each later frame too; without this flag the fade would
    // start over each time.
    if (arrived && !fading) {
        fading = true;
        // The travel starts once the screen has faded; at once without a fade.
        if (g_lobbyFade.start) {
            g_lobbyFade.start(kLobbyFadeTime, &OnFlyoverFaded, this);
        } else {
            running = true;
        }
    }
}

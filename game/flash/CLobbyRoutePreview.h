#pragma once
// The lobby's route preview: the 3-D view behind the lobby screens flies in to the chosen race's start,
// then travels along its route, which the player may drive forward and backward and look around.

#include <cstdint>
#include <vector>

#include "qvMath/qvMathBezier.h"
#include "flash/LobbyRouteInput.h"
#include "qvMath/qvMathTypes.h"
#include "world/Route.h"

class CCameraBase;

constexpr float kLobbyStartDelay = 2.0f;
constexpr float kLobbyMaxSpeed = 80.0f;
constexpr float kLobbyCruiseSpeed = 50.0f;
constexpr float kLobbyEndSpeed = 25.0f;
constexpr float kLobbyAcceleration = 10.0f;    // per second, automatic travel
constexpr float kLobbyUserAcceleration = 100.0f;
constexpr float kLobbyUserDecay = 20.0f;       // times the speed, per second
constexpr float kLobbyIdleHandBack = 10.0f;    // seconds without input
constexpr float kLobbyTakeOverSpeed = 2.0f;
constexpr float kLobbyEndDistance = 50.0f;     // the slowdown starts this far from the end ahead...
constexpr float kLobbyEndShare = 0.2f;         // ...or this share of the route when that is shorter
constexpr float kLobbyBlendMin = 0.2f, kLobbyBlendMax = 0.5f, kLobbyBlendRate = 0.1f;
constexpr float kLobbyHeightMin = 2.0f, kLobbyHeightMax = 10.0f;
constexpr float kLobbyFadeTime = 0.5f;
constexpr float kLobbyNearPlane = 0.5f, kLobbyFarPlane = 40000.0f;
constexpr float kLobbyFlyoverSpeed = kLobbyCruiseSpeed;  // units a second along the flyover's curve
constexpr float kLobbyPointSpacing = 10.0f;             // between the route's points along a road

// The screen fade the preview starts; none by default.
struct LobbyFadeHooks {
    void (*start)(float time, void (*done)(void* context), void* context) = nullptr;
};
extern LobbyFadeHooks g_lobbyFade;

// What the lobby's screens show of the preview; the lobby display reads it.
struct LobbyDisplay {
    bool routePending = false;  // raised by the preview, cleared when its route has been built
};
extern LobbyDisplay g_lobbyDisplay;

// The two travel buttons (0..1 past their dead zones) and the pointer (0..1 of the screen).
struct LobbyPreviewInput {
    float forward = 0.0f;
    float backward = 0.0f;
    float pointerX = 0.5f;
    float pointerY = 0.5f;
};
// The frame's input of the lobby: the pointer of the Flash screens; the travel buttons stay released.
LobbyPreviewInput LobbyPointerInput();

class CLobbyFlyover {
public:
    // Moves the camera; answers true once it has reached the route's start.
    bool Update(float dt, float travel, const LobbyRouteInput& race, qvMathVec& eye, qvMathVec& look);
    // The curve from the eye to the start; the camera looks along the start's direction until it flies.
    void Start(const qvMathVec& eye, const qvMathVec& start, const qvMathVec& startDirection);

    qvMathBezier path;
    qvMathVec direction{0.0f, 0.0f, 1.0f, 0.0f};
    float progress = 0.0f;
    int32_t state = 0;
    float length = 0.0f;
};

class CLobbyRoutePreview {
public:
    explicit CLobbyRoutePreview(LobbyRouteInput* chosen) : race(chosen) {}
    ~CLobbyRoutePreview() { route.Clear(); }
    CLobbyRoutePreview(const CLobbyRoutePreview&) = delete;
    CLobbyRoutePreview& operator=(const CLobbyRoutePreview&) = delete;

    // The route through the lobby's checkpoints on the road network (a last part back to checkpoint 1
    // when the race loops, with a copy of the start object at the last checkpoint); each road it uses
    // is stamped as visited, and checkpoint 1 becomes the current one. A part without a way on the
    // roads runs straight. False when there are fewer than two checkpoints. Clears the lobby display's
    // pending route whatever the outcome.
    bool BuildRoute();
    // Each frame in the lobby: the flyover to the route's start, then, after the fade, the travel.
    void Run(float dt, const LobbyPreviewInput& input);
    // The travel along the route of one frame. The pointer's offset from the screen centre turns the
    // camera about the route point (a quarter turn at either side) and lifts it: the further the pointer
    // is above or below the centre, the higher the camera, from 2 units at the centre up to 10.
    void Update(float dt, const LobbyPreviewInput& input);
    // Raises the lobby display's pending route until BuildRoute ends.
    void MarkRoutePending();
    // The automatic travel of one frame: speeds up away from the end ahead, slows near it.
    void Cruise(float dt);
    // True within 50 units of the end ahead, or 20 % of the route when that is shorter.
    static bool NearEnd(float fraction, float length, bool forward);
    qvMathVec RoutePoint(float f) const;  // along the route's points
    // The way the route leaves its start; +z without one.
    qvMathVec StartDirection() const;

    LobbyRouteInput* race = nullptr;  // the lobby's chosen race
    std::vector<qvMathVec> points;
    float routeLength = 0.0f;
    float fraction = 0.0f;
    float speed = 0.0f;
    float blend = kLobbyBlendMin;
    float height = kLobbyHeightMin;
    bool userControl = false;
    float idleTime = 0.0f;
    float startDelay = kLobbyStartDelay;
    bool closedLoop = false;
    bool running = false;
    float turn[2] = {};
    qvMathVec eye{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec target{0.0f, 0.0f, 0.0f, 1.0f};
    CCameraBase* camera = nullptr;
    CRoute route;  // the parts planned on the road network, joined
    CLobbyFlyover flyover;
    bool flyoverStarted = false;
    bool fading = false;  // the fade after the flyover has started

private:
    // The camera at the eye looking at the target, the world streaming around the eye.
    void PlaceCamera(float nearPlane, float farPlane);
    bool PlanRoute();
    void AppendPart(const qvMathVec& from, const qvMathVec& to);
    static void OnFlyoverFaded(void* context);
};

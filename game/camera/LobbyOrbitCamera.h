#pragma once
// The lobby's orbit camera over the showcase orbit camera: it circles its target (a player's place on the
// start grid), slowly turning. The home target is the local player's place; the target goes back there
// when nothing else is looked at. Start makes it the current camera with a half-second blend, Stop gives
// the current camera back to the one it took it from.
// Main thread; the camera service steps the orbit under the physics lock.

#include "camera/CCameraShowCase.h"
#include "qvMath/qvMathTypes.h"

constexpr float kLobbyOrbitDistance = 9.0f;    // from the target
constexpr float kLobbyOrbitPitch = -0.35f;     // looking down on the car
constexpr float kLobbyOrbitTurnRate = 0.15f;   // radians a second
constexpr float kLobbyOrbitBlend = 0.5f;       // seconds
constexpr int32_t kLobbyOrbitBlendMode = 1;

class LobbyOrbitCamera {
public:
    void Start();
    // The camera follows its target and turns on.
    void Step(float dt);
    void Stop();
    bool IsRunning() const { return running; }
    // The local player's place: the home target, and the target with it.
    void SetHome(const qvMathVec& at) { homeTarget = target = at; }
    void GoHome() { target = homeTarget; }

    CCameraShowCase camera;
    qvMathVec target{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec homeTarget{0.0f, 0.0f, 0.0f, 1.0f};

private:
    CCameraBase* previous = nullptr;
    bool running = false;
};

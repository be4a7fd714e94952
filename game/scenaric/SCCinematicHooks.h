#pragma once
// What a playing cut-scene reaches of the areas above the scenaric objects (the camera service, the
// Flash movies, the player's car and figure, the screen fade, the input actions): game/app installs
// them. A missing hook leaves its part of the game alone.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

// The cut-scenes' bit in the hide masks of the HUD movies they hide.
constexpr int32_t kCinematicHudHideReason = 5;

struct SCCinematicHooks {
    // The cut-scene camera becomes the current one (the game's is kept), or the kept one is put back.
    void (*takeCamera)(bool take) = nullptr;
    // The cut-scene camera's view, in physics coordinates; the field of view in radians.
    void (*setCameraView)(const qvMathVec& eye, const qvMathVec& target, const qvMathVec& up, float fov) = nullptr;
    // The camera's near and far planes (a negative value: the camera's default).
    void (*setCameraPlanes)(float nearPlane, float farPlane) = nullptr;
    // "/black_stripes" of the movie "GENERAL" to "on" or "off".
    void (*setBlackStripes)(bool on) = nullptr;
    // The HUD movies of layer 1 hidden (true) or shown again; answers whether the current mode has them.
    bool (*hideHudMovies)(bool hide) = nullptr;
    // The player car's input controller detached (kept) and its inputs cleared, or attached again.
    bool (*detachPlayerInput)() = nullptr;
    void (*attachPlayerInput)() = nullptr;
    // The player's car: whether it exists and is ready (its physics vehicle and display model), its
    // matrix in physics coordinates, keyframed motion on or off, a keyframed move over dt (a jump when
    // `jump`), and whether its display model is shown.
    bool (*playerCarReady)() = nullptr;
    bool (*playerCarMatrix)(qvMathMatrix& out) = nullptr;
    void (*setPlayerCarKeyframed)(bool on) = nullptr;
    void (*movePlayerCar)(const qvMathMatrix& matrix, float dt, bool jump) = nullptr;
    // The player's figure seated in the player car in a driver pose (1 to 4).
    void (*seatPlayerAvatar)(int32_t pose) = nullptr;
    // A screen fade from (fadeIn) or to the colour (components 0 to 255) over the seconds.
    void (*startFade)(const uint8_t colour[3], float seconds, bool fadeIn) = nullptr;
    // The two skip actions: whether either was just pressed; then their edges are cleared (bit 0 into
    // bit 1, bits 2 to 4 cleared).
    bool (*skipPressed)() = nullptr;
    void (*clearSkipEdges)() = nullptr;
    // The current game mode is paused (no skip then).
    bool (*modePaused)() = nullptr;
    // The sound of a cut-scene: only the clients of "MixCinematicDefault" play, with those of
    // "MixAmbiance" (ambiance) and "ClientMenuMusic" (menuMusic); then the game's mix chosen again.
    void (*setCinematicMix)(bool ambiance, bool menuMusic) = nullptr;
    void (*restoreGameMix)() = nullptr;
    // The mixer "MixerCinematic" on or off; answers whether it was on.
    bool (*setCinematicMixer)(bool on) = nullptr;
    // The district names shown or not; answers whether they were.
    bool (*setDistrictNames)(bool on) = nullptr;
    // Whether the world mode's in-game menu may open (a menu that may not is closed when open);
    // answers whether it could before.
    bool (*setInGameMenuOpenable)(bool openable) = nullptr;
};

void SCSetCinematicHooks(const SCCinematicHooks& hooks);
const SCCinematicHooks& SCGetCinematicHooks();

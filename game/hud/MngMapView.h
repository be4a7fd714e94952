#pragma once
// "MngMapView": opens the island map over a screen, lets the player steer the map camera and closes the
// map once the world around the car is loaded again. It owns the focus controller; the map camera looks
// at the controller's focus while the map is open. Also the map menu's manager (MngMapMenu): the camera
// flight to a target, the menu's switches, the pan speeds and the cursor.
//
// States: 0 closed; 4 fading out before opening; 5 opened, waiting for the map camera; 1 open;
// 2 closing requested, waiting for the world; 3 fading out before closing. Each fade takes 0.5 s.
// Published while it lives (MngMapViewInstance). Main thread only.

#include <cstdint>

#include "frame/MngBase.h"
#include "hud/MapFocusController.h"
#include "qvFlash/qvFlash.h"
#include "qvMath/qvMathTypes.h"

class CCameraBase;
class CarState;

enum MapViewState : int32_t {
    kMapViewClosed = 0,
    kMapViewOpen = 1,
    kMapViewClosing = 2,      // waiting for the world around the car
    kMapViewFadingClose = 3,
    kMapViewFadingOpen = 4,
    kMapViewOpened = 5,       // waiting for the map camera
};

constexpr float kMapViewFadeSeconds = 0.5f;
constexpr float kMapFlightSeconds = 2.5f;
constexpr int32_t kMapMovieLayer = 1;  // the layer of the mode's movies

class MngMapView : public MngBase {
public:
    MngMapView();
    ~MngMapView() override;
    const char* GetName() override { return "MngMapView"; }
    void Update(float dt, float t) override;
    // The world manager's two activity bytes are set again.
    void Leave() override;

    // The owning screen's movie and the car the map opens on (null: the parked position).
    void Setup(qvFlashHandle moviePlayer, const CarState* carObject);
    // The map's commands: "maon", "maof", "ston", "stof", "zoin", "zoou"; true when taken. Nothing is
    // taken before Setup gave a movie.
    bool OnCommand(uint32_t code);
    // The ends of the opening and closing fades.
    void Open();
    void Close();
    // The flight of the map camera to a target (the map menu's): a move of 2.5 s of the focus.
    void FlyTo(const qvMathVec& target);
    bool IsFlying() const { return flightTime >= 0.0f; }
    void SetPanSpeeds(float slow, float fast);

    // Where the map opens when no car is given (the owner's last known car position).
    qvMathVec parkedPosition{0.0f, 0.0f, 0.0f, 1.0f};
    // Told once the closing fade has ended and the map is shut.
    void (*onClosed)(void* owner) = nullptr;
    void* closedOwner = nullptr;

    const CarState* car = nullptr;
    MapFocusController controller;
    qvMathVec openingPosition{0.0f, 0.0f, 0.0f, 1.0f};
    uint8_t followFocus = 1;
    uint8_t steeringOff = 0;
    int32_t state = kMapViewClosed;
    qvFlashHandle movie = nullptr;
    CCameraBase* savedCamera = nullptr;
    // The map menu's side.
    qvMathVec pendingTarget{0.0f, 0.0f, 0.0f, 1.0f};
    float flightTime = -1.0f;  // -1: no flight
    float flightDuration = kMapFlightSeconds;
    uint8_t stopped = 0;
    uint8_t popupOpen = 0;
    uint8_t mapVisible = 0;
    uint8_t inputOn = 1;
    float cursor[2] = {0.5f, 0.5f};

private:
    qvMathVec CarPosition() const;
    void StartFade(bool fadingIn, void (*end)(void*, int32_t));
    void RunOpen();
    void SetWorldActivity(bool on);
    static void ShowSunFlare(bool on);
    static void OnOpenFadeEnd(void* self, int32_t);
    static void OnCloseFadeEnd(void* self, int32_t);
    MapFocusFrame ReadFrame();
    bool pointerHeld = false;
};

MngMapView* MngMapViewInstance();
// The map menu is the map view.
using MngMapMenu = MngMapView;

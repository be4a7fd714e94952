/*
 * Runs the opening and closing of the map as a state machine shared by commands, fade callbacks
 * and Update. "maon" starts a fade whose end calls Open, which saves the current camera and puts
 * the map camera in its place; Update steers only once that camera is current. "maof" merely asks
 * for the closing: Update waits until the area at the opening position is loaded, then fades, and
 * Close puts the saved camera back. Setup has to come first, since commands are refused without a
 * movie.
 */
#include "hud/MngMapView.h"

#include <cstring>

#include "camera/CCameraGPS.h"
#include "camera/GSCamera.h"
#include "cars/CarState.h"
#include "effects/MngFade.h"
#include "effects/SunFlare.h"
#include "flash/GServiceFlash.h"
#include "hud/MngCamGPS.h"
#include "physics/GServicePhysics.h"
#include "player/GSDevice.h"
#include "player/GServicePlayerData.h"
#include "qvDev/qvDev.h"
#include "qvSys/qvSysMutex.h"
#include "vehicle/PlayerControls.h"
#include "world/CWorldPosTracker.h"
#include "world/GServiceWorld.h"
#include "world/MngWorld.h"
#include "world/World.h"

namespace {

MngMapView* g_mapView = nullptr;

float MapActionValue(int32_t slot) {
    const qvDevAction* action = GetPlayerAction(0, slot);
    return action ? action->GetValue() : 0.0f;
}

}  // namespace

MngMapView* MngMapViewInstance() { return g_mapView; }

MngMapView::MngMapView() {
    // The controller gets the address of openingPosition, so it sees each later write to that
    // member without being told.
    controller.focus = &openingPosition;
    controller.tutorialStep = &GServicePlayerData::ReadTutorialState;
    g_mapView = this;
}

MngMapView::~MngMapView() {
    if (g_mapView == this) {
        g_mapView = nullptr;
    }
}

// Adds the tracker's origin to the car's position: x 20 with an origin at x 1000 gives 1020.
// Without a car the parked position is returned as it stands, with no origin added.
qvMathVec MngMapView::CarPosition() const {
    if (car) {
        const qvMathVec& p = *car->GetPosition();
        const qvMathVec origin = CWorldPosTracker::GetOrigin();
        return qvMathVec{p.x + origin.x, p.y + origin.y, p.z + origin.z, 1.0f};
    }
    return parkedPosition;
}

void MngMapView::Setup(qvFlashHandle moviePlayer, const CarState* carObject) {
    movie = moviePlayer;
    car = carObject;
    controller.movie = moviePlayer;
    openingPosition = CarPosition();
    controller.focus = &openingPosition;
    if (World* world = GetWorldService().GetWorld(); world && world->grid) {
        controller.SetWorldGrid(world->grid->areaColumns, world->grid->areaRows);
    }
    CCameraGPS* camera = GetMapCamera();
    if (!camera) {
        return;
    }
    {
        qvSysMutexLock hold(*camera);
        // A camera left in the space or fixed view goes back to its previous view, or to the
        // island view when the previous one is one of those two as well. The lock covers both the
        // reading and the writing of the view.
        const bool parked = camera->View == kGpsViewSpace || camera->View == kGpsViewFixed;
        if (parked) {
            const int32_t back = camera->PreviousView;
            const bool stillParked = back == kGpsViewSpace || back == kGpsViewFixed;
            camera->View = stillParked ? kGpsViewIsland : back;
        }
    }
    camera->UpdateFlashZoom(movie);
}

// ---- the commands ----

bool MngMapView::OnCommand(uint32_t code) {
    if (!movie) {
        return false;
    }
    switch (code) {
    case FlashCode4("maon"):
        // Set before StartFade: without a fade manager Open runs inside that call and sets the
        // next state, which a later assignment here would overwrite.
        state = kMapViewFadingOpen;
        StartFade(false, &MngMapView::OnOpenFadeEnd);
        return true;
    case FlashCode4("maof"):
        // In any state but open the command is taken and ignored, so a second "maof" during the
        // closing changes nothing.
        if (state != kMapViewOpen) {
            return true;
        }
        state = kMapViewClosing;
        // Read again because the car may have moved since the map opened; Update tests the loading
        // of the area at this position.
        openingPosition = CarPosition();
        if (MngCamGPS* gps = MngCamGPSInstance()) {
            gps->forceSectorStreaming = 1;
        }
        SetWorldActivity(true);
        return true;
    case FlashCode4("ston"):
        controller.enabled = 1;
        steeringOff = 0;
        return true;
    case FlashCode4("stof"):
        controller.enabled = 0;
        steeringOff = 1;
        return true;
    case FlashCode4("zoin"):
    case FlashCode4("zoou"): return true;
    default: return false;
    }
}

// A fade of the owning mode; without one its end comes at once.
void MngMapView::StartFade(bool fadingIn, void (*end)(void*, int32_t)) {
    MngFade* fade = MngFade::Current();
    if (!fade) {
        if (end) {
            end(this, 0);
        }
        return;
    }
    fade->Reset();
    fade->flags = kMngFadeRunning | (fadingIn ? kMngFadeIn : 0u);
    fade->duration = kMapViewFadeSeconds;
    fade->SetEndCallback(end, this, 0);
}

void MngMapView::OnOpenFadeEnd(void* self, int32_t) { static_cast<MngMapView*>(self)->Open(); }

void MngMapView::OnCloseFadeEnd(void* self, int32_t) { static_cast<MngMapView*>(self)->Close(); }

// The sun's flare would shine over the map from above: off while the map is open.
void MngMapView::ShowSunFlare(bool on) {
    if (SunFlare* sun = SunFlare::Current()) {
        sun->visible = on;
    }
}

void MngMapView::SetWorldActivity(bool on) {
    if (MngWorld* world = GetCurrentWorldManager()) {
        world->flags[1] = on ? 1 : 0;
        world->flags[2] = on ? 1 : 0;
    }
}

// The opening fade has ended: the map camera takes over, looking at the car.
void MngMapView::Open() {
    state = kMapViewOpened;
    ShowSunFlare(false);
    openingPosition = CarPosition();
    GSCamera& cameras = GetCameraService();
    if (CCameraGPS* camera = GetMapCamera()) {
        qvSysMutexLock physics(GetPhysicsService().lock);  // the physics step moves the current camera
        camera->SetFocus(openingPosition);
        int32_t from = 0;
        int32_t to = 0;
        {
            // Held just long enough to copy the view; it is released before SetView is called
            // below.
            qvSysMutexLock hold(*camera);
            from = camera->View;
        }
        // A space view becomes the island view and a fixed one the medium view; any other is kept,
        // and SetView is then skipped.
        to = from == kGpsViewSpace ? kGpsViewIsland : from == kGpsViewFixed ? kGpsViewMedium : from;
        if (to != from) {
            camera->SetView(from, to);
        }
        // When the map camera is already the current one, the camera saved earlier is kept.
        // Otherwise Close would go back to the map camera itself.
        savedCamera = cameras.GetCurrentCamera() != camera ? cameras.GetCurrentCamera() : savedCamera;
        cameras.SetCamera(camera, 0, 1.0f);
    }
    if (MngCamGPS* gps = MngCamGPSInstance()) {
        gps->forceSectorStreaming = 0;
        gps->forceFullDetail = 0;
    }
    SetWorldActivity(false);
    // This fade has no callback: Update moves on when the map camera is current, whether or not
    // the picture is fully back.
    StartFade(true, nullptr);
}

// The closing fade has ended: the saved camera comes back and the owner is told.
void MngMapView::Close() {
    GSCamera& cameras = GetCameraService();
    // Null when Open saved nothing, as happens without a map camera; the current camera is then
    // left alone.
    if (savedCamera) {
        qvSysMutexLock physics(GetPhysicsService().lock);  // the physics step moves the current camera
        cameras.SetCamera(savedCamera, 0, 1.0f);
    }
    savedCamera = nullptr;
    ShowSunFlare(true);
    state = kMapViewClosed;
    // Called last, so the owner finds the state closed and the former camera set.
    if (onClosed) {
        onClosed(closedOwner);
    }
}

// Covers a mode that ends while the map is open, when Open has switched the world's activity off.
void MngMapView::Leave() { SetWorldActivity(true); }

// ---- the map menu's side ----

void MngMapView::FlyTo(const qvMathVec& target) {
    pendingTarget = target;
    // Zero makes IsFlying true at once. Update counts the time up, but the flight ends when the
    // controller stops moving, not when the duration has passed.
    flightTime = 0.0f;
    flightDuration = kMapFlightSeconds;
    controller.MoveTo(target, flightDuration);
}

void MngMapView::SetPanSpeeds(float slow, float fast) {
    controller.slowSpeed = slow;
    controller.fastSpeed = fast;
}

// ---- each frame ----

MapFocusFrame MngMapView::ReadFrame() {
    MapFocusFrame frame;
    if (CCameraGPS* camera = GetMapCamera()) {
        // One lock for all the camera's fields, so that the view, the progress and the pose belong
        // to the same moment.
        qvSysMutexLock hold(*camera);
        frame.view = camera->View;
        frame.previousView = camera->PreviousView;
        frame.inTransition = camera->InTransition;
        frame.progress = camera->RawProgress;
        frame.pose = camera->ViewPose(camera->View, camera->Focus);
    }
    GServiceFlash& flash = GetFlashService();
    frame.inputAccepted = flash.AnyMovieInState(kMapMovieLayer, kFlashMovieReadyForInput);
    frame.textEditing = keyboardActionsEnabled == 0;
    const qvFlashMouseState& mouse = qvFlashGetMouseState();
    frame.cursorX = mouse.x;
    frame.cursorY = mouse.y;
    frame.buttonHeld = mouse.buttons[0] != 0;
    // True only in the first frame of a hold: pointerHeld still has the last frame's value here
    // and is updated afterwards. A second call in the same frame would therefore lose the press.
    frame.buttonPressed = frame.buttonHeld && !pointerHeld;
    pointerHeld = frame.buttonHeld;
    frame.panLeft = MapActionValue(kActionMapLeft);
    frame.panRight = MapActionValue(kActionMapRight);
    frame.panUp = MapActionValue(kActionMapUp);
    frame.panDown = MapActionValue(kActionMapDown);
    return frame;
}

void MngMapView::Update(float dt, float) {
    CCameraGPS* camera = GetMapCamera();
    const bool mapCurrent = camera && GetCameraService().GetCurrentCamera() == camera;
    // Open has asked for the map camera, but the controller gets no input until the camera service
    // reports it as current.
    if (state == kMapViewOpened && mapCurrent) {
        state = kMapViewOpen;
        mapVisible = 1;
    }
    if (flightTime >= 0.0f) {
        flightTime += dt;
        if (!controller.IsMoving()) {
            flightTime = -1.0f;
        }
    }
    if (state == kMapViewOpen) {
        if (MngCamGPS* gps = MngCamGPSInstance()) {
            gps->altitudeBands = 1;
        }
        controller.Update(dt, ReadFrame());
        if (camera) {
            camera->SetFocus(openingPosition);
        }
    } else if (state == kMapViewClosing) {
        // The closing may stay here for many frames with the map still in view. As in the opening,
        // the state is set before StartFade, because without a fade manager Close runs inside the
        // call.
        if (GetWorldService().IsAreaLoaded(openingPosition, false, false)) {
            state = kMapViewFadingClose;
            StartFade(false, &MngMapView::OnCloseFadeEnd);
            mapVisible = 0;
            if (MngCamGPS* gps = MngCamGPSInstance()) {
                gps->altitudeBands = 0;
                gps->RestoreWorld();
            }
        }
    }
}

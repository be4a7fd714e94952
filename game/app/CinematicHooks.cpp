// What a playing cut-scene takes over, through the services that own it: the sound mix and the
// cut-scenes' mixer of the audio service, the cut-scene camera of the camera service, the black stripes
// of the "GENERAL" movie, the HUD movies of layer 1, the district names, the in-game menu, the player
// car's input controller and keyframed motion, the player's seated figure, the current mode's screen
// fade, and the skip keys.

#include "app/GServiceHooks.h"
#include "audio/GSAudio.h"
#include "camera/CCameraBase.h"
#include "camera/GSCamera.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "effects/MngFade.h"
#include "flash/GServiceFlash.h"
#include "frame/SkipInput.h"
#include "hud/MngDistrict.h"
#include "hud/MngInGameMenu.h"
#include "physics/GServicePhysics.h"
#include "qvFlash/qvFlash.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysMutex.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/SCAvatarDriver.h"
#include "scenaric/SCCinematicHooks.h"

namespace {

constexpr int32_t kHudLayer = 1;
constexpr float kWideAspect = 16.0f / 9.0f;
// Two bits tell a new press from a held key. SkipPressed updates only the first; the second
// changes only in ClearSkipEdges.
constexpr uint8_t kSkipPressed = 0x1;
constexpr uint8_t kSkipPrevious = 0x2;

// What must be handed back when the cut-scene ends. There is one slot for each, so a take and its
// return have to be paired. savedController means something only together with inputVehicle, the
// car it was taken from.
struct CinematicState {
    CCameraBase* savedCamera = nullptr;
    VehicleController* savedController = nullptr;
    qvPhysVehicle* inputVehicle = nullptr;
    uint8_t skip = 0;
};
CinematicState g_state;

// Finds the camera by its type, passing over empty slots. Null makes the callers leave the view
// alone.
CCameraBase* CinematicCamera() {
    GSCamera& cameras = GetCameraService();
    for (int32_t i = 0; i < cameras.CameraCount; ++i) {
        if (cameras.Cameras[i] != nullptr && cameras.Cameras[i]->Type == kCameraCinematic) {
            return cameras.Cameras[i];
        }
    }
    return nullptr;
}

qvPhysVehicle* PlayerVehicle() {
    CarState* car = GetCarStateService().GetPlayerCarState();
    return car != nullptr ? car->GetPhysVehicle() : nullptr;
}

void TakeCamera(bool take) {
    GSCamera& cameras = GetCameraService();
    CCameraBase* cinematic = CinematicCamera();
    if (cinematic == nullptr) {
        return;
    }
    if (take) {
        // A repeated take must not save the cut-scene camera as the one to return to.
        if (cameras.GetCurrentCamera() != cinematic) {
            g_state.savedCamera = cameras.GetCurrentCamera();
            cameras.SetCamera(cinematic, 0, 1.0f);
        }
        return;
    }
    // If something else has changed the camera meanwhile, that choice stays and the saved camera
    // is just forgotten.
    if (cameras.GetCurrentCamera() == cinematic && g_state.savedCamera != nullptr) {
        cameras.SetCamera(g_state.savedCamera, 0, 1.0f);
    }
    g_state.savedCamera = nullptr;
}

// Eye and target arrive relative to the world origin and are shifted into world coordinates: with
// an origin x of 2000, an eye x of 10 becomes 2010. Up is a direction, so it is not shifted and
// its w is 0. The camera is aimed last, once eye, target and up are in place.
void SetCameraView(const qvMathVec& eye, const qvMathVec& target, const qvMathVec& up, float fov) {
    CCameraBase* camera = CinematicCamera();
    if (camera == nullptr) {
        return;
    }
    // The camera service reads the view on the physics thread.
    GServicePhysics& physics = GetPhysicsService();
    physics.Lock();
    const qvMathVec origin = CameraWorldOrigin();
    camera->SetEye(qvMathVec{eye.x + origin.x, eye.y + origin.y, eye.z + origin.z, 1.0f});
    camera->SetTarget(qvMathVec{target.x + origin.x, target.y + origin.y, target.z + origin.z, 1.0f});
    camera->Up = qvMathVec{up.x, up.y, up.z, 0.0f};
    camera->SetFov(kWideAspect, fov);
    camera->LookAtTarget();
    physics.Unlock();
}

// A negative value keeps that plane as it is: near 0.5 with far -1 changes only the near plane,
// and then both current values go to the camera service.
void SetCameraPlanes(float nearPlane, float farPlane) {
    if (nearPlane < 0.0f && farPlane < 0.0f) {
        return;  // the camera's defaults stay
    }
    CCameraBase* camera = CinematicCamera();
    if (camera == nullptr) {
        return;
    }
    camera->NearPlane = nearPlane >= 0.0f ? nearPlane : camera->NearPlane;
    camera->FarPlane = farPlane >= 0.0f ? farPlane : camera->FarPlane;
    GetCameraService().SetPlanes(camera->NearPlane, camera->FarPlane);
}

void SetBlackStripes(bool on) {
    GServiceFlash& flash = GetFlashService();
    qvFlashHandle movie = flash.GetPlayerByName("GENERAL");
    if (movie == nullptr) {
        return;
    }
    // Held until the function returns, so the label change happens under the flash lock.
    qvSysMutexLock hold(flash.flashLock);
    qvFlashGotoLabel(movie, on ? "on" : "off", "/black_stripes", false);  // stays at the label
}

// False means the layer held no movies and nothing was changed; true is returned for showing as
// well as for hiding.
bool HideHudMovies(bool hide) {
    GServiceFlash& flash = GetFlashService();
    if (flash.CountMovies(kHudLayer) == 0) {
        return false;
    }
    flash.SetMovieState(kHudLayer, kFlashMaskHide, kCinematicHudHideReason, !hide);  // its last argument: shown
    return true;
}

// Call it once before each AttachPlayerInput: a second call in between would save the null
// controller set here and lose the real one. False means there is no player car and nothing was
// saved.
bool DetachPlayerInput() {
    qvPhysVehicle* vehicle = PlayerVehicle();
    if (vehicle == nullptr) {
        return false;
    }
    GServicePhysics& physics = GetPhysicsService();
    physics.Lock();
    g_state.savedController = vehicle->primaryController;
    g_state.inputVehicle = vehicle;
    vehicle->primaryController = nullptr;
    physics.Unlock();
    return true;
}

void AttachPlayerInput() {
    qvPhysVehicle* vehicle = PlayerVehicle();
    // The controller goes back only to the car it came from. If the player's car has changed
    // since, the saved controller is dropped, and clearing both fields makes a second call do
    // nothing.
    if (vehicle != nullptr && vehicle == g_state.inputVehicle) {
        GServicePhysics& physics = GetPhysicsService();
        physics.Lock();
        vehicle->primaryController = g_state.savedController;
        physics.Unlock();
    }
    g_state.savedController = nullptr;
    g_state.inputVehicle = nullptr;
}

bool PlayerCarReady() {
    const qvPhysVehicle* vehicle = PlayerVehicle();
    return vehicle != nullptr && vehicle->isInstalled;
}

// The reverse of the shift in MovePlayerCar: row 3 holds the translation, so a world x of 2010
// with an origin x of 2000 gives 10. On false, out is left untouched.
bool PlayerCarMatrix(qvMathMatrix& out) {
    const qvPhysVehicle* vehicle = PlayerVehicle();
    if (vehicle == nullptr || !vehicle->isInstalled) {
        return false;
    }
    qvPhysVehicle::GetWorldMatrix(vehicle, out);
    const qvMathVec origin = CameraWorldOrigin();
    out.row[3].x -= origin.x;
    out.row[3].y -= origin.y;
    out.row[3].z -= origin.z;
    return true;
}

void SetPlayerCarKeyframed(bool on) {
    if (qvPhysVehicle* vehicle = PlayerVehicle()) {
        vehicle->SetKeyframed(on ? 1 : 0);
    }
}

// The path matrix in physics coordinates; the vehicle takes it in world coordinates, fitted to the ground.
void MovePlayerCar(const qvMathMatrix& matrix, float, bool) {
    qvPhysVehicle* vehicle = PlayerVehicle();
    if (vehicle == nullptr) {
        return;
    }
    // Works on a copy, since the caller's path matrix must stay in its own coordinates. The two
    // unnamed parameters have no effect here.
    qvMathMatrix world = matrix;
    const qvMathVec origin = CameraWorldOrigin();
    world.row[3].x += origin.x;
    world.row[3].y += origin.y;
    world.row[3].z += origin.z;
    GServicePhysics& physics = GetPhysicsService();
    physics.Lock();
    vehicle->RequestTransform(world, 1);
    physics.Unlock();
}

// Poses below 2 are ignored, and nothing here unseats the figure. The cast is unchecked, so
// driverAvatar must really point to an SCAvatarDriver.
void SeatPlayerAvatar(int32_t pose) {
    CarState* car = GetScenaricService().playerCarState;
    auto* driver = car != nullptr ? static_cast<SCAvatarDriver*>(car->driverAvatar) : nullptr;
    if (driver != nullptr && pose >= 2) {
        driver->SetSeated(true);
    }
}

void StartFade(const uint8_t colour[3], float seconds, bool fadeIn) {
    MngFade* fade = MngFade::Current();
    if (fade == nullptr) {
        return;
    }
    fade->colour[0] = colour[0];
    fade->colour[1] = colour[1];
    fade->colour[2] = colour[2];
    fade->duration = seconds;
    // Restarts the clock, so a fade already running is replaced from its beginning. The flags are
    // assigned, not added, so a fade-out also drops an earlier fade-in bit.
    fade->elapsed = 0.0f;
    fade->flags = kMngFadeRunning | (fadeIn ? kMngFadeIn : 0u);
}

// Starts from the cut-scene's own clients and adds the optional groups by OR, then sets the whole
// mask in one call.
void SetCinematicMix(bool ambiance, bool menuMusic) {
    GSAudio& audio = GetAudioService();
    uint32_t mask = audio.GetClientMask("MixCinematicDefault");
    if (ambiance) {
        mask |= audio.GetClientMask("MixAmbiance");
    }
    if (menuMusic) {
        mask |= audio.GetClientMask("ClientMenuMusic");
    }
    audio.SetClientMask(mask);
}

// SetCinematicMix saves no earlier mask, so the way back is to ask the audio service for the
// mode's mix.
void RestoreGameMix() { GetAudioService().RequestModeMix(); }

bool SetCinematicMixer(bool on) {
    GSAudio& audio = GetAudioService();
    const GSAudioMixer* mixer = audio.FindMixer("MixerCinematic");
    // Read before switching, because the caller gets the previous state. A mixer that is not found
    // counts as off.
    const bool was = mixer != nullptr && mixer->enabled;
    if (on) {
        audio.EnableCinematicMixer();
    } else {
        audio.DisableCinematicMixer();
    }
    return was;
}

bool SetDistrictNames(bool on) {
    MngDistrict* districts = MngDistrict::Current();
    if (districts == nullptr) {
        // With no district names to switch, the requested value is returned as if it had already
        // been set.
        return on;
    }
    const bool was = districts->enabled;
    districts->SetEnabled(on);
    return was;
}

bool SetInGameMenuOpenable(bool openable) {
    MngInGameMenu* menu = MngInGameMenu::Current();
    if (menu == nullptr) {
        return openable;
    }
    const bool was = menu->menuInput;
    // Blocking the menu also closes one that is open. The previous setting is read before Close,
    // and the new one is written after it, so the requested value is what remains.
    if (!openable && menu->state != kMenuClosed) {
        menu->Close();
    }
    menu->menuInput = openable;
    return was;
}

// A press reads as true on each call while the key is down, until ClearSkipEdges runs. From 0, a
// press gives 1 and true; ClearSkipEdges with the key still held gives 3, and the answer becomes
// false.
bool SkipPressed() {
    if (IsSkipPressed()) {
        g_state.skip |= kSkipPressed;
    } else {
        g_state.skip &= static_cast<uint8_t>(~kSkipPressed);
    }
    return (g_state.skip & kSkipPressed) && !(g_state.skip & kSkipPrevious);
}

// A key already held when this runs is marked as old, so it does not count as a skip. With the key
// up both bits are cleared, and the next press counts.
void ClearSkipEdges() {
    g_state.skip = IsSkipPressed() ? (kSkipPressed | kSkipPrevious) : 0;
}

}  // namespace

// The functions above are private to this file, so the cut-scenes reach them only through this
// table. It is filled completely before being handed over.
void InstallCinematicHooks() {
    SCCinematicHooks hooks;
    hooks.takeCamera = TakeCamera;
    hooks.setCameraView = SetCameraView;
    hooks.setCameraPlanes = SetCameraPlanes;
    hooks.setBlackStripes = SetBlackStripes;
    hooks.hideHudMovies = HideHudMovies;
    hooks.detachPlayerInput = DetachPlayerInput;
    hooks.attachPlayerInput = AttachPlayerInput;
    hooks.playerCarReady = PlayerCarReady;
    hooks.playerCarMatrix = PlayerCarMatrix;
    hooks.setPlayerCarKeyframed = SetPlayerCarKeyframed;
    hooks.movePlayerCar = MovePlayerCar;
    hooks.seatPlayerAvatar = SeatPlayerAvatar;
    hooks.startFade = StartFade;
    hooks.skipPressed = SkipPressed;
    hooks.clearSkipEdges = ClearSkipEdges;
    hooks.setCinematicMix = SetCinematicMix;
    hooks.restoreGameMix = RestoreGameMix;
    hooks.setCinematicMixer = SetCinematicMixer;
    hooks.setDistrictNames = SetDistrictNames;
    hooks.setInGameMenuOpenable = SetInGameMenuOpenable;
    SCSetCinematicHooks(hooks);
}

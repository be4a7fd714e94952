/*
 * Installs the bank of an interior room at the current spot and gives access to its places,
 * cameras and models. Load records the image and the spot, InstallBank reads the bank and sets up
 * the scene camera, and Update moves the load state one step per call and submits the room's
 * models to the world's scene. The spot, the preview flag and the current mode together decide
 * where the room stands, and both the bank's placement and the camera depend on that. Unload gives
 * the bank back and drops the pointers found in it.
 */
#include "scenes/Scene.h"

#include <cmath>
#include <cstring>

#include "camera/CCameraBase.h"
#include "camera/GSCamera.h"
#include "effects/MngOcean.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "physics/GServicePhysics.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderScene.h"
#include "qvSys/qvSysLog.h"
#include "render/GSRender.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/SCDescriptions.h"
#include "scenaric/SCModelInstance.h"
#include "scenaric/SCTypeCode.h"
#include "scenaric/ShopData.h"
#include "world/CSpot.h"
#include "world/GServiceWorld.h"
#include "world/WorldRenderScene.h"

namespace {

CCameraBase* SceneCamera() {
    return GetCameraService().FindCamera(nullptr, kSceneCameraId);
}

// Returns the description's own text, not a copy, so the result must be dropped when the bank is
// unloaded. Null when the bank has no description of that type.
const char* FirstText(const SCBank& bank, uint32_t code) {
    auto* description = dynamic_cast<SCTextDescription*>(bank.FindFirstOfType(code));
    return description ? description->text : nullptr;
}

}  // namespace

Scene::Scene() {
    GetWorldOriginListeners().Add(this);
}

Scene::~Scene() {
    if (loaded) {
        Unload();
    }
    GetWorldOriginListeners().Remove(this);
}

// Places each instance from the new origin itself and not from the shift, so repeated shifts do
// not add up errors here.
void Scene::OnOriginShift(qvMathVec* shift, qvMathVec* previousOrigin, qvMathVec* newOrigin) {
    if (!newOrigin) {
        return;
    }
    for (int32_t i = 0; i < scBank.GetModelInstanceCount(); ++i) {
        if (SCModelInstance* instance = scBank.GetModelInstance(i)) {
            instance->Place(*newOrigin);
        }
    }
}

int32_t Scene::CurrentModeId() {
    const GApplication* app = GetApplication();
    return app ? app->currentModeId : 0;
}

void Scene::Load(const uint8_t* bankImage, uint32_t size, bool immediate, bool asPreview) {
    preview = asPreview;
    if (loaded) {
        return;
    }
    image = bankImage;
    imageSize = size;
    if (!preview && saveLodFactor) {
        GSRender& render = GetRenderService();
        // Saved in LIVING too, although the factor is not changed there; Unload then writes back
        // the same value. The initial -1 means nothing was saved.
        savedLodFactor = render.fovVsLodFactor;
        if (CurrentModeId() != kSceneModeLiving) {
            render.fovVsLodFactor = kSceneIndoorLodFactor;
        }
    }
    spot = nullptr;
    spotData = nullptr;
    if (const CSpot* current = CSpotTable::GetCurrent()) {
        spot = current;
        if (!preview) {
            GetWorldService().SetStreamingPosition(GetSpotPosition());
        }
    } else {
        GetWorldService().SetStreamingPosition(qvMathVec(0.0f, 0.0f, 0.0f, 1.0f));
    }
    if (immediate) {
        InstallBank();
    } else {
        // The first Update installs the bank, the second reaches kSceneInstalled and the third
        // kSceneReady.
        loadState = kSceneInstallRequested;
    }
    loaded = true;
}

void Scene::InstallBank() {
    if (spot) {
        // Has to come before GetRoomMatrix below, which takes the room's angles from spotData and
        // leaves the room unrotated without it.
        spotData = CSpotDataTable::Find(spot->id);
    }
    scBank.SetPlacement(GetRoomMatrix());
    // True only when the service took the bank and its state is loaded. Unload relies on this to
    // choose between the service's UnloadBank and the bank's own Unload.
    bankListed = image != nullptr &&
                 GetScenaricService().LoadBankFromMemory(scBank, image, imageSize) && scBank.state == kSCBankLoaded;
    if (!bankListed) {
        QV_LOG_WARN(g_gameLibrary, "Scene: the room's bank was not loaded (%u bytes)", imageSize);
    }
    shopData = bankListed ? dynamic_cast<ShopData*>(scBank.FindFirstOfType(kSCTypeShopData)) : nullptr;
    CCameraBase* camera = SceneCamera();
    if (camera && shopData) {
        qvSysMutexLock hold(GetPhysicsService().lock);  // the physics step moves the current camera
        savedCameraValue = GetCameraService().GetCurrentViewId();
        const qvMathVec eye = GetSpotPosition();
        camera->SetEye(eye);
        // Looks along +X from the spot until PlaceCamera moves the camera to a place. A preview
        // aims the camera too, but does not make it the current one.
        camera->SetTarget(qvMathVec(eye.x + 1.0f, eye.y, eye.z, 1.0f));
        camera->Up = qvMathVec(0.0f, 1.0f, 0.0f, 0.0f);
        camera->LookAtTarget();
        if (!preview) {
            if (auto* own = dynamic_cast<SCCamera*>(shopData->GetCamera())) {
                camera->SetFov(own->GetReferenceAspect(), own->GetFov());
            }
            GetCameraService().SetCamera(camera, 0, 0.0f);
            camera->NearPlane = kSceneCameraNear;
            camera->FarPlane = kSceneCameraFar;
        }
    }
    weatherName = bankListed ? FirstText(scBank, kSCTypeWeatherDesc) : nullptr;
    musicName = bankListed ? FirstText(scBank, kSCTypeMusicDesc) : nullptr;
    // A room below the sea lowers it; it never raises it.
    MngOcean* ocean = MngOcean::Current();
    if (qvRenderInstance* floor = FindInstance("D_OCEAN"); floor && ocean) {
        // The instance matrix is relative to the world origin, so the origin's height is added
        // before comparing with the sea. With the sea at 0 and an amplitude of 2, a floor at -0.5
        // changes nothing, while one at -20 lowers the sea to -20.
        const float height = floor->matrix[3].y + GetCurrentWorldOrigin().y;
        if (height < ocean->seaHeight - ocean->amplitude * 0.5f) {
            ocean->seaHeight = height;
        }
    }
    // Reached after a failed load as well, so the load state does not prove that there is a room;
    // GetPlaceCount is 0 in that case.
    loadState = kSceneWaitingResources;
}

// One step per call, so kSceneInstalled lasts from one Update to the next, and an owner that
// checks after each Update sees it once. Submit follows the step, so the models go out in the same
// call that installs the bank.
void Scene::Update() {
    switch (loadState) {
        case kSceneInstalled:
            loadState = kSceneReady;
            break;
        case kSceneInstallRequested:
            InstallBank();
            break;
        case kSceneWaitingResources:
            // The bank's resources are installed with the bank itself.
            loadState = kSceneInstalled;
            break;
        default:
            break;
    }
    Submit();
}

// The room's models go to the world's scene each frame, as a spot's own models do.
int32_t Scene::Submit() const {
    qvRenderScene* world = GetWorldRenderScene();
    int32_t put = 0;
    // Starts at kSceneWaitingResources because the bank is filled by then; without a world scene
    // nothing is put and the result is 0.
    for (int32_t i = 0; world && loadState >= kSceneWaitingResources && i < scBank.GetModelInstanceCount(); ++i) {
        const SCModelInstance* instance = scBank.GetModelInstance(i);
        if (instance && instance->hierarchy && world->AddHierarchy(instance->hierarchy, true)) {
            ++put;
        }
    }
    return put;
}

// The names and shopData point into the bank, so they are cleared with it. The caller may free the
// image only after this call.
void Scene::Unload() {
    if (loaded) {
        if (!preview && savedLodFactor > 0.0f) {
            GetRenderService().fovVsLodFactor = savedLodFactor;  // the value the room replaced
        }
        if (bankListed) {
            GetScenaricService().UnloadBank(scBank);
        } else {
            scBank.Unload();
        }
    }
    bankListed = false;
    shopData = nullptr;
    weatherName = nullptr;
    musicName = nullptr;
    loaded = false;
    loadState = kSceneIdle;
}

int32_t Scene::GetPlaceCount() const { return shopData ? shopData->GetPlaceCount() : 0; }

uint64_t Scene::GetIntroPath() const { return shopData ? shopData->GetIntroPathKey() : 0; }

// A bad index falls back to place 0, so a non-null result does not show that the index was valid.
// Null without places, or when the object is not a HouseData.
HouseData* Scene::GetPlace(int32_t index) const {
    if (!shopData || shopData->GetPlaceCount() == 0) {
        return nullptr;
    }
    if (index < 0 || index >= shopData->GetPlaceCount()) {
        index = 0;
    }
    return dynamic_cast<HouseData*>(shopData->GetPlace(index));
}

bool Scene::GetPlaceMatrix(int32_t index, qvMathMatrix& out) const {
    const HouseData* place = GetPlace(index);
    if (!place) {
        return false;
    }
    out = InRoom(place->GetWorldMatrix());
    return true;
}

// Objects loaded without an actor manager stay templates, unplaced: they are put in the room here.
qvMathMatrix Scene::InRoom(const qvMathMatrix& local) const {
    // With an owner the matrix is returned unchanged. Without one it is still relative to the
    // room, so it is combined with the room matrix.
    if (scBank.GetOwner() != nullptr) {
        return local;
    }
    const qvMathMatrix room = GetRoomMatrix();
    qvMathMatrix out;
    qvMathMat44Multiply(out, local, room);
    return out;
}

SCCamera* Scene::GetPlaceCamera(int32_t index) const {
    // Checked here because GetPlace would fall back to place 0: in a room of 3 places, index 3
    // gives no camera rather than the first one.
    if (index < 0 || index >= GetPlaceCount()) {
        return nullptr;
    }
    const HouseData* place = GetPlace(index);
    return place ? dynamic_cast<SCCamera*>(place->GetCamera()) : nullptr;
}

// Uses the mode at the time of the call, so the result can change while the room is loaded. A spot
// at height 12 gives -38 in the garage.
qvMathVec Scene::GetSpotPosition() const {
    if (!spot) {
        return qvMathVec(0.0f, 0.0f, 0.0f, 1.0f);
    }
    qvMathVec position(spot->position.x, spot->position.y, spot->position.z, 1.0f);
    const int32_t mode = CurrentModeId();
    if (mode == kSceneModeGarage || mode == kSceneModeDressing || preview) {
        position.y -= kSceneLoweredRoom;
    }
    return position;
}

qvMathMatrix Scene::GetRoomMatrix() const {
    qvMathMatrix m;
    qvMathMat44Identity(m);
    if (spotData && CurrentModeId() != kSceneModeDressing) {
        const qvMathVec angles = CSpotDataRecord(spotData).Angles();
        qvMathMatrixFromEuler(m, "XYZ", angles.x, angles.y, angles.z);
    }
    // Written after the rotation, so that the spot's position is what ends up in the translation
    // row.
    m.row[3] = GetSpotPosition();
    return m;
}

// Derives the view from the place camera's own axes: the eye is its origin, the target lies one
// unit along its Z axis, and up is its Y axis, turned as a direction so that the translation does
// not affect it. A place without a camera leaves the view as it was.
void Scene::PlaceCamera(int32_t index) {
    const SCCamera* own = GetPlaceCamera(index);
    CCameraBase* camera = SceneCamera();
    if (!own || !camera) {
        return;
    }
    qvMathMatrix m = InRoom(own->GetWorldMatrix());
    const qvMathVec origin = GetCurrentWorldOrigin();
    // The local setters below expect positions relative to the world origin: a camera at x = 1000
    // with the origin at 900 is set at 100.
    m.row[3].x -= origin.x;
    m.row[3].y -= origin.y;
    m.row[3].z -= origin.z;
    qvSysMutexLock hold(GetPhysicsService().lock);  // the physics step moves the current camera
    camera->SetEyeLocal(qvMathMat44TransformPoint(qvMathVec(0.0f, 0.0f, 0.0f, 1.0f), m));  // origin-relative
    camera->SetTargetLocal(qvMathMat44TransformPoint(qvMathVec(0.0f, 0.0f, 1.0f, 1.0f), m));
    camera->Up = qvMathMat44TransformDir(qvMathVec(0.0f, 1.0f, 0.0f, 0.0f), m);
    camera->SetFov(own->GetReferenceAspect(), own->GetFov());
    camera->LookAtTarget();
    GetCameraService().SetCamera(camera, 0, 1.0f);
}

// Compares name hashes and passes over a matching instance that has no hierarchy, so a later one
// of the same name can still be found.
qvRenderInstance* Scene::FindInstance(const char* name) const {
    if (!name) {
        return nullptr;
    }
    const uint64_t hash = qvRenderHashName(name);
    for (int32_t i = 0; i < scBank.GetModelInstanceCount(); ++i) {
        const SCModelInstance* instance = scBank.GetModelInstance(i);
        if (instance && instance->name && qvRenderHashName(instance->name) == hash && instance->hierarchy) {
            return instance->hierarchy->instance;
        }
    }
    return nullptr;
}

// ---- SceneBase ----

void SceneBase::Show() {
    if (shown) {
        return;
    }
    shown = true;
}

void SceneBase::Hide() {
    if (!shown) {
        return;
    }
    shown = false;
}

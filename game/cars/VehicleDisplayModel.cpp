// The display model bases: bank binding, level of detail, update and release. The concrete classes'
// meshes, lights and effects are built on these.

#include "cars/VehicleDisplayModel.h"

#include <cmath>
#include <cstring>

#include "cars/CarDisplayTuning.h"
#include "cars/CarResources.h"
#include "cars/DisplayVehicleResource.h"
#include "cars/GServiceCarDisplay.h"
#include "data/GServiceDatabase.h"
#include "frame/CarAlphaPass.h"
#include "frame/EnvMap.h"
#include "frame/GGameLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderScene.h"
#include "qvSys/qvSysLog.h"
#include "world/WorldRenderScene.h"

const float kCarLodTable[5] = {250.0f, 21.0f, 20.0f, 12.0f, 0.0f};

int32_t SharedImageBlocks::Take() {
    for (int32_t i = 0; i < kSharedImageCount; ++i) {
        if (memory[i] && free[i]) {
            free[i] = 0;
            if (!filled[i]) {
                std::memset(memory[i], kSharedFill, kSharedImageSize);
                filled[i] = 1;
            }
            return i;
        }
    }
    return -1;
}

void SharedImageBlocks::Give(const uint8_t* block) {
    for (int32_t i = 0; i < kSharedImageCount; ++i) {
        if (memory[i] == block) {
            std::memset(memory[i], kSharedFill, kSharedImageSize);
            free[i] = 1;
            filled[i] = 1;
            return;
        }
    }
}

namespace {

// The bank's image of a type: in place, or copied into a shared block (taken even when it then fails).
uint8_t* PlaceImage(DisplayVehicleResource* handle, int32_t type, bool shared, SharedImageBlocks* blocks,
                    uint8_t*& held, uint32_t& size) {
    const uint8_t* entry = handle ? handle->FindFirst(kResourceImageKind, type, &size) : nullptr;
    if (!shared) {
        return const_cast<uint8_t*>(entry);
    }
    const int32_t block = blocks ? blocks->Take() : -1;
    if (block < 0) {
        QV_LOG_WARN(g_gameLibrary, "ModelBankSlot: no free shared block of kSharedImageSize=%u bytes", kSharedImageSize);
        return nullptr;
    }
    held = blocks->memory[block];
    if (!entry || size > kSharedImageSize) {
        QV_LOG_WARN(g_gameLibrary, "ModelBankSlot: an image of %u bytes does not fit kSharedImageSize=%u", size,
                    kSharedImageSize);
        return nullptr;
    }
    std::memcpy(held, entry, size);
    return held;
}

// The sets take their nodes from the render library's pools: they are filled only while it runs.
bool RenderRunning() { return qvRenderGetLibrary().initialised; }

template <class Set, class Item>
void RemoveEvery(Set& set, qvRenderNodeList& list, void (Set::*remove)(Item*)) {
    while (list.head) {
        const uint32_t before = list.count;
        (set.*remove)(static_cast<Item*>(list.head->item));
        if (list.count == before) {
            return;  // nothing came off: stop rather than spin
        }
    }
}

}  // namespace

bool ModelBankSlot::BindResourceImage(bool shared) {
    uint32_t size = 0;
    uint8_t* held = nullptr;
    uint8_t* image = PlaceImage(handle, kResourceImageType, shared, resourceBlocks, held, size);
    if (shared) {
        resourceImage = held;
    }
    if (!image) {
        return false;
    }
    resourceImage = image;
    const bool running = RenderRunning();
    if (running) {
        for (int32_t i = 0; i < handle->textureCount; ++i) {
            resources.AddTexture(&handle->textures[i]);
        }
        for (int32_t i = 0; i < handle->texAnimCount; ++i) {
            resources.AddAnimation(&handle->texAnims[i]);
        }
    }
    resourceLoaded = qvRenderResource::Load2DM(resource, image, size) ? 1 : 0;
    ListMaterials();
    if (resourceLoaded && running) {
        resources.AddModel(&resource);  // links every texture and animation registered above
    }
    return true;
}

bool ModelBankSlot::BindObjectImage(bool shared) {
    uint32_t size = 0;
    uint8_t* held = nullptr;
    uint8_t* image = PlaceImage(handle, kObjectImageType, shared, objectBlocks, held, size);
    if (shared) {
        objectImage = held;
    }
    if (!image) {
        return false;
    }
    objectImage = image;
    objectsLoaded = qvRenderResource::LoadObjects(objects, image, size) ? 1 : 0;
    if (!objectsLoaded) {
        return false;
    }
    // The templates' meshes name the bank's materials by hashcode: point them at this slot's materials.
    if (resourceLoaded) {
        objects.LinkMaterials(resource);
    }
    // The textures reach the instances through the materials the resource set linked them into: the
    // instance set makes instances of objects and keeps no textures of the bank.
    if (RenderRunning()) {
        instances.AddModel(&objects);
    }
    return true;
}

void ModelBankSlot::Unbind(bool shared) {
    instances.RemoveModel(&objects);
    if (objectsLoaded) {
        qvRenderResource::UnloadObjects(objects);
        objectsLoaded = 0;
    }
    RemoveEvery(resources, resources.textures, &qvRenderResourceSet::RemoveTexture);
    RemoveEvery(resources, resources.animations, &qvRenderResourceSet::RemoveAnimation);
    resources.RemoveModel(&resource);
    if (objectImage) {
        if (shared && objectBlocks) {
            objectBlocks->Give(objectImage);
        }
        objectImage = nullptr;
    }
    if (resourceLoaded) {
        resource.Unload();
        resourceLoaded = 0;
    }
    materialCount = 0;
    if (resourceImage) {
        if (shared && resourceBlocks) {
            resourceBlocks->Give(resourceImage);
        }
        resourceImage = nullptr;
    }
}

void VehicleDisplayModel::Reset() {
    installed = active = sharedSlots = releasePending = 0;
    enabled = visible = 1;
    owner = nullptr;
    for (ModelBankSlot& b : banks) {
        b.handle = nullptr;
    }
    for (CarBankSlot*& h : handles) {
        h = nullptr;
    }
    for (ModelNodeSlot& n : nodes) {
        n.node = nullptr;
        n.instance = nullptr;
    }
    farBody = nullptr;
    for (qvRenderInstance*& w : farWheels) {
        w = nullptr;
    }
    shadowPlane = nullptr;
    for (qvRenderInstanceNode*& k : kits) {
        k = nullptr;
    }
    kitCount = currentKit = 0;
    glassKey = interiorGlassKey = 0;
    glass = interiorGlass = qvRenderModel{};
    configApplied = 0;
    configKind = configValue = 0;
    configColour = -1;
    for (int32_t& o : configOptions) {
        o = 0;
    }
    interiorInstalled = poseFlag = collected = reflected = 0;
    rimRecord = nullptr;
    spokeCount = kDefaultSpokeCount;
    headlightState = 0;
    GetCarDisplayTuning().flareScaleStart = 20.0f;
    GetCarDisplayTuning().flareScaleLength = 25.0f;
    GetCarDisplayTuning().flareScaleRatio = 3.0f;
}

void* VehicleDisplayModel::GetNode(int32_t index) const {
    if (releasePending || index < 0 || index >= kModelNodeSlotCount) {
        return nullptr;
    }
    return nodes[index].node;
}

void* VehicleDisplayModel::GetWheelNode(int32_t wheel) const {
    constexpr int32_t kFirstWheelNode = 4;
    if (wheel < 0 || wheel >= 4) {
        return nullptr;
    }
    if (kind == kVehicleModelBike) {
        return wheel < 2 ? GetNode(kFirstWheelNode + 2 * wheel) : nullptr;
    }
    return GetNode(kFirstWheelNode + wheel);
}

bool VehicleDisplayModel::BindBanks(bool shared) {
    DisplayVehicleResource* body = banks[0].handle;
    if (!body || body->GetState() != kVehicleBankLoaded) {
        owner = nullptr;
        return false;
    }
    for (ModelBankSlot& b : banks) {
        if (b.handle && b.handle->GetState() == kVehicleBankLoaded && b.handle->IsOpen()) {
            b.BindResourceImage(shared);
            b.BindObjectImage(shared);
        }
    }
    // The look every model starts with: its paint flags, low-detail colours and tuned constants.
    ResetMaterialState();
    DetectPaintMaterials();
    FindLowDetailColourMaterials();
    ApplySatinConstants();
    ApplyFlareConstants();
    if (banks[0].resourceLoaded) {
        if (const SlotMaterial* own = banks[0].FindMaterial("GLASS")) {
            glass = qvRenderModel::FromBank(banks[0].resource, own->body);
        }
    }
    if (banks[1].resourceLoaded) {
        if (const SlotMaterial* inner = banks[1].FindMaterial("GLASS_I")) {
            interiorGlass = qvRenderModel::FromBank(banks[1].resource, inner->body);
        }
    }
    lightsDirty = 1;
    ApplyCarColour();
    if (owner) {
        if (GServiceCarState* service = GetCarStateServicePtr()) {
            service->AddListener(owner, this, 0);
        }
        std::snprintf(owner->bodyBankName, sizeof owner->bodyBankName, "%.15s", body->GetResourceName());
    }
    return true;
}

void VehicleDisplayModel::TakeHandles(CarBankSlot* body, CarBankSlot* interior, CarBankSlot* frontRim,
                                      CarBankSlot* rearRim, CarState* car) {
    handles[0] = body;
    handles[1] = interior;
    handles[2] = frontRim;
    handles[3] = rearRim;
    for (int32_t i = 0; i < kModelBankSlotCount; ++i) {
        banks[i].handle = handles[i] ? handles[i]->handle : nullptr;
    }
    releasePending = 0;
    sharedSlots = 0;
    owner = car;
}

bool VehicleDisplayModel::Create(CarBankSlot* body, CarBankSlot* interior, CarBankSlot* frontRim,
                                 CarBankSlot* rearRim, CarState* car) {
    TakeHandles(body, interior, frontRim, rearRim, car);
    if (!BindBanks(false)) {
        return true;  // the model exists without banks; it draws nothing
    }
    installed = 1;
    active = 1;
    return true;
}

void VehicleDisplayModel::Release() {
    OnAlphaReset();
    ReleaseModelEffects(true);
    FreeNodes();  // the instances go back to the sets before the banks unbind
    // Pairs the model borrowed itself go back to the service; the bank set gives back its own.
    for (int32_t i = 0; i < kModelBankSlotCount; ++i) {
        if (handles[i] == &ownHandles[i] && ownHandles[i].handle) {
            banks[i].Unbind(false);
            banks[i].handle = nullptr;
            ownHandles[i].handle->Release();
            if (GServiceCarDisplay* display = GetCarDisplayServicePtr()) {
                display->ReturnBankSlot(ownHandles[i]);
            }
            ownHandles[i] = CarBankSlot{};
        }
    }
    if (owner) {
        if (GServiceCarState* service = GetCarStateServicePtr()) {
            service->RemoveListener(owner, this);
        }
    }
    for (ModelBankSlot& b : banks) {
        b.Unbind(sharedSlots != 0);
    }
    Reset();
    inUse = 0;
}

void VehicleDisplayModel::Update(float dt, float) {
    UpdateWheelEffects(dt);
    if (kind != kVehicleModelBike) {
        AttenuateSideLighting();
    }
    RefreshLights();
    if (nodes[kNodeRoot].node && !releasePending && installed && GetCarAlphaPass()) {
        UpdateFade();
    }
}

bool DetailedDisplayModel::BindForCar(CarBankSlot* body, CarBankSlot* interior, CarBankSlot* frontRim,
                                      CarBankSlot* rearRim, CarState* car) {
    TakeHandles(body, interior, frontRim, rearRim, car);
    // The rims the car state chose, and its vehicle's own as the reference for their proportions; a car
    // without a vehicle row has no reference (no rim scaling).
    GServiceDatabase& db = GetDatabaseService();
    const uint8_t* row = car ? db.FindVehicle(car->carId) : nullptr;
    rimRecord = car && car->rimChoice >= 0 ? db.GetCarRim(car->carId, car->rimChoice) : nullptr;
    referenceRim = row ? GetDefaultRim(row) : nullptr;
    if (!rimRecord) {
        rimRecord = referenceRim;
    }
    lightsDirty = 1;
    active = 0;
    if (!BindBanks(false)) {
        return false;
    }
    installed = 1;
    return true;
}

// The world scene a model draws into this frame; null while it is off, hidden, not installed or
// going, or when it is the player's own body and the camera shows none.
qvRenderScene* VehicleDisplayModel::SceneToDrawInto() const {
    if (!enabled || !visible || !installed || releasePending || !nodes[kNodeRoot].node) {
        return nullptr;
    }
    const GServiceCarDisplay* display = GetCarDisplayServicePtr();
    if (display && owner && owner->IsLocalHuman() && !(display->viewFlags & kViewFlagPlayerBody)) {
        return nullptr;
    }
    CarAlphaPass* pass = GetCarAlphaPass();
    if (alphaSlot != -1 && pass) {
        if (qvRenderScene* scene = GetRenderSceneAt(pass->GetAlphaScene(kWorldRenderSceneIndex, alphaSlot))) {
            return scene;
        }
    }
    return GetWorldRenderScene();
}

void DetailedDisplayModel::DrawModel(qvRenderInstanceNode* const* extras, int32_t extraCount) {
    qvRenderScene* scene = SceneToDrawInto();
    if (!scene) {
        return;
    }
    SwapMaterial(true);
    if (WindowsShowInteriorGlass()) {
        SwapMaterial(false);
    }
    scene->AddHierarchy(nodes[kNodeRoot].node, true);
    for (int32_t i = 0; interiorRefresh && i < extraCount; ++i) {
        if (extras[i]) {
            scene->AddHierarchy(extras[i], true);
        }
    }
    if (!poseFlag && nodes[kNodeShadowPlane].node) {
        scene->AddHierarchy(nodes[kNodeShadowPlane].node, true);
    }
}

bool DetailedDisplayModel::WindowsShowInteriorGlass() const {
    const GServiceCarDisplay* display = GetCarDisplayServicePtr();
    const qvRenderCamera* camera = GetWorldRenderCamera();
    const qvRenderInstanceNode* root = nodes[kNodeRoot].node;
    if (!display || !camera || !owner || !owner->IsLocalHuman() || !banks[1].resourceLoaded || !root ||
        !root->instance) {
        return false;
    }
    const bool inside = (display->viewFlags & (kViewFlagFirstPerson | kViewFlagInside)) != 0 ||
                        !(display->viewFlags & kViewFlagPlayerBody);
    const qvMathVec at = root->instance->matrix.row[3];
    const qvMathVec eye = camera->Position();
    const float dx = at.x - eye.x, dy = at.y - eye.y, dz = at.z - eye.z;
    return inside && dx * dx + dy * dy + dz * dz < kCloseViewDistance * kCloseViewDistance;
}

void DetailedDisplayModel::RefreshViewLighting(CarState& car) {
    if (!visible) {
        return;
    }
    if (GServiceCarDisplay* display = GetCarDisplayServicePtr()) {
        CarLighting lighting;
        display->ComputeCarLighting(lighting, nullptr, car);
        // Items 0 and 1 from the lighting at the car's position.
        const qvMathVec record[kLightingItemVectors] = {lighting.colours[0], lighting.colours[1], lighting.colours[2],
                                                        display->lightingBlock[3]};
        SetLightingRecord(record);
    }
    lightsDirty = 1;
    interiorRefresh = 1;
}

void DetailedDisplayModel::Reset() {
    VehicleDisplayModel::Reset();
    if (EnvMap* manager = GetEnvMapManager()) {
        manager->RemoveSink(this);  // a model going back to the pool hears no more of the maps
    }
    ClearNeedles();
    cockpit = nullptr;
    castHull = nullptr;
    for (float& p : needleParameters) {
        p = 0.0f;
    }
}

void DetailedDisplayModel::Update(float dt, float t) {
    // An interior that arrives after the body is installed once it has loaded.
    const CarBankSlot* interior = handles[1];
    // Bound once: a bank whose images do not install is not bound again every frame.
    if (active && !releasePending && interior && interior->handle &&
        interior->handle->GetState() == kVehicleBankLoaded && !banks[1].resourceImage && !banks[1].objectImage) {
        BindSlot(1);
        InstallInterior();
        ReapplyConfig();
        qvMathMatrix identity;
        qvMathMat44Identity(identity);
        UpdateNodes(owner ? *owner->GetWorldTransform() : identity);
    }
    VehicleDisplayModel::Update(dt, t);
    // The dirt is one value for every model: the followed car's windscreen gathers it.
    const GServiceCarDisplay* display = GetCarDisplayServicePtr();
    if (display && display->GetPlayerModel() == this) {
        UpdateGlassDirt(dt);
    }
}

int32_t VehicleDisplayModel::LodForDistance(float distance, const float* table, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (distance > table[i]) {
            return i;
        }
    }
    // Past the table's last entry (or at a distance of 0): the nearest level.
    return 4;
}

int32_t VehicleDisplayModel::ComputeLod(const float* table, int32_t count, const qvMathVec& camera, float cameraScale) {
    if (!owner) {
        return lod;
    }
    const qvMathVec& p = *owner->GetPosition();
    const float dx = p.x - camera.x, dy = p.y - camera.y, dz = p.z - camera.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz) * cameraScale * GetCarDisplayTuning().lodFactor;
    lod = LodForDistance(d, table, count);
    return lod;
}

// The traffic display model: its node table and builder, per-frame lights and level of detail, the view
// update with the wheels and the trailer, placing, drawing and giving everything back.

#include "cars/TrafficDisplayModel.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "cars/CarState.h"
#include "cars/GServiceCarDisplay.h"
#include "cars/VehicleMaterialTypes.h"
#include "qvMath/qvCRand.h"
#include "qvMath/qvMathMatrix.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvRender/qvRenderScene.h"
#include "world/WorldRenderScene.h"

// The position of a name is its slot in nodes, which the rest of the code reads by constant index.
// Reordering or inserting a name must go together with those constants.
const char* const kTrafficNodeNames[kTrafficNodeCount] = {
    "D_CAR",   "D_SHADOW", "D_SPLANE", "BODY_LR", "DISC_FL", "DISC_FR", "DISC_RL", "DISC_RR",
    "WLR_FL",  "WLR_FR",   "WLR_RL",   "WLR_RR",  "FORK_FL", "FORK_FR", "FORK_RL", "FORK_RR",
    "D_SPLANB", "RIM_L1",  "RIM_L2",   "RIM_R1",  "RIM_R2",  "PERSO"};

const float kTrafficLodTable[5] = {500.0f, 60.0f, 30.0f, 0.0f, 0.0f};

namespace {

constexpr int32_t kBodyBank = 0;
constexpr float kRandMax = 32767.0f;

}  // namespace

TrafficDisplayModel::~TrafficDisplayModel() = default;

// ---- life cycle ----

void TrafficDisplayModel::Init() {
    Reset();
    HashPartNames();
}

void TrafficDisplayModel::Reset() {
    VehicleDisplayModel::Reset();
    logoMaterial = qvRenderModel{};
    gyroMaterial = qvRenderModel{};
    ClearGyroNodes();
    trailerNode = trailerBody = trailerPlane = nullptr;
    partsChanged = 0;
    gyroSwitch = 0;
    for (uint8_t& b : lightOff) {
        b = 0;
    }
    for (TrafficGlassState& g : glasses) {
        g = TrafficGlassState{};
    }
    // All bytes become -1. UpdateTrafficLights always wants 0 for function 7, so its comparison
    // cannot match this and the next call sets the lights in full.
    std::memset(appliedLights, -1, sizeof appliedLights);
}

// Only the body bank is used; the three other slots are ignored. The result is true even when the
// banks fail to bind, so active, not the return value, tells whether the model was built.
bool TrafficDisplayModel::Create(CarBankSlot* body, CarBankSlot*, CarBankSlot*, CarBankSlot*, CarState* car) {
    releasePending = 0;
    sharedSlots = car && car->driveMode == kCarDriveAiTraffic ? 1 : 0;
    for (int32_t i = 0; i < kModelBankSlotCount; ++i) {
        handles[i] = i == kBodyBank ? body : nullptr;
        banks[i].handle = handles[i] ? handles[i]->handle : nullptr;
    }
    owner = car;
    lightsDirty = 1;
    active = 0;
    gyroMaterial = qvRenderModel{};
    gyroLight = nullptr;
    // The order matters: BuildNodes finds the part materials, ClonePartMaterials then copies them,
    // and the finish is put on last.
    if (BindBanks(sharedSlots != 0)) {
        BuildNodes();
        active = 1;
        materialArena = nullptr;
        ClonePartMaterials();
        ApplyBodyFinish();
    }
    if (banks[kBodyBank].resourceLoaded) {
        gyroMaterial = qvRenderModel::Find(banks[kBodyBank].resource, qvRenderHashName("GYRO"));
    }
    gyroSwitch = 0;
    for (uint8_t& b : lightOff) {
        b = 0;
    }
    std::memset(appliedLights, -1, sizeof appliedLights);
    // Looks for the flares under the root node, so it has to come after BuildNodes.
    SetUpGyro();
    BindLogo();
    return true;
}

void TrafficDisplayModel::BuildNodes() {
    nodeCount = kTrafficNodeCount;
    // Without a root the build stops before installed is set, and Update does its display work
    // only for an installed model.
    qvRenderInstanceNode* root = CreateHierarchy(kBodyBank, "D_CAR");
    if (!root) {
        return;
    }
    FillNodeSlots(kBodyBank, root, kTrafficNodeNames, 0, kTrafficNodeCount);
    nodes[kTrafficTrailerPlane] = ModelNodeSlot{};  // a hierarchy of its own (BindTrailer)
    qvMathMatrix identity;
    qvMathMat44Identity(identity);
    for (int32_t i = 0; i < kModelWheelMax; ++i) {
        const qvRenderInstance* hub = nodes[kNodeFirstHub + i].instance;
        // The hub's height is kept from the hierarchy as created, before UpdateNodes places
        // anything. A wheel without a hub gets 0.
        classFloats[i] = hub ? hub->matrix.row[3].y : 0.0f;
    }
    BindCommonDummies();
    UpdateNodes(identity);
    BindTrailer();
    FindPartMaterials();
    for (int32_t g = 0; g < kTrafficGlassCount; ++g) {
        SetGlassCracked(g, false);  // each window keeps its crack layer back
    }
    partsChanged = 0;
    installed = 1;
}

// Prepares the light bar: finds the flare nodes of each lamp, clears one colour component in the
// bank, then draws random phases and a random lamp order so that two vehicles need not flash
// alike.
void TrafficDisplayModel::SetUpGyro() {
    qvRenderInstanceNode* root = nodes[kNodeRoot].node;
    static const char* const kFlares[kTrafficLampFlares] = {"FA_G_R%d", "FA_G_G%d", "FA_G_B%d", "FA_G_A%d"};
    for (int32_t lamp = 0; lamp < kTrafficLampCount; ++lamp) {
        for (int32_t f = 0; f < kTrafficLampFlares; ++f) {
            char name[16];
            // Lamp numbers in the names start at 1, so lamp 0 looks for "FA_G_R1" and its
            // companions.
            std::snprintf(name, sizeof name, kFlares[f], lamp + 1);
            lampFlares[lamp][f] = FindNode(kBodyBank, root, name);
        }
    }
    // The bar's node is looked for only if the first flare of lamp 0 exists; otherwise gyroLight
    // stays null and ApplyLod leaves the bar alone.
    gyroLight = lampFlares[0][0] ? FindNode(kBodyBank, root, "SP4") : nullptr;
    if (banks[kBodyBank].resourceLoaded) {
        const qvRenderModel frl = qvRenderModel::Find(banks[kBodyBank].resource, qvRenderHashName("FRL_G"));
        const qvRenderObject block = frl.Valid() ? frl.GetObject(0) : qvRenderObject{};
        if (uint8_t* data = block.Valid() ? block.ParameterByIdentifier(kParamColourA) : nullptr) {
            // Sets the fourth float of the colour, at byte 12, to zero. The write goes into the
            // material found in the bank's resource, not into a clone.
            const float zero = 0.0f;
            std::memcpy(data + 3 * sizeof(float), &zero, sizeof zero);
        }
    }
    gyroCycle = kGyroStep * kTrafficLampCount;
    for (int32_t i = 0; i < kTrafficLampCount; ++i) {
        // Scales the random number to a phase from 0 to one whole cycle, while the switch times
        // below are fixed: one step, two steps, and so on up to the full cycle.
        lampPhases[i] = static_cast<float>(qvCRand()) / kRandMax * gyroCycle;
        switchTimes[i] = kGyroStep * static_cast<float>(i + 1);
        lampStates[i] = 0;
    }
    // Four different lamps in a random order.
    for (int32_t i = 0; i < kTrafficLampCount; ++i) {
        for (;;) {
            // With four lamps a draw of 8192 gives 1.00003, so lamp 1. The highest draw, 32767,
            // gives exactly 4, one past the last lamp; it counts as taken and is drawn again, as
            // is a lamp already in the order.
            const int32_t lamp = static_cast<int32_t>(static_cast<float>(qvCRand()) * kTrafficLampCount / kRandMax);
            bool taken = lamp > kTrafficLampCount - 1;
            for (int32_t j = 0; j < i && !taken; ++j) {
                taken = lampOrder[j] == lamp;
            }
            if (!taken) {
                lampOrder[i] = lamp;
                break;
            }
        }
    }
}

// The clones go first, while the nodes still exist. The trailer's plane is a hierarchy of its own,
// so it is freed apart, and its slot is emptied before the base class frees the rest, so that no
// slot still refers to it.
void TrafficDisplayModel::FreeNodes() {
    FreeClones();
    trailerNode = trailerBody = nullptr;
    FreeHierarchy(kBodyBank, trailerPlane);
    nodes[kTrafficTrailerPlane] = ModelNodeSlot{};
    ClearGyroNodes();
    VehicleDisplayModel::FreeNodes();
}

void TrafficDisplayModel::Release() {
    VehicleDisplayModel::Release();  // the nodes and clones go before the banks unbind, then Reset
}

// ---- per frame ----

int32_t TrafficDisplayModel::EffectiveLod() const {
    // Levels 3 and up count as 2 unless the owner is forced visible or parts have changed. An
    // untouched vehicle close to the camera thus keeps its low-detail body.
    if (lod >= 3 && !(owner && owner->motion.forceVisible) && !partsChanged) {
        return 2;
    }
    return lod;
}

void TrafficDisplayModel::ApplyLod() {
    // A model without a low-detail body has nothing to switch to, so its nodes are left as they
    // are at every level.
    if (!nodes[kNodeLowDetail].node) {
        return;
    }
    qvRenderInstanceNode* body = nodes[kNodeRoot].node;
    if (lod == 0) {
        ShowNode(body, false);
        return;
    }
    if (EffectiveLod() > 2) {
        ShowNode(body, true);
        ShowNode(nodes[kNodeLowDetail].node, false);
    } else {
        ShowNode(body, false);
        ShowNode(nodes[kNodeLowDetail].node, true);
        ShowNode(nodes[kTrafficDriver].node, true);
    }
    // The wheels follow the raw level, not the effective one. At level 3 with nothing changed
    // EffectiveLod gives 2, so the low-detail body shows together with the full wheels, and the
    // simple ones are hidden.
    const bool near = lod >= 3;
    for (int32_t i = 0; i < kModelWheelMax; ++i) {
        if (near) {
            ShowNode(nodes[kNodeFirstWheel + i].node, true);
        }
        ShowNode(nodes[kNodeFirstSimpleWheel + i].node, !near);
    }
    for (int32_t i = 0; i < kTrafficRimCount; ++i) {
        ShowNode(nodes[kTrafficRimFirst + i].node, true);
    }
    // The light bar stands on whichever body shows: its node alone, the lamps are the bar's to show.
    if (gyroLight) {
        gyroLight->flags &= ~kNodeHidden;
    }
}

void TrafficDisplayModel::UpdateTrafficLights() {
    if (!owner) {
        return;
    }
    // The functions the switches drive, in the order they are set; a broken light is then switched off.
    const uint8_t* s = owner->motion.lights;
    // Functions that no switch drives stay at -1, unless lightOff forces them to 0. Switch values
    // are reduced to 0 or 1, so a switch going from 1 to 2 is no change.
    int8_t wanted[kTrafficLightFunctions];
    std::memset(wanted, -1, sizeof wanted);
    wanted[7] = 0;
    wanted[0] = s[kCarLightBrake] ? 1 : 0;
    wanted[5] = s[kCarLightLeft] ? 1 : 0;
    wanted[6] = s[kCarLightRight] ? 1 : 0;
    wanted[12] = wanted[13] = s[kCarLightHeadlight] ? 1 : 0;
    wanted[14] = s[kCarLightHazard] ? 1 : 0;
    // Taken before the early return below, so the light bar's switch is passed on even when no
    // other light has changed.
    gyroSwitch = s[kCarLightGyro];
    for (int32_t f = 0; f < kTrafficLightFunctions; ++f) {
        if (lightOff[f]) {
            wanted[f] = 0;
        }
    }
    // Nothing changed since the lights were last set: they show what they would be set to again.
    if (std::memcmp(wanted, appliedLights, sizeof wanted) == 0) {
        return;
    }
    std::memcpy(appliedLights, wanted, sizeof wanted);
    auto value = [s](int32_t sw) { return s[sw] ? 1.0f : 0.0f; };
    // The switches are set first and the broken lights put out afterwards; the other way round, a
    // switch that is on would light a broken lamp again.
    SetLight(7, 0.0f);
    SetLight(0, value(kCarLightBrake));
    SetLight(5, value(kCarLightLeft));
    SetLight(6, value(kCarLightRight));
    SetLight(12, value(kCarLightHeadlight));
    SetLight(13, value(kCarLightHeadlight));
    SetLight(14, value(kCarLightHazard));
    for (int32_t f = 0; f < kTrafficLightFunctions; ++f) {
        if (lightOff[f]) {
            SetLight(f, 0.0f);
        }
    }
}

// Level of detail, damage, lights and the light bar are worked on only while the model is visible
// and installed; the base class's update runs in either case. Without a camera the level keeps its
// last value.
void TrafficDisplayModel::Update(float dt, float t) {
    if (visible && installed) {
        if (const qvRenderCamera* camera = GetWorldRenderCamera()) {
            ComputeLod(kTrafficLodTable, 5, camera->Position(), 1.0f);
        }
        ApplyContactDamage();
        ApplyLod();
        UpdateTrafficLights();
        if (colourApplied) {
            RefreshPartClones();
        }
        if (gyroMaterial.Valid()) {
            AnimateGyro(dt);
        }
    }
    VehicleDisplayModel::Update(dt, t);
}

void TrafficDisplayModel::UpdateView(CarState& car, float dt, int32_t) {
    // The frame's copy read back under the physics lock: the physics thread moves the vehicle in and out.
    if (!nodes[kNodeRoot].node || releasePending || !car.GetPhysVehicle() || !car.phys.inWorld) {
        return;
    }
    // The wheels and the trailer follow the car before the visibility test, so they are already in
    // place when a hidden vehicle comes back into view.
    UpdateFourWheels(car, dt);
    FollowTrailer();
    // A forced vehicle skips both the range and the view test. If it is not forced and there is no
    // camera, visible keeps its earlier value and the update goes on.
    if (car.motion.forceVisible) {
        visible = 1;
    } else if (const qvRenderCamera* camera = GetWorldRenderCamera()) {
        const qvMathVec& p = *car.GetPosition();
        const qvMathVec c = camera->Position();
        const float dx = p.x - c.x, dy = p.y - c.y, dz = p.z - c.z;
        // Compares squares, which spares a square root; a vehicle exactly at the range still
        // counts as near.
        const bool near = dx * dx + dy * dy + dz * dz <= kTrafficVisibilityRange * kTrafficVisibilityRange;
        visible = near && car.IsInView(*camera, -1.0f, nullptr) ? 1 : 0;
        if (!visible) {
            return;
        }
    }
    if (GServiceCarDisplay* display = GetCarDisplayServicePtr()) {
        CarLighting lighting;
        display->ComputeCarLighting(lighting, nullptr, car);
    }
    lightsDirty = 1;
    interiorRefresh = 1;
    lumEnv[0] = lum;
    lumEnv[1] = env;
}

// The trailer comes last because PlaceTrailer reads the height of the shadow plane, which
// PlaceShadowPlane must have set for this matrix.
void TrafficDisplayModel::UpdateNodes(const qvMathMatrix& matrix) {
    if (!nodes[kNodeRoot].node || releasePending) {
        return;
    }
    PlaceSlot(kNodeRoot, matrix);
    PlaceSlot(kNodeShadow, matrix);
    FollowFarInstances(matrix);
    PlaceShadowPlane(matrix);
    if (trailerNode) {
        PlaceTrailer();
    }
}

// Lays the trailer's shadow plane under the trailer, in one of two ways. For a vehicle that is not
// keyframed it takes the trailer's matrix at the height of the car's shadow plane; for a keyframed
// one it builds a matrix from two wheels. Vehicles with fewer than four wheels are left out.
void TrafficDisplayModel::PlaceTrailer() {
    qvRenderInstanceNode* plane = nodes[kTrafficTrailerPlane].node;
    if (!owner || releasePending || !plane || !trailerNode || !trailerNode->instance || !owner->GetPhysVehicle() ||
        owner->wheelCount <= 3) {
        return;
    }
    const qvMathMatrix& trailer = trailerNode->instance->matrix;
    qvMathMatrix world;
    if (!owner->phys.keyframed) {  // the frame's copy, read back under the physics lock
        qvMathMatrix m = trailer;
        const qvRenderInstance* shadow = nodes[kNodeShadowPlane].instance;
        if (shadow) {
            m.row[3].y = shadow->matrix.row[3].y;
        }
        qvMathMatrixMultiply(world, nodes[kTrafficTrailerPlane].base, m);
    } else {
        const int32_t n = owner->wheelCount < kCarStateWheelCount ? owner->wheelCount : kCarStateWheelCount;
        // Picks the pair of wheels to measure from: 4 wheels give 2 and 3, and 6 wheels give 4 and
        // 5. An index past the count falls back to wheel 0, which keeps the read inside the array.
        const int32_t a = 1 << (n / 2 - 1);
        const int32_t b = a + n / 4;
        const qvMathVec& wa = owner->wheels[a < n ? a : 0].vector2;
        const qvMathVec& wb = owner->wheels[b < n ? b : 0].vector2;
        const qvMathVec p{(wa.x + wb.x) * 0.5f, (wa.y + wb.y) * 0.5f, (wa.z + wb.z) * 0.5f, 1.0f};
        const qvMathVec& z = trailer.row[2];
        const qvMathVec& t = trailer.row[3];
        const float dx = t.x - p.x, dy = t.y - p.y, dz = t.z - p.z;
        const float reach = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Starts at the midpoint of the two wheels and goes back along the trailer's z axis by the
        // distance between that midpoint and the trailer's origin, then lifts the point by 0.04.
        const qvMathVec q{p.x - z.x * reach, p.y - z.y * reach + 0.04f, p.z - z.z * reach, 1.0f};
        auto normalise = [](float x, float y, float zz) {
            const float l = std::sqrt(x * x + y * y + zz * zz);
            // A vector of zero length is returned as it is, which avoids a division by zero when
            // two points coincide.
            return l > 0.0f ? qvMathVec{x / l, y / l, zz / l, 0.0f} : qvMathVec{x, y, zz, 0.0f};
        };
        const qvMathVec forward = normalise(p.x - q.x, p.y - q.y, p.z - q.z);
        const qvMathVec side = normalise(wa.x - wb.x, wa.y - wb.y, wa.z - wb.z);
        // The cross product of forward and side: forward (0, 0, 1) and side (1, 0, 0) give up (0,
        // 1, 0). Swapping the two would turn the plane's up axis downwards.
        const qvMathVec up = normalise(forward.y * side.z - forward.z * side.y, forward.z * side.x - forward.x * side.z,
                                       forward.x * side.y - forward.y * side.x);
        qvMathMatrix m;
        m.row[0] = side;
        m.row[1] = up;
        m.row[2] = forward;
        m.row[3] = q;
        qvMathMatrixMultiply(world, nodes[kTrafficTrailerPlane].base, m);
    }
    // The node's local matrix and the instance's matrix get the same value, because the plane is
    // the root of its own hierarchy. UpdateHierarchy comes last, once both are set.
    plane->local = world;
    if (plane->instance) {
        plane->instance->matrix = world;
        plane->instance->UpdateFromMatrix();
    }
    UpdateHierarchy(plane);
}

void TrafficDisplayModel::Draw() {
    qvRenderScene* scene = SceneToDrawInto();
    if (!scene) {
        return;
    }
    scene->AddHierarchy(nodes[kNodeRoot].node, true);
    // With poseFlag set only the car itself is added. The two shadow planes are added separately,
    // and only if the model has them.
    if (!poseFlag) {
        if (nodes[kNodeShadowPlane].node) {
            scene->AddHierarchy(nodes[kNodeShadowPlane].node, true);
        }
        if (trailerPlane) {
            scene->AddHierarchy(trailerPlane, true);
        }
    }
}

// The motorbike display model: its node table and builder, fork and swing-arm geometry, the rider view,
// level of detail, wheels with their rims, and its drawing.

#include "cars/BikeDisplayModel.h"

#include <cmath>

#include "cars/CarDisplayTuning.h"
#include "cars/CarResources.h"
#include "cars/CarState.h"
#include "cars/GServiceCarDisplay.h"
#include "qvMath/qvMathMatrix.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvRender/qvRenderScene.h"
#include "world/WorldRenderScene.h"

// The position in this table is the slot number, which the kBike constants repeat, so entries
// cannot move. The PAD entries hold places 5, 7, 9 and 11. Names from slot 19 on are looked up in
// the interior bank, the ones before it in the body bank.
const char* const kBikeNodeNames[kBikeNodeCount] = {
    "D_BIKE", "D_SHADOW", "D_SPLANE", "BODY_LR", "WHR_F",  "PAD",    "WHR_R",   "PAD",      "WLR_F",
    "PAD",    "WLR_R",    "PAD",      "BARS",    "FORK",   "ARM",    "TIRE_R",  "TIRE_F",   "D_RIM_R",
    "D_RIM_F", "D_BIKE_I", "WHR_F_I", "WHR_R_I", "BARS_I", "FORK_I", "ARM_I"};

namespace {

constexpr int32_t kBodyBank = 0;
constexpr int32_t kInteriorBank = 1;
constexpr int32_t kFrontRimBank = 2;
constexpr int32_t kRearRimBank = 3;
constexpr float kBikeLodTable[5] = {500.0f, 21.0f, 20.0f, 12.0f, 0.0f};
constexpr float kSpinFactor = 0.5f;
constexpr float kSmallDenominator = 1e-4f;
constexpr uint16_t kArmAnimMode = 2;
// The rider view's own copies of the wheels, fork and arm. They are turned together with the
// body's parts, so both views show the same pose.
constexpr int32_t kFrontWheelView = 20;
constexpr int32_t kRearWheelView = 21;
constexpr int32_t kForkView = 23;
constexpr int32_t kArmView = 24;

// Keeps a ratio inside the domain of asin, which returns NaN just outside -1 to 1.
float Clamp1(float v) { return v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v; }



}  // namespace

BikeGeometry BikeGeometry::Measure(const qvMathMatrix* rearWheel, const qvMathMatrix* frontWheel, const qvMathMatrix* arm,
                                   const qvMathMatrix* fork) {
    // Starts from the defaults, and each group of values is replaced only if its nodes exist and
    // its divisor is large enough. Both armLength and forkUp therefore remain usable as divisors
    // later.
    BikeGeometry g;
    if (rearWheel && arm) {
        const qvMathVec& a = rearWheel->row[3];
        const qvMathVec& b = arm->row[3];
        const float length = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
        if (length > kSmallDenominator) {
            g.armLength = length;
            // The angle that a chord as long as the wheel's height spans on a circle with the
            // arm's radius. A height of 0.3 and an arm of 0.6 give 2 * asin(0.25), about 0.505
            // radians.
            g.armRest = 2.0f * std::asin(Clamp1(a.y / (2.0f * length)));
        }
    }
    if (fork) {
        const float up = fork->row[1].y;  // the fork's y axis against the world's up
        if (std::fabs(up) > kSmallDenominator) {
            g.forkUp = up;
            // Converts the wheel's height into a distance along the slanted fork: height 0.36 with
            // an up component of 0.9 gives 0.4. UpdateWheels makes the same conversion and
            // subtracts this rest length.
            g.forkLength = frontWheel ? frontWheel->row[3].y / up : 0.0f;
        }
    }
    return g;
}

void BikeDisplayModel::Init() {
    Reset();
    HashNeedleNames();
    InitLightingItems();
}

void BikeDisplayModel::Reset() {
    DetailedDisplayModel::Reset();
    // These pointers are forgotten, not freed, so a model that still holds rims has to go through
    // FreeNodes first.
    shadowWheels[0] = shadowWheels[1] = nullptr;
    for (int32_t i = 0; i < 2; ++i) {
        rimDummies[i] = nullptr;
        rimSaved[i] = rims[i] = nullptr;
    }
    classFloats[kBikeForkLength] = 0.0f;
    classFloats[kBikeArmRest] = 0.0f;
    classFloats[kBikeArmLength] = kBikeArmLengthDefault;
    classFloats[kBikeForkUp] = kBikeForkUpDefault;
}

bool BikeDisplayModel::Create(CarBankSlot* body, CarBankSlot* interior, CarBankSlot* frontRim, CarBankSlot* rearRim,
                              CarState* car) {
    // The result is true whether or not the banks could be bound; active is what tells a bound
    // model apart.
    if (BindForCar(body, interior, frontRim, rearRim, car)) {
        BuildNodes();
        active = 1;
    }
    return true;
}

void BikeDisplayModel::FreeNodes() {
    // The rims go back to their banks and the dummies regain their own instances before the base
    // class frees the hierarchy. In the other order RemoveWheels would write to freed nodes.
    RemoveWheels();
    RemoveInterior();
    shadowWheels[0] = shadowWheels[1] = nullptr;
    DetailedDisplayModel::FreeNodes();
}

void BikeDisplayModel::BuildNodes() {
    interiorGlass = qvRenderModel{};
    nodeCount = kBikeNodeCount;
    qvRenderInstanceNode* root = CreateHierarchy(kBodyBank, "D_BIKE");
    if (!root) {
        return;
    }
    FillNodeSlots(kBodyBank, root, kBikeNodeNames, 0, kBikeRiderView);
    nodes[kNodeShadow] = ModelNodeSlot{};
    nodes[kNodeShadowPlane] = ModelNodeSlot{};
    qvMathMatrix identity;
    qvMathMat44Identity(identity);
    // Placing the bike at the identity makes the instances' world matrices equal to their rest
    // pose in model space. Measure needs exactly that; with the car's placement included, the
    // wheel heights would be wrong.
    UpdateNodes(identity);
    auto world = [this](int32_t slot) { return nodes[slot].instance ? &nodes[slot].instance->matrix : nullptr; };
    const BikeGeometry g = BikeGeometry::Measure(world(kBikeRearWheel), world(kBikeFrontWheel), world(kBikeArm),
                                                 world(kBikeFork));
    classFloats[kBikeForkLength] = g.forkLength;
    classFloats[kBikeArmRest] = g.armRest;
    classFloats[kBikeArmLength] = g.armLength;
    classFloats[kBikeForkUp] = g.forkUp;
    InstallInterior();
    BindCommonDummies();
    BuildWheels();
    qvRenderInstanceNode* shadow = nodes[kNodeShadow].node;
    shadowWheels[0] = shadow ? FindNode(kBodyBank, shadow, "S_WH_F") : nullptr;
    shadowWheels[1] = shadow ? FindNode(kBodyBank, shadow, "S_WH_R") : nullptr;
    // Posed a second time because the rider view and the rims were added after the first pass and
    // need matrices too.
    UpdateNodes(identity);
}

void BikeDisplayModel::InstallInterior() {
    // Does nothing when the rider view is already in place. The installed flag is set at the very
    // end, so a missing hierarchy leaves the way open for a later attempt.
    if (!banks[kInteriorBank].IsObjectImageBound() || interiorInstalled) {
        return;
    }
    ResetGlassDirt();
    cockpit = CreateHierarchy(kInteriorBank, "D_BIKE_I");
    if (!cockpit) {
        return;
    }
    // Table and slots are both offset by 19, so the last six names fill slots 19 to 24.
    FillNodeSlots(kInteriorBank, cockpit, kBikeNodeNames + kBikeRiderView, kBikeRiderView, kBikeNodeCount - kBikeRiderView);
    // The needles are looked for under the handlebars first, and under the whole rider view if
    // that fails.
    if (!BindNeedles(kBikeBarsView)) {
        BindNeedles(kBikeRiderView);
    }
    for (int32_t slot : {kArmView, kBikeArm}) {
        if (nodes[slot].instance) {
            // This mode goes with animTime, which UpdateWheels sets to the rear wheel's spin
            // angle.
            nodes[slot].instance->animMode = kArmAnimMode;
        }
    }
    collected = 0;
    interiorInstalled = 1;
}

void BikeDisplayModel::RemoveInterior() {
    ClearNeedles();
    FreeHierarchy(kInteriorBank, cockpit);
    // Empty slots make Turn skip the rider view's parts, so UpdateWheels can keep running after
    // the removal.
    for (int32_t slot = kBikeRiderView; slot < kBikeNodeCount; ++slot) {
        nodes[slot].node = nullptr;
        nodes[slot].instance = nullptr;
    }
    interiorInstalled = 0;
}

void BikeDisplayModel::BuildWheels() {
    if (!banks[kFrontRimBank].IsObjectImageBound()) {
        return;
    }
    // The dummies must have their own instances back before these are saved below. Otherwise a
    // second build would save the old rim as the original.
    RemoveWheels();
    const int32_t wheels[2] = {kBikeFrontWheel, kBikeRearWheel};
    const char* const names[2] = {"D_RIM_F", "D_RIM_R"};
    for (int32_t i = 0; i < 2; ++i) {
        qvRenderInstanceNode* dummy = FindNode(kBodyBank, nodes[wheels[i]].node, names[i]);
        rimDummies[i] = dummy;
        if (!dummy) {
            continue;
        }
        rimSaved[i] = dummy->instance;
        // The rear wheel borrows the front rim's bank when no rear one is bound.
        ModelBankSlot& bank = banks[i == 0 || !banks[kRearRimBank].IsObjectImageBound() ? kFrontRimBank : kRearRimBank];
        if (const uint8_t* object = bank.FirstObject()) {
            rims[i] = bank.instances.CreateInstance(object, 0);
        }
        // If no rim could be created, the dummy keeps the instance it came with.
        if (rims[i]) {
            dummy->instance = rims[i];
        }
    }
    CloneInstanceMaterials(rims, 2);
    const CarRimShape shape = GetRimShape(rimRecord);
    spokeCount = rimRecord && shape.spokes > 0 ? static_cast<float>(shape.spokes) : kDefaultSpokeCount;
    UpdateHierarchy(nodes[kNodeRoot].node);
}

void BikeDisplayModel::RemoveWheels() {
    for (int32_t i = 0; i < 2; ++i) {
        if (rimDummies[i]) {
            rimDummies[i]->instance = rimSaved[i];
        }
        if (rims[i]) {
            // This has to pick the same bank as BuildWheels did, so the rear rim's bank must not
            // be bound or unbound while the rims exist. An instance would otherwise be returned to
            // a bank that did not create it.
            ModelBankSlot& bank = banks[i == 0 || !banks[kRearRimBank].IsObjectImageBound() ? kFrontRimBank : kRearRimBank];
            bank.instances.FreeInstance(rims[i]);
        }
        rimDummies[i] = nullptr;
        rims[i] = rimSaved[i] = nullptr;
    }
}

void BikeDisplayModel::ApplyLod() {
    const int32_t level = lod;
    qvRenderInstanceNode* riderView = nodes[kBikeRiderView].node;
    // Everything is hidden first, then shown by level: 0 nothing, 1 the low-detail body, 2 the
    // full body with simple wheels, 3 the full body with full wheels. Level 4 shows the rider
    // view, or the same as 3 when there is none.
    ShowNode(nodes[kNodeRoot].node, false);
    ShowNode(riderView, false);
    if (level == 0) {
        return;
    }
    if (level == 1) {
        ShowNode(nodes[kNodeLowDetail].node, true);
    } else if (level == 4 && riderView) {
        ShowNode(riderView, true);
    } else {
        ShowNode(nodes[kNodeRoot].node, true);
        ShowNode(nodes[kNodeLowDetail].node, false);
    }
    // The front simple wheel stands for both: without it, levels 1 and 2 show no separate wheels.
    const bool simple = nodes[kBikeSimpleFront].node != nullptr;
    if (level < 3) {
        ShowNode(nodes[kBikeFrontWheel].node, false);
        ShowNode(nodes[kBikeRearWheel].node, false);
        if (simple) {
            ShowNode(nodes[kBikeSimpleFront].node, true);
            ShowNode(nodes[kBikeSimpleRear].node, true);
        }
        return;
    }
    if (level == 4 && riderView) {
        // The body is hidden at this point, but its tyres and rims are switched on again for the
        // rider view.
        for (int32_t slot : {kBikeTyreRear, kBikeTyreFront, kBikeRimRear, kBikeRimFront}) {
            ShowNode(nodes[slot].node, true);
        }
        return;
    }
    ShowNode(nodes[kBikeFrontWheel].node, true);
    ShowNode(nodes[kBikeRearWheel].node, true);
    if (simple) {
        ShowNode(nodes[kBikeSimpleFront].node, false);
        ShowNode(nodes[kBikeSimpleRear].node, false);
    }
}

void BikeDisplayModel::Turn(int32_t slot, const qvMathMatrix& transform) {
    ModelNodeSlot& s = nodes[slot];
    if (s.node) {
        // Starts from the stored base matrix each time, so the transform is the part's whole
        // deflection and nothing adds up from frame to frame.
        qvMathMatrixMultiply(s.node->local, transform, s.base);
    }
}

void BikeDisplayModel::UpdateWheels(CarState& car, float dt) {
    const int32_t n = car.wheelCount < kModelWheelMax ? car.wheelCount : kModelWheelMax;
    const float halfHeight = car.GetBoxSize()[1] * 0.5f;
    // Picks one wheel per axle when the physics has them doubled. Two wheels give mask 0 and both
    // are used; four give mask 1, which leaves wheels 0 and 2.
    const int32_t mask = n / 2 - 1;
    for (int32_t i = 0; i < n; ++i) {
        if (mask > 0 && (i & mask) != 0) {
            continue;
        }
        float* f = car.wheels[i].values;
        // The spin angle accumulates in the car's wheel record, so a second call in the same frame
        // would turn the wheels twice.
        f[10] += f[0] * dt * kSpinFactor;
        const float s = halfHeight + car.wheels[i].hubHeightOffset + f[4];
        qvMathMatrix spin;
        qvMathMatrixSetRotationX(spin, f[10]);
        // Wheel 0 is the front one and drives bars, fork and front wheel; any other wheel that
        // gets here drives the arm and the rear wheel.
        if (i == 0) {
            qvMathMatrix steer;
            qvMathMatrixSetRotationY(steer, f[1]);
            Turn(kBikeBars, steer);
            Turn(kBikeBarsView, steer);
            qvMathMatrix lift;
            qvMathMat44Identity(lift);
            // How far the fork slides along its own axis from rest. With s = 0.405, an up
            // component of 0.9 and a rest length of 0.4, the lift is 0.45 - 0.4 = 0.05.
            lift.row[3].y = s / classFloats[kBikeForkUp] - classFloats[kBikeForkLength];
            Turn(kBikeFork, lift);
            Turn(kForkView, lift);
            Turn(kBikeFrontWheel, spin);
            Turn(kFrontWheelView, spin);
        } else {
            qvMathMatrix swing;
            // The arm's angle for the present height less its rest angle: s = 0.36 on an arm of
            // 0.6 gives asin(0.6), about 0.644, and with a rest angle of 0.505 a swing of 0.139.
            // The clamp holds the arm upright when the travel exceeds its length.
            qvMathMatrixSetRotationX(swing, std::asin(Clamp1(s / classFloats[kBikeArmLength])) - classFloats[kBikeArmRest]);
            Turn(kBikeArm, swing);
            Turn(kArmView, swing);
            Turn(kBikeRearWheel, spin);
            Turn(kRearWheelView, spin);
            for (int32_t slot : {kArmView, kBikeArm}) {
                if (nodes[slot].instance) {
                    nodes[slot].instance->animTime = f[10];
                }
            }
        }
    }
    // The body and the rider view lean and wheelie about the chassis.
    PoseFromCarState(car, &car.phys.leanPose);
}

void BikeDisplayModel::UpdateView(CarState& car, float dt, int32_t) {
    // The frame's copy read back under the physics lock: the physics thread moves the vehicle in and out.
    if (!nodes[kNodeRoot].node || releasePending || !car.GetPhysVehicle() || !car.phys.inWorld) {
        return;
    }
    UpdateWheels(car, dt);
    RefreshViewLighting(car);
}

void BikeDisplayModel::Update(float dt, float t) {
    if (visible && installed) {
        // Without a world camera the previous detail level stays in force.
        if (const qvRenderCamera* camera = GetWorldRenderCamera()) {
            ComputeLod(kBikeLodTable, 5, camera->Position(), 1.0f);
        }
        ApplyLod();
        AnimateNeedles();
        const GServiceCarDisplay* display = GetCarDisplayServicePtr();
        if (display && (display->viewFlags & kViewFlagFirstPerson)) {
            PlaceHelmet();
        }
    }
    DetailedDisplayModel::Update(dt, t);
}

void BikeDisplayModel::PlaceHelmet() {
    const GServiceCarDisplay* display = GetCarDisplayServicePtr();
    const qvRenderCamera* first = GetWorldRenderCamera();
    if (!display || !display->helmet || !first) {
        return;
    }
    // The second scene must have a camera of its own. If both scenes shared one, the helmet's
    // projection would replace that of the main view.
    if (qvRenderScene* second = GetHelmetRenderScene(); second && second->camera && second->camera != first) {
        qvRenderCamera& camera = *second->camera;
        camera.view = first->view;
        camera.frame = first->frame;
        camera.SetProjection(2.0f * kHelmetHalfAngle, kHelmetAspect);
    }
    const float* offset = GetCarDisplayTuning().helmetOffset;
    qvMathMatrix moved;
    qvMathMat44Identity(moved);
    moved.row[3] = qvMathVec{offset[0], offset[1], offset[2], 1.0f};
    // The offset comes first in the product, so it is measured along the camera's axes and the
    // helmet follows each turn of the view.
    qvMathMatrixMultiply(display->helmet->local, moved, first->frame);
    PlaceNode(display->helmet, nullptr);
}

void BikeDisplayModel::DrawHelmet() {
    const GServiceCarDisplay* display = GetCarDisplayServicePtr();
    if (!display || !display->helmet || !(display->viewFlags & kViewFlagFirstPerson)) {
        return;
    }
    GServiceCarState* cars = GetCarStateServicePtr();
    const CarState* player = cars ? cars->GetPlayerCarState() : nullptr;
    // Comparing the player's display model as well keeps any other model with the same owner from
    // adding the helmet again.
    if (!player || player != owner || player->displayModel != this) {
        return;
    }
    if (qvRenderScene* second = GetHelmetRenderScene()) {
        second->AddHierarchy(display->helmet, true);
    }
}

void BikeDisplayModel::UpdateNodes(const qvMathMatrix& matrix) {
    if (!nodes[kNodeRoot].node || releasePending) {
        return;
    }
    PlaceSlot(kNodeRoot, matrix);
    // The rider view is a hierarchy of its own, so placing the root does not move it.
    if (interiorInstalled) {
        PlaceSlot(kBikeRiderView, matrix);
    }
    PlaceSlot(kNodeShadow, matrix);
    const int32_t wheels[2] = {kBikeFrontWheel, kBikeRearWheel};
    for (int32_t i = 0; i < 2; ++i) {
        if (shadowWheels[i] && shadowWheels[i]->instance && nodes[wheels[i]].instance) {
            // Copied after both hierarchies are placed: the bike's wheels need their new matrices,
            // and placing the shadow later would overwrite the copies.
            shadowWheels[i]->instance->matrix = nodes[wheels[i]].instance->matrix;
        }
    }
    FollowFarInstances(matrix);
    PlaceShadowPlane(matrix);
}

void BikeDisplayModel::Draw() {
    // The cockpit is not under the bike's root, so it is handed over separately; it can be null.
    qvRenderInstanceNode* const extras[1] = {cockpit};
    DrawModel(extras, 1);
    if (SceneToDrawInto()) {
        DrawHelmet();
    }
}

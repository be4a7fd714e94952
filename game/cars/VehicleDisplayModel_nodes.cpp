// The named nodes every display model class shares: finding and placing nodes of the instance
// hierarchies, the shadow and shadow plane, the far body and wheels, the pose from the car state, and
// the tyre choice by rim proportions.

#include <cmath>

#include "cars/CarState.h"
#include "cars/VehicleDisplayModel.h"
#include "frame/ShadowCasterSink.h"
#include "qvMath/qvCRand.h"
#include "qvMath/qvMathMatrix.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderResourceSet.h"

namespace {

// With UpdateHierarchySkipping, a node carrying this flag takes its local matrix as its world
// matrix instead of following its parent.
constexpr uint32_t kNodeSkipParent = 0x1;
constexpr float kShadowPlaneLift = 0.05f;
// Used when there is no shadow caster sink or its shadow mode is 1; the larger lift serves the
// other modes.
constexpr float kShadowPlaneLiftLow = 0.015f;
constexpr float kShadowPlaneHideHeight = 0.5f;
constexpr float kPoseLiftBike = 0.1f;
constexpr float kPoseLiftOther = 0.08f;

// Indexed like the simple wheel slots. A bike has one wheel per axle, so its table repeats each
// name to keep four entries; BindCommonDummies creates only those whose slot has a node.
const char* const kFarWheelsCar[kModelWheelMax] = {"WLR_FL", "WLR_FR", "WLR_RL", "WLR_RR"};
const char* const kFarWheelsBike[kModelWheelMax] = {"WLR_F", "WLR_F", "WLR_R", "WLR_R"};

// Accepts a null node or one without an instance, so callers can pass on whatever a lookup gave
// them. UpdateFromMatrix has to follow each write of the matrix, or the instance keeps what it
// derived from the old one.
void SetWorld(qvRenderInstanceNode* node, const qvMathMatrix& world) {
    if (node && node->instance) {
        node->instance->matrix = world;
        node->instance->UpdateFromMatrix();
    }
}

// Each child is composed from its parent's instance matrix, so a parent must hold its new world
// matrix before its children are reached. The starting node itself is not moved: the caller places
// it first.
void UpdateDescendants(qvRenderInstanceNode* node, bool skipping) {
    qvRenderInstanceNode::ForEachDescendant(node, [skipping](qvRenderInstanceNode* child, qvRenderInstanceNode* parent) {
        if (!child->instance) {
            return;
        }
        // Without a parent matrix to follow, the local matrix is already the world matrix.
        if ((skipping && (child->flags & kNodeSkipParent)) || !parent->instance) {
            SetWorld(child, child->local);
            return;
        }
        qvMathMatrix world;
        // Local comes first and parent second, as everywhere here: translation sits in row 3, so
        // the left factor is applied first.
        qvMathMatrixMultiply(world, child->local, parent->instance->matrix);
        SetWorld(child, world);
    });
}

qvMathVec Sub(const qvMathVec& a, const qvMathVec& b) { return qvMathVec{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }

qvMathVec Cross(const qvMathVec& a, const qvMathVec& b) {
    return qvMathVec{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

// A zero vector comes back unchanged rather than divided by zero, so coinciding contact points
// give a zero axis and not NaN.
qvMathVec Normalise(const qvMathVec& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? qvMathVec{v.x / length, v.y / length, v.z / length, 0.0f} : v;
}

}  // namespace

// The key is resolved in two steps: first to an object in the bank, then to the node of this
// hierarchy that shows the object. Null means a missing root, a bad bank number, a bank without
// loaded objects, or a name absent from the bank or the hierarchy.
qvRenderInstanceNode* VehicleDisplayModel::FindNode(int32_t bank, qvRenderInstanceNode* root, uint64_t key) const {
    if (!root || bank < 0 || bank >= kModelBankSlotCount || !banks[bank].objectsLoaded) {
        return nullptr;
    }
    const qvRenderObjectBank& objects = banks[bank].objects;
    const uint8_t* object = objects.FindEntry(objects.objects, key);
    if (!object) {
        return nullptr;
    }
    // Only the hierarchy's own nodes: the root and its descendants.
    return qvRenderInstanceNode::FindInHierarchy(root, object);
}

qvRenderInstanceNode* VehicleDisplayModel::FindNode(int32_t bank, qvRenderInstanceNode* root, const char* name) const {
    return FindNode(bank, root, qvRenderHashName(name));
}

// The hierarchy belongs to the instance set of this bank, so it must be given back through
// FreeHierarchy with the same bank number.
qvRenderInstanceNode* VehicleDisplayModel::CreateHierarchy(int32_t bank, const char* name) {
    if (bank < 0 || bank >= kModelBankSlotCount || !banks[bank].IsObjectImageBound() ||
        !qvRenderGetLibrary().initialised) {
        return nullptr;
    }
    return banks[bank].instances.CreateHierarchy(qvRenderHashName(name));
}

// The caller's pointer is cleared even when the bank number is out of range, so a second call does
// nothing.
void VehicleDisplayModel::FreeHierarchy(int32_t bank, qvRenderInstanceNode*& root) {
    if (root && bank >= 0 && bank < kModelBankSlotCount) {
        banks[bank].instances.FreeHierarchy(root);
    }
    root = nullptr;
}

// Records each node with its local matrix at binding time. That base is the rest pose PlaceSlot
// and the wheel code start from, so later changes to the local matrix do not accumulate. A missing
// node gets an identity base, and names running past the end of the slot table are dropped.
void VehicleDisplayModel::FillNodeSlots(int32_t bank, qvRenderInstanceNode* root, const char* const* names, int32_t first,
                                        int32_t count) {
    for (int32_t i = 0; i < count && first + i < kModelNodeSlotCount; ++i) {
        ModelNodeSlot& slot = nodes[first + i];
        slot.node = FindNode(bank, root, names[i]);
        slot.instance = slot.node ? slot.node->instance : nullptr;
        if (slot.node) {
            slot.base = slot.node->local;
        } else {
            qvMathMat44Identity(slot.base);
        }
    }
}

void VehicleDisplayModel::ShowNode(qvRenderInstanceNode* node, bool show) {
    if (show) {
        qvRenderInstanceNode::ClearFlags(node, kNodeHidden);
    } else {
        qvRenderInstanceNode::SetFlags(node, kNodeHidden);
    }
}

bool VehicleDisplayModel::IsNodeHidden(const qvRenderInstanceNode* node) { return node && (node->flags & kNodeHidden); }

void VehicleDisplayModel::UpdateHierarchy(qvRenderInstanceNode* node) { UpdateDescendants(node, false); }

void VehicleDisplayModel::UpdateHierarchySkipping(qvRenderInstanceNode* node) { UpdateDescendants(node, true); }

// Uses the node's current local matrix, unlike PlaceSlot, which starts from the stored base. With
// no parent given, the local matrix is taken as a world matrix; PoseFromCarState relies on this
// for the physics matrices.
void VehicleDisplayModel::PlaceNode(qvRenderInstanceNode* node, const qvMathMatrix* parent) {
    if (!node) {
        return;
    }
    if (parent) {
        qvMathMatrix world;
        qvMathMatrixMultiply(world, node->local, *parent);
        SetWorld(node, world);
    } else {
        SetWorld(node, node->local);
    }
    UpdateHierarchy(node);
}

// The slot number is not range checked; an empty slot is ignored.
void VehicleDisplayModel::PlaceSlot(int32_t slot, const qvMathMatrix& matrix) {
    ModelNodeSlot& s = nodes[slot];
    if (!s.node) {
        return;
    }
    qvMathMatrix world;
    qvMathMatrixMultiply(world, s.base, matrix);
    SetWorld(s.node, world);
    UpdateHierarchy(s.node);
}

// Expects the root, low detail and simple wheel slots to be filled already. It can run again on a
// bound model: the shadow hierarchies are rebuilt, while far instances that exist are kept.
void VehicleDisplayModel::BindCommonDummies() {
    qvRenderInstanceNode* root = nodes[kNodeRoot].node;
    // The shadow and the shadow plane are hierarchies of their own.
    for (int32_t slot : {kNodeShadow, kNodeShadowPlane}) {
        // The old hierarchy goes first, because the slot holds the pointer needed to free it.
        FreeHierarchy(0, nodes[slot].node);
        ModelNodeSlot& s = nodes[slot];
        s.node = CreateHierarchy(0, slot == kNodeShadow ? "D_SHADOW" : "D_SPLANE");
        s.instance = s.node ? s.node->instance : nullptr;
        if (s.node) {
            s.base = s.node->local;
        }
    }
    shadowPlane = nodes[kNodeShadowPlane].instance;
    // The low detail node stays hidden, but the base in its slot still places the far body in
    // FollowFarInstances.
    ShowNode(nodes[kNodeLowDetail].node, false);
    glassKey = qvRenderHashName("GLASS");
    interiorGlassKey = qvRenderHashName("GLASS_I");
    if (nodes[kNodeLowDetail].node && banks[0].IsObjectImageBound()) {
        qvRenderInstanceSet& set = banks[0].instances;
        if (!farBody) {
            farBody = set.CreateInstanceOf(qvRenderHashName("BODY_LR"));
        }
        const char* const* names = kind == kVehicleModelBike ? kFarWheelsBike : kFarWheelsCar;
        for (int32_t i = 0; i < kModelWheelMax; ++i) {
            // A far wheel copies the matrix of its simple wheel, so one is created only where that
            // node exists.
            if (nodes[kNodeFirstSimpleWheel + i].node && !farWheels[i]) {
                farWheels[i] = set.CreateInstanceOf(qvRenderHashName(names[i]));
            }
        }
    }
    BindLightDummies(root);
    ApplyFlareConstants();
    BindExhaustDummies(root);
    DetectPaintMaterials();
    collected = 0;
    interiorRefresh = 0;
    skipLightsOnce = 1;
}

void VehicleDisplayModel::FreeCommonNodes() {
    BindLightDummies(nullptr);
    BindExhaustDummies(nullptr);
    qvRenderInstanceSet& set = banks[0].instances;
    set.FreeInstance(farBody);
    farBody = nullptr;
    for (qvRenderInstance*& w : farWheels) {
        set.FreeInstance(w);
        w = nullptr;
    }
    FreeHierarchy(0, nodes[kNodeShadow].node);
    FreeHierarchy(0, nodes[kNodeShadowPlane].node);
    // These pointers led into the hierarchies just freed and would otherwise dangle, as would
    // shadowPlane.
    nodes[kNodeShadow].instance = nodes[kNodeShadowPlane].instance = nullptr;
    shadowPlane = nullptr;
}

// The root is freed before the loop, since clearing the slots would lose the pointer to it. Slots
// filled by FillNodeSlots point inside a hierarchy and own nothing, so they are only cleared.
void VehicleDisplayModel::FreeNodes() {
    FreeCommonNodes();
    FreeHierarchy(0, nodes[kNodeRoot].node);
    for (ModelNodeSlot& n : nodes) {
        n.node = nullptr;
        n.instance = nullptr;
    }
    for (qvRenderInstanceNode*& k : kits) {
        k = nullptr;
    }
    kitCount = 0;
}

// Chooses between two poses. A vehicle that physics simulates, or one with fewer than two wheels,
// has the plane fixed to its root pose; a keyframed one has it laid through the wheel contact
// points.
void VehicleDisplayModel::PlaceShadowPlane(const qvMathMatrix& matrix) {
    qvRenderInstanceNode* plane = nodes[kNodeShadowPlane].node;
    if (releasePending || !plane || !plane->instance || !owner) {
        return;
    }
    qvMathMatrix world;
    const int32_t wheelCount = owner->wheelCount < kCarStateWheelCount ? owner->wheelCount : kCarStateWheelCount;
    // The frame's copy of the keyframed flag, read back under the physics lock.
    if (!owner->GetPhysVehicle() || !owner->phys.keyframed || wheelCount < 2) {
        // A simulated body carries its plane.
        qvMathMatrixMultiply(world, nodes[kNodeRoot].base, matrix);
    } else {
        // Picks the wheels that span the plane together with wheel 0. Four wheels give u = 1 << 1
        // = 2 and d = 1 + 2 = 3, one side of the car and the far corner; two wheels give u = 1 and
        // d = 1, the other wheel.
        const int32_t u = 1 << (wheelCount / 2 - 1);
        const int32_t d = wheelCount / 4 + u;
        const qvMathVec& c0 = owner->wheels[0].contact;
        const qvMathVec& cu = owner->wheels[u < wheelCount ? u : 0].contact;
        const qvMathVec& cd = owner->wheels[d < wheelCount ? d : 0].contact;
        qvMathVec forward, side, up, centre;
        if (wheelCount > 2) {
            forward = Normalise(Sub(c0, cu));
            side = Normalise(Sub(cu, cd));
            // The midpoint of the diagonal between wheels 0 and d stands for the middle of the
            // contact patch.
            centre = qvMathVec{(c0.x + cd.x) * 0.5f, (c0.y + cd.y) * 0.5f, (c0.z + cd.z) * 0.5f, 1.0f};
        } else {
            forward = Normalise(Sub(cu, c0));
            // Two contacts give no width, so the side axis is taken level from the vertical; the
            // plane then pitches with the ground but does not roll.
            side = Normalise(Cross(qvMathVecAxisY, forward));
            centre = qvMathVec{(c0.x + cu.x) * 0.5f, (c0.y + cu.y) * 0.5f, (c0.z + cu.z) * 0.5f, 1.0f};
        }
        // Derived from the other two axes, so up is perpendicular to both even when the contacts
        // do not form an exact rectangle.
        up = Normalise(Cross(forward, side));
        const float lift = (g_shadowCasterSink == nullptr || g_shadowCasterSink->ShadowMode() == 1) ? kShadowPlaneLiftLow : kShadowPlaneLift;
        if (poseFlag) {
            qvMathMatrixMultiply(world, nodes[kNodeRoot].base, matrix);
            // The scale is applied before row 3 is written, so it cannot shift the plane's
            // position.
            qvMathMat44Scale(world, qvVec3{0.95f, 1.0f, 0.95f});
            const qvMathVec& other = wheelCount > 2 ? cd : cu;
            world.row[3] = qvMathVec{(c0.x + other.x) * 0.5f,
                                     (c0.y + other.y) * 0.5f + (kind == kVehicleModelBike ? kPoseLiftBike : kPoseLiftOther),
                                     (c0.z + other.z) * 0.5f, 1.0f};
        } else {
            world.row[0] = side;
            world.row[1] = up;
            world.row[2] = forward;
            // Only the height comes from the contacts; x and z stay with the vehicle. A mean
            // contact height of 0.15 with a lift of 0.05 puts the plane at 0.20.
            world.row[3] = qvMathVec{matrix.row[3].x, centre.y + lift, matrix.row[3].z, 1.0f};
        }
    }
    SetWorld(plane, world);
    UpdateHierarchy(plane);
    const qvRenderInstanceNode* body = nodes[kNodeRoot].node;
    const float bodyHeight = body && body->instance ? body->instance->matrix.row[3].y : matrix.row[3].y;
    // Tested in both directions: with the body at 1.0, a plane at 0.6 shows and one at 0.4 is
    // hidden. Exactly 0.5 apart still shows.
    ShowNode(plane, std::fabs(world.row[3].y - bodyHeight) <= kShadowPlaneHideHeight);
}

// The far wheels copy the simple wheels' current world matrices, so those must be placed before
// this runs or the far wheels lag behind.
void VehicleDisplayModel::FollowFarInstances(const qvMathMatrix& matrix) {
    if (farBody) {
        qvMathMatrixMultiply(farBody->matrix, nodes[kNodeLowDetail].base, matrix);
        farBody->UpdateFromMatrix();
    }
    for (int32_t i = 0; i < kModelWheelMax; ++i) {
        const qvRenderInstance* wheel = nodes[kNodeFirstSimpleWheel + i].instance;
        if (farWheels[i] && wheel) {
            farWheels[i]->matrix = wheel->matrix;
            farWheels[i]->UpdateFromMatrix();
        }
    }
}

// Poses the whole model first, then overrides hubs and wheels with the matrices from physics; in
// the reverse order the general pose could overwrite them. The optional turn is the left factor,
// so it acts in the car's own space.
void VehicleDisplayModel::PoseFromCarState(CarState& car, const qvMathMatrix* turn) {
    qvMathMatrix pose = *car.GetWorldTransform();
    if (turn) {
        qvMathMatrixMultiply(pose, *turn, pose);
    }
    UpdateNodes(pose);
    installed = 1;
    // Without valid physics matrices the wheels keep what UpdateNodes gave them.
    if (!car.motion.wheelMatrixFlag || !car.phys.wheelMatricesValid) {
        return;
    }
    const int32_t count = car.wheelCount < kModelWheelMax ? car.wheelCount : kModelWheelMax;
    for (int32_t i = 0; i < count; ++i) {
        if (qvRenderInstanceNode* hub = nodes[kNodeFirstHub + i].node) {
            // In each pair, entry 1 is the hub and entry 0 the wheel. They are placed without a
            // parent because they are already world matrices.
            hub->local = car.phys.wheelMatrices[i][1];
            PlaceNode(hub, nullptr);
        }
        if (qvRenderInstanceNode* wheel = nodes[kNodeFirstWheel + i].node) {
            wheel->local = car.phys.wheelMatrices[i][0];
            PlaceNode(wheel, nullptr);
        }
    }
}

// With a matrix, answers where the wheel would stand at rest under that pose, moving nothing;
// without one, returns its present place. On false, out is left untouched.
bool VehicleDisplayModel::GetWheelWorld(int32_t i, qvMathMatrix& out, const qvMathMatrix* matrix) const {
    if (i < 0 || i >= kModelWheelMax) {
        return false;
    }
    const ModelNodeSlot& s = nodes[kNodeFirstWheel + i];
    if (!s.node || !s.instance) {
        return false;
    }
    if (matrix) {
        qvMathMatrixMultiply(out, s.base, *matrix);
    } else {
        out = s.instance->matrix;
    }
    return true;
}

// Moves the wheel node alone: unlike PlaceSlot, it does not update the descendants.
void VehicleDisplayModel::SetWheelWorld(int32_t i, const qvMathMatrix& matrix) {
    if (i < 0 || i >= kModelWheelMax || !nodes[kNodeFirstWheel + i].node) {
        return;
    }
    ModelNodeSlot& s = nodes[kNodeFirstWheel + i];
    qvMathMatrix world;
    qvMathMatrixMultiply(world, s.base, matrix);
    SetWorld(s.node, world);
}

// Takes the first name whose bound lies above the ratio, so a ratio equal to a bound moves on to
// the next name. 1.0 passes 0.9 and 0.97, stops at 1.03 and gives T_15P; 1.27 and above, or NaN,
// gives T_20P. There must be one more name than bounds.
uint64_t VehicleDisplayModel::TyreNameForRatio(double ratio) {
    static const char* const kNames[] = {"T_13P", "T_14P", "T_15P", "T_16P", "T_17P", "T_18P", "T_19P", "T_20P"};
    static const double kBounds[] = {0.9, 0.97, 1.03, 1.09, 1.15, 1.21, 1.27};
    size_t i = 0;
    while (i < sizeof kBounds / sizeof kBounds[0] && !(ratio < kBounds[i])) {
        ++i;
    }
    return qvRenderHashName(kNames[i]);
}

// ---- the wheels of a four-wheeled model ----

namespace {
constexpr float kWheelTurn = 6.2831853f;
}  // namespace

float VehicleDisplayModel::ClampSpin(float step, float limit, float r) {
    if (step > limit) {
        return limit + r;
    }
    if (step < -limit) {
        return -limit - r;
    }
    return step;
}

// Animates the wheels from the car's wheel values when physics supplies no matrices for them;
// otherwise it goes straight to the pose.
void VehicleDisplayModel::UpdateFourWheels(CarState& car, float dt) {
    const int32_t n = car.wheelCount < kModelWheelMax ? car.wheelCount : kModelWheelMax;
    if (!car.motion.wheelMatrixFlag) {
        // The limit is a share of the angle between two spokes; five spokes are about 1.257
        // radians apart. A wheel stepping a whole spoke spacing per frame would look still.
        const float limit = kWheelTurn / spokeCount * kSpinLimitFactor;
        const float halfHeight = car.GetBoxSize()[1] * 0.5f;
        for (int32_t i = 0; i < n; ++i) {
            float* f = car.wheels[i].values;
            const float r = static_cast<float>(qvCRand()) * kSpinJitterStep;
            // values[10] is the running spin angle, kept from frame to frame; values[0] is the
            // rate multiplied by the frame time.
            f[10] += ClampSpin(f[0] * dt, limit, r);
            qvMathMatrix spin;
            qvMathMat44Identity(spin);
            qvMathMat44RotateZ(spin, f[3]);
            qvMathMat44RotateX(spin, f[10]);
            qvMathMat44RotateZ(spin, f[2]);
            // The spin turns the wheel about its own axle: its local matrix, under the car's hierarchy.
            if (ModelNodeSlot& wheel = nodes[kNodeFirstWheel + i]; wheel.node) {
                qvMathMatrixMultiply(wheel.node->local, spin, wheel.base);
            }
            ModelNodeSlot& hub = nodes[kNodeFirstHub + i];
            if (hub.node) {
                // With four wheels the mask is 1, so wheels 1 and 3 are right-hand ones and their
                // angle is mirrored. With two wheels the mask is 0 and none is.
                const bool right = (i & (n / 2 - 1)) != 0;
                qvMathMatrix m;
                qvMathMatrixSetRotationY(m, right ? -f[1] : f[1]);
                m.row[3].y += f[4] + car.wheels[i].hubHeightOffset + halfHeight - classFloats[i];
                qvMathMatrixMultiply(hub.node->local, m, hub.base);
            }
        }
    }
    // The loop changes local matrices only, so the pose has to come after it to carry them into
    // the world.
    PoseFromCarState(car);
}

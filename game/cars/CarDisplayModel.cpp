// The car display model: its node table and builder, interior halves, level of detail, windows, doors,
// pop-up headlights, wheels with their rims and tyres, and its drawing.

#include "cars/CarDisplayModel.h"

#include <cmath>
#include <cstdio>

#include "cars/CarDisplayTuning.h"
#include "cars/CarHooks.h"
#include "cars/CarResources.h"
#include "cars/CarState.h"
#include "cars/GServiceCarDisplay.h"
#include "data/GServiceDatabase.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathQuat.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvRender/qvRenderScene.h"
#include "world/WorldRenderScene.h"

// The position in this table is the slot number used by the kCar... constants: entry 20 is
// "DOOR_L" (kCarDoorLeft) and entry 12, "FORK_FL", is the first hub. Reordering names without the
// constants would bind the wrong nodes.
const char* const kCarNodeNames[kCarNodeCount] = {
    "D_CAR",   "D_SHADOW", "D_SPLANE", "BODY_LR", "DISC_FL", "DISC_FR",  "DISC_RL",    "DISC_RR",    "WLR_FL",  "WLR_FR",
    "WLR_RL",  "WLR_RR",   "FORK_FL",  "FORK_FR", "FORK_RL", "FORK_RR",  "SPRG_FL",    "SPRG_FR",    "SPRG_RL", "SPRG_RR",
    "DOOR_L",  "DOOR_R",   "COCK_LR",  "BODY_HR", "COCK_HR", "Int_HR_L", "Int_HR_R", "D_Int_HR_L", "D_Int_HR_R", "D_CAST_I"};

namespace {

// Indexes into `banks`. The rear rim bank may be unbound, in which case the front rim bank serves
// all four wheels.
constexpr int32_t kBodyBank = 0;
constexpr int32_t kInteriorBank = 1;
constexpr int32_t kFrontRimBank = 2;
constexpr int32_t kRearRimBank = 3;
constexpr float kEnvDimmed = 0.1f;

// Both dummy tables run front left, front right, rear left, rear right; the wheel loops rely on it
// when they treat indexes below 2 as front.
const char* const kRimDummies[kModelWheelMax] = {"D_RIM_FL", "D_RIM_FR", "D_RIM_RL", "D_RIM_RR"};
const char* const kTyreDummies[kModelWheelMax] = {"D_TIRE_FL", "D_TIRE_FR", "D_TIRE_RL", "D_TIRE_RR"};

float Length3(const qvMathVec& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }



}  // namespace

// ---- node poses ----

NodePose NodePose::FromMatrix(const qvMathMatrix& m) {
    NodePose p;
    p.position = qvMathVec{m.row[3].x, m.row[3].y, m.row[3].z, 1.0f};
    // The scale of each axis is the length of its matrix row. Lengths are never negative, so a
    // mirroring is not kept in the scale.
    p.scale = qvMathVec{Length3(m.row[0]), Length3(m.row[1]), Length3(m.row[2]), 0.0f};
    qvMathMatrix r = m;
    for (int32_t i = 0; i < 3; ++i) {
        // A row of zero length is divided by 1 instead, which avoids a division by zero.
        const float s = p.scale[i] > 0.0f ? p.scale[i] : 1.0f;
        r.row[i] = qvMathVec{m.row[i].x / s, m.row[i].y / s, m.row[i].z / s, 0.0f};
    }
    r.row[3] = qvMathVecAxisW;
    // The rows must be unit length and the translation gone before the conversion, because a
    // quaternion holds rotation only.
    p.rotation = qvMathMatrixToQuat(r);
    return p;
}

qvMathMatrix NodePose::Blend(const NodePose& a, const NodePose& b, float t) {
    qvMathQuat q;
    qvMathQuatSlerp(q, a.rotation, b.rotation, t);
    qvMathMatrix m;
    qvMathQuatToMatrix(q, m);
    for (int32_t i = 0; i < 3; ++i) {
        // The scale is multiplied in after the quaternion has filled the rows. Between scales 1
        // and 0.5, t = 0.5 gives 0.75.
        const float s = a.scale[i] + (b.scale[i] - a.scale[i]) * t;
        m.row[i] = qvMathVec{m.row[i].x * s, m.row[i].y * s, m.row[i].z * s, 0.0f};
    }
    m.row[3] = qvMathVec{a.position.x + (b.position.x - a.position.x) * t, a.position.y + (b.position.y - a.position.y) * t,
                         a.position.z + (b.position.z - a.position.z) * t, 1.0f};
    return m;
}

// ---- life cycle ----

void CarDisplayModel::Init() {
    Reset();
    HashNeedleNames();
    InitLightingItems();
}

void CarDisplayModel::Reset() {
    // Only forgets pointers and state, and frees nothing here, so nodes and wheel instances must
    // be released beforehand.
    DetailedDisplayModel::Reset();
    windowsChanged = 0;
    windowOpening[0] = windowOpening[1] = 0.0f;
    windowNodes[0] = windowNodes[1] = nullptr;
    interiorHalves[0] = interiorHalves[1] = nullptr;
    doorAngles[0] = doorAngles[1] = 0.0f;
    popUpPresent = 0;
    popUpOpening = 0.0f;
    popUpNodes[0] = popUpNodes[1] = nullptr;
    for (qvRenderInstanceNode*& n : halfNodes) {
        n = nullptr;
    }
    belts[0] = belts[1] = nullptr;
    beltShown[0] = beltShown[1] = 1;
    figures[0] = figures[1] = nullptr;
    figureShown[0] = figureShown[1] = 1;
    for (int32_t i = 0; i < kModelWheelMax; ++i) {
        rimDummies[i] = tyreDummies[i] = nullptr;
        rimSaved[i] = rims[i] = tyreSaved[i] = tyres[i] = nullptr;
    }
}

void CarDisplayModel::Release() {
    DetailedDisplayModel::Release();  // frees the nodes before the banks unbind, then resets
}

void CarDisplayModel::FreeNodes() {
    // The figures are nodes of the body hierarchy, so their pointers are dropped with it.
    // RemoveWheels must run while the body's dummies still exist, because it writes their saved
    // transforms and instances back.
    figures[0] = figures[1] = nullptr;
    RemoveWheels();
    RemoveInterior();
    DetailedDisplayModel::FreeNodes();
}

// Returns true even when the banks could not be bound; `active` tells whether binding worked, and
// `installed` whether the nodes were built to the end.
bool CarDisplayModel::Create(CarBankSlot* body, CarBankSlot* interior, CarBankSlot* frontRim, CarBankSlot* rearRim,
                             CarState* car) {
    const uint8_t* row = car ? GetDatabaseService().FindVehicle(car->carId) : nullptr;
    env = IsOpenTopVehicle(row) ? kEnvDimmed : 1.0f;
    if (BindForCar(body, interior, frontRim, rearRim, car)) {
        BuildNodes();
        active = 1;
    }
    return true;
}

// ---- building ----

void CarDisplayModel::BuildNodes() {
    nodeCount = kCarNodeCount;
    qvRenderInstanceNode* root = CreateHierarchy(kBodyBank, "D_CAR");
    if (!root) {
        return;
    }
    // Slots 1 and 2 are hierarchies of their own (BindCommonDummies); the interior's come with it.
    FillNodeSlots(kBodyBank, root, kCarNodeNames, 0, kCarNodeCount);
    nodes[kNodeShadow] = ModelNodeSlot{};
    nodes[kNodeShadowPlane] = ModelNodeSlot{};
    qvMathMatrix identity;
    qvMathMat44Identity(identity);
    // Posing the car at the identity first puts the instance matrices in the car's own space,
    // which the hub heights below are read from.
    UpdateNodes(identity);
    for (int32_t i = 0; i < kModelWheelMax; ++i) {
        // Keeps the height of each wheel hub, the y of its translation, or 0 for a missing hub.
        const qvRenderInstance* hub = nodes[kCarHubFirst + i].instance;
        classFloats[i] = hub ? hub->matrix.row[3].y : 0.0f;
    }
    FindKits(root);
    FindWindows(root);
    for (int32_t seat = 0; seat < 2; ++seat) {
        figures[seat] = FindNode(kBodyBank, root, kCarFigureNames[seat]);
        // The flag may have been set by ShowFigure before the node was known, so it is applied
        // here.
        ShowNode(figures[seat], figureShown[seat] != 0);
    }
    // Does nothing while the interior bank is unbound; the body is then complete without it, and
    // the interior can be installed later.
    InstallInterior();
    BindCommonDummies();
    BuildWheels();
    FindPopUpHeadlights(root);
    // A second pass is needed because the interior and the wheels were added after the first one.
    UpdateNodes(identity);
    DetectPaintMaterials();
    // Set last, since Update animates the model only once this flag is on.
    installed = 1;
}

void CarDisplayModel::ShowFigure(int32_t seat, bool show) {
    // Other seat values are ignored, since the seat indexes arrays of two.
    if (seat != kCarFigureDriver && seat != kCarFigurePassenger) {
        return;
    }
    figureShown[seat] = show ? 1 : 0;
    ShowNode(figures[seat], show);
}

void CarDisplayModel::FindKits(qvRenderInstanceNode* root) {
    kitCount = 0;
    // Names are tried from "KIT_1" upwards and the first gap ends the search: with KIT_1, KIT_2
    // and KIT_4 only two kits are found. Index 0 of `kits` is therefore KIT_1, and ApplyLod
    // compares `currentKit` with that index.
    for (int32_t n = 1; kitCount < kKitMax; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "KIT_%d", n);
        qvRenderInstanceNode* kit = FindNode(kBodyBank, root, name);
        if (!kit) {
            break;
        }
        kits[kitCount++] = kit;
    }
}

void CarDisplayModel::FindWindows(qvRenderInstanceNode* root) {
    windowNodes[0] = windowNodes[1] = nullptr;
    if (!owner || owner->carId == kFallbackCarId) {
        return;  // the fall-back car never has windows
    }
    // For each side the first name is the window that moves, in its closed pose; the second only
    // supplies the open pose.
    static const char* const kNames[2][2] = {{"WND_R1", "WND_R2"}, {"WND_L1", "WND_L2"}};
    for (int32_t w = 0; w < 2; ++w) {
        windowNodes[w] = FindNode(kBodyBank, root, kNames[w][0]);
        if (windowNodes[w]) {
            windowPoses[w][0] = NodePose::FromMatrix(windowNodes[w]->local);
        }
        if (const qvRenderInstanceNode* open = FindNode(kBodyBank, root, kNames[w][1])) {
            windowPoses[w][1] = NodePose::FromMatrix(open->local);
        }
    }
    // Makes the next PoseWindows write the pose of the newly found nodes, even though the opening
    // itself has not moved.
    windowsChanged = 1;
}

void CarDisplayModel::FindPopUpHeadlights(qvRenderInstanceNode* root) {
    qvRenderInstanceNode* closed[2] = {FindNode(kBodyBank, root, "LGT_FL"), FindNode(kBodyBank, root, "LGT_FR")};
    const qvRenderInstanceNode* open[2] = {FindNode(kBodyBank, root, "LGT_FL_O"), FindNode(kBodyBank, root, "LGT_FR_O")};
    // All four nodes are needed, the two lamps and their two open poses; otherwise the car counts
    // as having fixed headlights. UpdatePopUpHeadlights relies on this and uses the nodes without
    // a null check.
    popUpPresent = closed[0] && closed[1] && open[0] && open[1] ? 1 : 0;
    if (!popUpPresent) {
        popUpNodes[0] = popUpNodes[1] = nullptr;
        return;
    }
    for (int32_t i = 0; i < 2; ++i) {
        popUpNodes[i] = closed[i];
        popUpPoses[i][0] = NodePose::FromMatrix(closed[i]->local);
        popUpPoses[i][1] = NodePose::FromMatrix(open[i]->local);
    }
}

void CarDisplayModel::InstallInterior() {
    // May be called again at any time: it returns early until the interior bank is bound, and
    // again once the interior is in place.
    if (!banks[kInteriorBank].IsObjectImageBound() || interiorInstalled) {
        return;
    }
    ResetGlassDirt();
    castHull = CreateHierarchy(kInteriorBank, "D_CAST_I");
    cockpit = CreateHierarchy(kInteriorBank, "COCK_HR");
    interiorHalves[0] = CreateHierarchy(kInteriorBank, "Int_HR_L");
    interiorHalves[1] = CreateHierarchy(kInteriorBank, "Int_HR_R");
    // Remembered before the fallback replaces the pointer, because only a right half with its own
    // model gets the base change below.
    const bool ownRight = interiorHalves[1] != nullptr;
    if (!ownRight) {
        interiorHalves[1] = CreateHierarchy(kInteriorBank, "Int_HR_L");  // the left half shown twice
    }
    auto fill = [this](int32_t slot, qvRenderInstanceNode* node) {
        nodes[slot].node = node;
        nodes[slot].instance = node ? node->instance : nullptr;
        // Without a node the slot keeps its old base, while its node and instance become null.
        if (node) {
            nodes[slot].base = node->local;
        }
    };
    fill(kCarCastHull, castHull);
    fill(kCarCockpit, cockpit);
    fill(kCarInteriorLeft, interiorHalves[0]);
    fill(kCarInteriorRight, interiorHalves[1]);
    if (ownRight && nodes[kCarInteriorRight].node) {
        for (int32_t i = 0; i < 3; ++i) {
            // Turns the three diagonal entries negative. Starting from an identity base, the point
            // (1, 2, 3) is taken to (-1, -2, -3). A left half used on the right keeps its own
            // base.
            nodes[kCarInteriorRight].base.row[i][i] = -1.0f;
        }
    }
    // The dummies that place the halves lie in the cockpit.
    fill(kCarInteriorDummyLeft, FindNode(kInteriorBank, cockpit, "D_Int_HR_L"));
    fill(kCarInteriorDummyRight, FindNode(kInteriorBank, cockpit, "D_Int_HR_R"));
    BindNeedles(kCarCockpit);
    belts[0] = cockpit ? FindNode(kInteriorBank, cockpit, "BELT_L") : nullptr;
    belts[1] = cockpit ? FindNode(kInteriorBank, cockpit, "BELT_R") : nullptr;
    qvRenderInstanceNode* root = nodes[kNodeRoot].node;
    // Detailed and simple halves alternate: ApplyLod shows entries 0 and 2 at level 4, and entries
    // 1 and 3 with the low cockpit. The simple ones belong to the body bank, so RemoveInterior
    // forgets them but does not free them.
    halfNodes[0] = interiorHalves[0];
    halfNodes[1] = FindNode(kBodyBank, root, "INT_LR_L");
    halfNodes[2] = interiorHalves[1];
    halfNodes[3] = FindNode(kBodyBank, root, "INT_LR_R");
    if (const CarHooks& hooks = GetCarHooks(); hooks.satelliteMap) {
        if (qvRenderTexture* map = hooks.satelliteMap()) {
            BindGpsScreen(map);
        }
    }
    collected = 0;
    interiorInstalled = 1;
}

void CarDisplayModel::RemoveInterior() {
    // Needles, belts and halves refer to nodes of the hierarchies freed below, so these references
    // are dropped first.
    ClearNeedles();
    belts[0] = belts[1] = nullptr;
    beltShown[0] = beltShown[1] = 1;
    for (qvRenderInstanceNode*& n : halfNodes) {
        n = nullptr;
    }
    FreeHierarchy(kInteriorBank, castHull);
    FreeHierarchy(kInteriorBank, interiorHalves[0]);
    FreeHierarchy(kInteriorBank, interiorHalves[1]);
    FreeHierarchy(kInteriorBank, cockpit);
    // The slots are emptied as well, so that PlaceInteriorHalf and ApplyLod find null instead of
    // freed nodes.
    for (int32_t slot : {kCarCockpit, kCarInteriorLeft, kCarInteriorRight, kCarInteriorDummyLeft, kCarInteriorDummyRight,
                         kCarCastHull}) {
        nodes[slot].node = nullptr;
        nodes[slot].instance = nullptr;
    }
    interiorInstalled = 0;
}

void CarDisplayModel::BuildWheels() {
    if (!banks[kFrontRimBank].IsObjectImageBound()) {
        return;
    }
    // Wheels already fitted are taken off first. Otherwise the scaled dummy transforms would be
    // saved as the originals and scaled again, and the fitted rims would be saved as the body's
    // own instances.
    RemoveWheels();
    qvRenderInstanceNode* root = nodes[kNodeRoot].node;
    const CarRimShape current = GetRimShape(rimRecord);
    const CarRimShape reference = GetRimShape(referenceRim);
    // Scaling needs both rim records and positive reference diameters, because the latter are
    // divisors below.
    const bool scaled = rimRecord && referenceRim && reference.frontDiameter > 0 && reference.rearDiameter > 0;
    for (int32_t i = 0; i < kModelWheelMax; ++i) {
        const bool front = i < 2;
        qvRenderInstanceNode* dummy = FindNode(kBodyBank, root, kRimDummies[i]);
        rimDummies[i] = dummy;
        if (!dummy) {
            continue;
        }
        // Transform and instance are saved before either is changed; RemoveWheels puts them back.
        rimDummyLocal[i] = dummy->local;
        rimSaved[i] = dummy->instance;
        // Rear wheels use the front bank when no rear one is bound. RemoveWheels repeats this
        // choice to return each rim to the bank it came from, so the rear binding must not change
        // while wheels are fitted.
        ModelBankSlot& bank = banks[front || !banks[kRearRimBank].IsObjectImageBound() ? kFrontRimBank : kRearRimBank];
        if (const uint8_t* object = bank.FirstObject()) {
            rims[i] = bank.instances.CreateInstance(object, 0);
        }
        // If no rim could be created, the dummy keeps the instance it had.
        if (rims[i]) {
            dummy->instance = rims[i];
        }
        if (scaled) {
            // The casts keep the fraction: an 18 rim against a 17 reference gives about 1.06,
            // where integer division would give 1.
            const float ratio = front ? static_cast<float>(current.frontDiameter) / static_cast<float>(reference.frontDiameter)
                                      : static_cast<float>(current.rearDiameter) / static_cast<float>(reference.rearDiameter);
            // Only rows 1 and 2 are scaled, so the diameter changes while the size along the
            // dummy's x axis stays.
            for (int32_t r = 1; r <= 2; ++r) {
                dummy->local.row[r] = qvMathVec{dummy->local.row[r].x * ratio, dummy->local.row[r].y * ratio,
                                                dummy->local.row[r].z * ratio, dummy->local.row[r].w};
            }
        }
    }
    // Tyres: named after the rims' diameters, or by the proportions without a record.
    for (int32_t i = 0; i < kModelWheelMax; ++i) {
        const bool front = i < 2;
        qvRenderInstanceNode* dummy = FindNode(kBodyBank, root, kTyreDummies[i]);
        tyreDummies[i] = dummy;
        if (!dummy) {
            continue;
        }
        uint64_t key;
        if (rimRecord) {
            char name[16];
            // A diameter of 18 gives "T_18P", or "T_18P_F" when the rim's tyre flag is set. Front
            // and rear may differ.
            std::snprintf(name, sizeof name, current.tyreFlag ? "T_%dP_F" : "T_%dP",
                          front ? current.frontDiameter : current.rearDiameter);
            key = qvRenderHashName(name);
        } else {
            key = TyreNameForRatio(1.0);
        }
        tyreSaved[i] = dummy->instance;
        // Tyres are created from the body bank, not from the rim banks, and RemoveWheels returns
        // them there.
        tyres[i] = banks[kBodyBank].instances.CreateInstanceOf(key);
        if (tyres[i]) {
            dummy->instance = tyres[i];
        }
    }
    // Each model's rims and tyres carry their own materials (the rim colour is the model's).
    qvRenderInstance* wheels[2 * kModelWheelMax];
    for (int32_t i = 0; i < kModelWheelMax; ++i) {
        wheels[i] = rims[i];
        wheels[kModelWheelMax + i] = tyres[i];
    }
    CloneInstanceMaterials(wheels, 2 * kModelWheelMax);
    // A missing record or a spoke count of zero or less falls back to the default count.
    spokeCount = rimRecord && current.spokes > 0 ? static_cast<float>(current.spokes) : kDefaultSpokeCount;
    // The dummies' local transforms and instances have changed, so the hierarchy is brought up to
    // date.
    UpdateHierarchy(root);
}

void CarDisplayModel::RemoveWheels() {
    for (int32_t i = 0; i < kModelWheelMax; ++i) {
        // The dummies get their own transform and instance back before the rim is freed, so that
        // no node is left pointing at a freed instance.
        if (rimDummies[i]) {
            rimDummies[i]->local = rimDummyLocal[i];
            rimDummies[i]->instance = rimSaved[i];
        }
        if (rims[i]) {
            const bool front = i < 2;
            ModelBankSlot& bank = banks[front || !banks[kRearRimBank].IsObjectImageBound() ? kFrontRimBank : kRearRimBank];
            bank.instances.FreeInstance(rims[i]);
        }
        if (tyreDummies[i]) {
            tyreDummies[i]->instance = tyreSaved[i];
        }
        banks[kBodyBank].instances.FreeInstance(tyres[i]);
        // Clearing everything makes a second call restore nothing, which BuildWheels and FreeNodes
        // depend on when no wheels are fitted.
        rimDummies[i] = tyreDummies[i] = nullptr;
        rims[i] = tyres[i] = rimSaved[i] = tyreSaved[i] = nullptr;
    }
}

// ---- level of detail ----

void CarDisplayModel::ApplyLod() {
    // Level 0 hides body and cockpit, 1 shows the low-detail node, 2 the body with simple wheels,
    // 3 adds the brake discs, and 4 swaps the low cockpit for the detailed interior. Visibility is
    // set from the body down to its parts, because showing a node also shows what lies under it.
    const int32_t level = lod;
    qvRenderInstanceNode* body = nodes[kNodeRoot].node;
    qvRenderInstanceNode* cockpitHigh = nodes[kCarCockpit].node;
    if (level == 0) {
        ShowNode(body, false);
        ShowNode(cockpitHigh, false);
        return;
    }
    ShowNode(body, level != 1);
    ShowNode(nodes[kNodeLowDetail].node, level == 1);
    const bool near = level >= 3;
    for (int32_t i = 0; i < kModelWheelMax; ++i) {
        ShowNode(nodes[kCarDiscFirst + i].node, near);
        // The first simple wheel stands for all four: without it none of them is touched.
        if (nodes[kCarSimpleWheelFirst].node) {
            ShowNode(nodes[kCarSimpleWheelFirst + i].node, !near);
        }
    }
    // Both cockpits and all halves are hidden first, so the branch below only has to show the set
    // it wants.
    ShowNode(cockpitHigh, false);
    ShowNode(nodes[kCarCockpitLow].node, false);
    for (qvRenderInstanceNode* half : halfNodes) {
        ShowNode(half, false);
    }
    // Without an installed interior the simple cockpit also serves at level 4.
    if (level == 2 || level == 3 || !cockpitHigh) {
        ShowNode(nodes[kCarCockpitLow].node, true);
        ShowNode(halfNodes[1], true);
        ShowNode(halfNodes[3], true);
    } else if (level == 4) {
        ShowNode(cockpitHigh, true);
        ShowNode(halfNodes[0], true);
        ShowNode(halfNodes[2], true);
        for (int32_t b = 0; b < 2; ++b) {
            // Comes after the cockpit is shown, since the belts lie under it and a hidden belt
            // would otherwise reappear.
            ShowNode(belts[b], beltShown[b] != 0);
        }
    }
    if (level >= 2) {
        for (int32_t k = 0; k < kitCount; ++k) {
            // At most one kit is visible; a `currentKit` that matches no index hides them all.
            ShowNode(kits[k], k == currentKit);
        }
        // Showing the body showed its built-in figures too: a seat taken keeps its figure hidden.
        for (int32_t seat = 0; seat < 2; ++seat) {
            ShowNode(figures[seat], figureShown[seat] != 0);
        }
    }
}

// ---- per frame ----

void CarDisplayModel::StepWindows(int32_t command) {
    if (command == 0 || kind != kVehicleModelCar) {
        return;
    }
    // The step is fixed per call and does not depend on the frame time: a window needs about 100
    // calls from closed (0) to open (1). Both windows move together.
    const float step = command > 0 ? -kWindowStep : kWindowStep;
    for (float& opening : windowOpening) {
        float next = opening + step;
        next = next < 0.0f ? 0.0f : next > 1.0f ? 1.0f : next;
        // A window already at its limit raises no change, so PoseWindows has nothing to do.
        if (next != opening) {
            opening = next;
            windowsChanged = 1;
        }
    }
}

// Advances the wheels and the window openings from the car state; the window nodes themselves are
// posed later, by PoseWindows in Update.
void CarDisplayModel::UpdateView(CarState& car, float dt, int32_t) {
    // The frame's copy read back under the physics lock: the physics thread moves the vehicle in and out.
    if (!nodes[kNodeRoot].node || releasePending || !car.GetPhysVehicle() || !car.phys.inWorld) {
        return;
    }
    UpdateWheels(car, dt);
    StepWindows(car.motion.windowCommand);
    RefreshViewLighting(car);
}

void CarDisplayModel::PoseWindows() {
    if (!windowsChanged) {
        return;
    }
    for (int32_t w = 0; w < 2; ++w) {
        if (windowNodes[w]) {
            windowNodes[w]->local = NodePose::Blend(windowPoses[w][0], windowPoses[w][1], windowOpening[w]);
        }
    }
    // The flag is consumed here, so the blend runs only after StepWindows or FindWindows has
    // raised it.
    windowsChanged = 0;
}

void CarDisplayModel::UpdatePopUpHeadlights(float dt, bool switchOn) {
    if (!popUpPresent) {
        return;
    }
    bool changed = false;
    if (switchOn && popUpOpening < 1.0f) {
        // At a speed of 5 the lamps take 0.2 seconds for the full way: a dt of 0.05 adds 0.25, so
        // four steps open them. Overshoot is cut at 1, and at 0 on the way down.
        popUpOpening += dt * kPopUpSpeed;
        // `headlightState` is 1 while the lamps rise, 0 once they are up, 2 while they sink and 3
        // once they are down. It stays unchanged when nothing moves.
        headlightState = 1;
        if (popUpOpening >= 1.0f) {
            popUpOpening = 1.0f;
            headlightState = 0;
        }
        changed = true;
    } else if (!switchOn && popUpOpening > 0.0f) {
        popUpOpening -= dt * kPopUpSpeed;
        headlightState = 2;
        if (popUpOpening <= 0.0f) {
            popUpOpening = 0.0f;
            headlightState = 3;
        }
        changed = true;
    }
    if (changed) {
        for (int32_t i = 0; i < 2; ++i) {
            popUpNodes[i]->local = NodePose::Blend(popUpPoses[i][0], popUpPoses[i][1], popUpOpening);
        }
    }
}

void CarDisplayModel::Update(float dt, float t) {
    if (visible && installed) {
        PoseWindows();
        AnimateNeedles();
        UpdatePopUpHeadlights(dt, owner && owner->motion.lights[kCarLightHeadlight] != 0);
        // Without a camera the level computed last stays in force, and ApplyLod still applies it.
        if (const qvRenderCamera* camera = GetWorldRenderCamera()) {
            ComputeLod(kCarLodTable, 5, camera->Position(), 1.0f);
        }
        ApplyLod();
    }
    DetailedDisplayModel::Update(dt, t);
}

void CarDisplayModel::PlaceInteriorHalf(int32_t half) {
    const int32_t slot = half == 0 ? kCarInteriorLeft : kCarInteriorRight;
    const ModelNodeSlot& dummy = nodes[half == 0 ? kCarInteriorDummyLeft : kCarInteriorDummyRight];
    // The dummy's instance matrix already includes the cockpit's placement, so the cockpit must be
    // placed before its halves.
    if (nodes[slot].node && dummy.instance) {
        PlaceSlot(slot, dummy.instance->matrix);
    }
}

void CarDisplayModel::UpdateNodes(const qvMathMatrix& matrix) {
    // Nothing is moved when there is no body or while a release is pending.
    if (!nodes[kNodeRoot].node || releasePending) {
        return;
    }
    PlaceSlot(kNodeRoot, matrix);
    if (interiorInstalled) {
        // The interior hierarchies do not hang under the body root, so each is placed separately.
        // The cockpit comes before the halves, whose dummies move with it.
        PlaceSlot(kCarCastHull, matrix);
        PlaceSlot(kCarCockpit, matrix);
        PlaceInteriorHalf(0);
        PlaceInteriorHalf(1);
    }
    PlaceSlot(kNodeShadow, matrix);
    FollowFarInstances(matrix);
    PlaceShadowPlane(matrix);
}

void CarDisplayModel::Draw() {
    // These three are hierarchies of their own, not reached from the body root, so they are handed
    // over as extras. They may be null when no interior is installed.
    qvRenderInstanceNode* const extras[3] = {cockpit, interiorHalves[0], interiorHalves[1]};
    DrawModel(extras, 3);
}

void CarDisplayModel::SetRightDoorAngle(float angle, bool apply) {
    // Index 0 is the right door. The angle is remembered even when `apply` is false or the node is
    // missing.
    doorAngles[0] = angle;
    ModelNodeSlot& door = nodes[kCarDoorRight];
    if (owner && kind == kVehicleModelCar && apply && door.node) {
        qvMathMatrix r;
        qvMathMatrixSetRotationY(r, angle);
        // The pose is computed from the base each time, not from the current one, so repeated
        // calls do not add up: setting the same angle twice gives the same pose.
        qvMathMatrixMultiply(door.node->local, r, door.base);
    }
}

void CarDisplayModel::SetLeftDoorAngle(float angle, bool apply) {
    // Index 1 is the left door, the reverse of the seat and interior arrays, where the left side
    // comes first. The angle is passed on with the same sign as for the right door, so callers
    // choose the direction.
    doorAngles[1] = angle;
    ModelNodeSlot& door = nodes[kCarDoorLeft];
    if (owner && kind == kVehicleModelCar && apply && door.node) {
        qvMathMatrix r;
        qvMathMatrixSetRotationY(r, angle);
        qvMathMatrixMultiply(door.node->local, r, door.base);
    }
}

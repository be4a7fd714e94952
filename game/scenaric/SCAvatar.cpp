/*
 * Seats a figure in a car and keeps it there. SetCar binds the car's seat node, IK points and
 * offsets; PlaceSeat turns them into a moved node and a seat position in the car's space, which
 * Update carries through the car's matrix. The seat mode decides whether the figure counts as
 * seated, and with it the belt, light set, drawing and layer. The car is reached through hooks
 * that may be unset, so each is tested before it is called. The car is only borrowed: it must stay
 * valid until SetCar is given another or null.
 */
#include "scenaric/SCAvatar.h"

#include <algorithm>
#include <cstring>

#include "data/GServiceDatabase.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderInstance.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/SCAvatarDriver.h"
#include "scenaric/SCBankReader.h"
#include "scenaric/SCHooks.h"

namespace {

const SCCarHooks& SeatCarHooks() { return SCGetHooks().cars; }

// Compares four characters only, so longer text with the same start matches as well; null text
// matches nothing.
bool IsCommand(const char* text, const char* command) { return text && std::strncmp(text, command, 4) == 0; }

qvRenderInstanceNode* FindSeatNode(const CarState* car) {
    const SCCarHooks& hooks = SeatCarHooks();
    if (!hooks.findDisplayNode || !hooks.hasDisplayTree) {
        return nullptr;
    }
    if (hooks.hasDisplayTree(car, kSCTreeHigh)) {
        if (qvRenderInstanceNode* node = hooks.findDisplayNode(car, kSCTreeHigh, qvRenderHashName("Seat_HR_R"))) {
            return node;
        }
    }
    // Reached when the high tree is absent and also when it is present without the seat node.
    return hooks.hasDisplayTree(car, kSCTreeLow) ? hooks.findDisplayNode(car, kSCTreeLow, qvRenderHashName("Seat_LR_R"))
                                                 : nullptr;
}

bool IsCarModel(const CarState* car) {
    return car && SeatCarHooks().displayModelKind && SeatCarHooks().displayModelKind(car) == kSCDisplayCar;
}

bool IsBike(const CarState* car) {
    GServiceDatabase& database = GetDatabaseService();
    // The database row decides when there is one; the displayed model's kind is asked only for a
    // car without a row.
    const uint8_t* row = database.FindVehicle(SeatCarHooks().databaseId ? SeatCarHooks().databaseId(car) : -1);
    return row ? database.IsVehicleOfClass(row, kDbMotorbikeClassTextId)
               : SeatCarHooks().displayModelKind && SeatCarHooks().displayModelKind(car) == kSCDisplayBike;
}

}  // namespace

SCAvatar::SCAvatar() { qvMathMat44Identity(seatSaved); }

// Unbinding puts the car's seat node back and shows its own passenger again, so the car must still
// exist here.
SCAvatar::~SCAvatar() { SetCar(nullptr); }

void SCAvatar::ShowCarPassenger(bool show) const {
    if (IsCarModel(car) && SeatCarHooks().showBuiltInPassenger) {
        SeatCarHooks().showBuiltInPassenger(car, show);
    }
}

bool SCAvatar::HandleCommand(const char* text, void* argument) {
    if (SCAvatarBase::HandleCommand(text, argument)) {
        return true;
    }
    GServiceScenaric& service = GetScenaricService();
    if (IsCommand(text, "avm1")) {
        commandMode = 1;
        SetSeatMode(kSCSeatFree);
        return true;
    }
    if (IsCommand(text, "avm2") || IsCommand(text, "avm3")) {
        commandMode = 3;
        if (service.playerCarState) {
            service.SeatPassengerInCar(service.playerCarState, this);
        }
        // Set after the service call, so the figure ends in the command mode whatever mode that
        // call left.
        SetSeatMode(kSCSeatCommand);
        SetSeatedLodDistances();
        poseRestart = 1;
        ShowCarPassenger(false);
        return true;
    }
    if (IsCommand(text, "avm4")) {
        commandMode = 4;
        if (service.playerCarState) {
            service.SeatPassengerInCar(service.playerCarState, this);
        }
        return true;
    }
    return false;
}

void SCAvatar::Start(void* state, void* player) {
    // A command may arrive before the start; its mode is then kept instead of being reset to free.
    if (commandMode == 0) {
        seatMode = kSCSeatFree;
        SetDefaultLodDistances();
        ShowCarPassenger(true);
    }
    SCAvatarBase::Start(state, player);
}

void SCAvatar::ReleasePhysics() {
    SetCar(nullptr);
    SCAvatarBase::ReleasePhysics();
}

bool SCAvatar::Load(SCBankReader& reader) {
    if (!SCAvatarBase::Load(reader) || !reader.ReadU32(poseReferenceCount)) {
        return false;
    }
    // Checked before the size is computed: at most 2 references of 16 bytes, so 32 bytes are
    // taken. A count of 0 is valid and takes nothing.
    if (poseReferenceCount > kSCPoseReferences) {
        return false;
    }
    if (poseReferenceCount != 0) {
        poseReferences = reader.Take(static_cast<size_t>(poseReferenceCount) * kSCPoseReferenceSize);
        return poseReferences != nullptr;
    }
    return true;
}

void SCAvatar::CopyTo(MngActor* manager, Entity* instance) {
    SCAvatarBase::CopyTo(manager, instance);
    if (auto* figure = dynamic_cast<SCAvatar*>(instance)) {
        figure->poseReferenceCount = poseReferenceCount;
        figure->poseReferences = poseReferences;
    }
}

// Keeps the mode, the LOD distances and the car's own passenger in step. A mode outside the four
// is still stored, but leaves the distances alone and shows the car's passenger.
int32_t SCAvatar::SetSeatMode(int32_t mode) {
    const int32_t previous = seatMode;
    seatMode = mode;
    switch (mode) {
        case kSCSeatFree:
        case kSCSeatIdle:
            SetDefaultLodDistances();
            break;
        case kSCSeatCommand:
        case kSCSeatPassenger:
            SetSeatedLodDistances();
            poseRestart = 1;
            break;
        default:
            break;
    }
    ShowCarPassenger(mode != kSCSeatCommand && mode != kSCSeatPassenger);
    return previous;
}

void SCAvatar::SetCar(CarState* next) {
    // Must run while car and seatNode still name the old binding. It also makes binding the same
    // car again repeatable: a seat at height 0.5 with an offset of 0.1 stands at 0.6, and without
    // this step 0.6 would be saved as the original and the next placing would give 0.7.
    if (car && seatNode) {
        seatNode->local = seatSaved;
        if (SeatCarHooks().placeDisplayNode) {
            SeatCarHooks().placeDisplayNode(car, seatNode);
        }
        ShowCarPassenger(true);
    }
    car = next;
    seatNode = nullptr;
    qvMathMat44Identity(seatSaved);
    seatHeight = nullptr;
    seatDepth = nullptr;
    for (SCIKBinding& point : seatPoints) {
        point = SCIKBinding{};
    }
    if (!car) {
        return;
    }
    // The service's database is only the default; one given through SetIKDatabase stays in use.
    if (!ik) {
        ik = &GetScenaricService().ikOffsets;
    }
    if (!IsBike(car)) {
        ik->BindCarPoints(seatPoints, car);
    }
    const int32_t id = SeatCarHooks().databaseId ? SeatCarHooks().databaseId(car) : -1;
    if (const IKCarRecord* record = ik->FindCarRecord(id, true)) {
        // These point into the record instead of copying it, so the record must live as long as
        // the binding, and PlaceSeat reads its values at the time of the call.
        seatHeight = &record->psgSeatHeight;
        seatDepth = &record->psgSeatFrontBack;
    }
    if (!IsCarModel(car)) {
        return;
    }
    // Remembers which detail level was bound, so that Update can tell when the car's level changes
    // and bind again.
    carDetail = SeatCarHooks().hasDisplayTree && SeatCarHooks().hasDisplayTree(car, kSCTreeHigh) ? 1 : 0;
    seatNode = FindSeatNode(car);
    ShowCarPassenger(seatMode != kSCSeatCommand && seatMode != kSCSeatPassenger);
    if (seatNode) {
        seatSaved = seatNode->local;
        PlaceSeat();
    }
}

void SCAvatar::PlaceSeat() {
    if (!seatNode) {
        return;
    }
    // Starts from the saved matrix, not the node's present one, so repeated calls don't add the
    // offsets up. A detached figure leaves the seat at its original place.
    qvMathMatrix m = seatSaved;
    if (!detached) {
        m[3].y += seatHeight ? *seatHeight : 0.0f;
        m[3].z += seatDepth ? *seatDepth : 0.0f;
    }
    seatNode->local = m;
    if (SeatCarHooks().placeDisplayNode) {
        SeatCarHooks().placeDisplayNode(car, seatNode);
    }
    const SCIKBinding& point = seatPoints[kIKPsgSeat];
    if (!point.node) {
        return;
    }
    seatPosition = SCIKPointInModel(point, !detached);
}

void SCAvatar::StepLean(float target, float dt) {
    const float step = kSCLeanRate * dt;
    // The inner clamp limits the change, the outer one the range. From lean 0 with target 1 and dt
    // 0.02 the step is 0.05, so lean becomes 0.05. dt must not be negative, since std::clamp needs
    // its lower bound not above its upper one.
    lean = std::clamp(std::clamp(target, lean - step, lean + step), -1.0f, 1.0f);
    leanWeight = 1.0f;
    // Maps [-1, 1] onto 0 to 0.999995, so the parameter stays just below 1 at full lean.
    leanParameter = (lean + 1.0f) * 0.4999975f;
}

void SCAvatar::ChooseLightSet() {
    if (!car || (seatMode != kSCSeatCommand && seatMode != kSCSeatPassenger)) {
        SetLightSetC();
        return;
    }
    ChooseLightSetInCar(car);
}

void SCAvatar::Update(void* context, float dt, float t) {
    SCAvatarBase::Update(context, dt, t);
    const bool seated = seatMode == kSCSeatCommand || seatMode == kSCSeatPassenger;
    qvMathMatrix world;
    // The figure takes the car's rotation, but its origin is the seat position carried through the
    // car's matrix. When the matrix can't be read, the figure's own matrix is left as it was.
    if (car && seated && !detached && SeatCarHooks().carMatrix && SeatCarHooks().carMatrix(car, world)) {
        const qvMathVec at = qvMathMat44TransformPoint(seatPosition, world);
        world[3] = {at.x, at.y, at.z, 1.0f};
        matrix = world;
        matrixIsLocal = 1;
    }
    if (model) {
        model->seatBelt.SetVisible(seated);
    }
    if (!seated || !car) {
        poseRestart = 0;
        ChooseLightSet();
        return;
    }
    SCCarDriving drive;
    if (SeatCarHooks().readDriving && SeatCarHooks().readDriving(car, drive)) {
        // The high and low trees have separate seat nodes, so a change of detail needs a new
        // binding, which also refreshes the offsets and the seat position.
        if ((drive.highDetail ? 1 : 0) != carDetail) {
            CarState* same = car;
            SetCar(same);
        }
        StepLean(drive.lean, dt);
    }
    seatedWeight = 1.0f;
    seatedSpeed = 2.0f;
    // Cleared after the base's update, which therefore still sees a restart asked for since the
    // last frame.
    poseRestart = 0;
    playerRebuilt = 0;
    ChooseLightSet();
}

bool SCAvatar::IsDisplayable() const {
    if (!SCAvatarBase::IsDisplayable()) {
        return false;
    }
    uint32_t camera = 0;
    const bool seated = seatMode == kSCSeatCommand || seatMode == kSCSeatPassenger;
    // An unreadable camera counts as displayable here, while Draw draws nothing without one. For a
    // seated figure, the inside flag hides it unless the seat flag is set too.
    return !seated || !ReadCameraFlags(camera) || (camera & kSCCameraInside) == 0 || (camera & kSCCameraSeat) != 0;
}

bool SCAvatar::Draw(qvRenderScene* scene) {
    uint32_t camera = 0;
    if (!ReadCameraFlags(camera)) {
        return true;
    }
    const bool seated = seatMode == kSCSeatCommand || seatMode == kSCSeatPassenger;
    if (seated && (camera & kSCCameraInside) != 0 && (camera & kSCCameraSeat) == 0) {
        return true;
    }
    return SCAvatarBase::Draw(scene);
}

int32_t SCAvatar::GetRenderLayer() {
    uint32_t camera = 0;
    const bool seated = seatMode == kSCSeatCommand || seatMode == kSCSeatPassenger;
    if (seated && ReadCameraFlags(camera) && (camera & kSCCameraSeat) != 0) {
        return kSCAvatarLayerCockpit;
    }
    return SCAvatarBase::GetRenderLayer();
}

bool SCAvatarPosed::Load(SCBankReader& reader) {
    if (!SCAvatar::Load(reader)) {
        return false;
    }
    // An older bank ends its record here, so both pointers stay null and the load succeeds. With
    // bank version 29, a convoy client reads the two references and a transport client stops.
    if (SCGetCurrentBankVersion() < poseVersion) {
        return true;
    }
    customPose = reader.Take(kSCPoseReferenceSize);
    secondAnimation = customPose ? reader.Take(kSCPoseReferenceSize) : nullptr;
    return secondAnimation != nullptr;
}

void SCAvatarPosed::CopyTo(MngActor* manager, Entity* instance) {
    SCAvatar::CopyTo(manager, instance);
    if (auto* figure = dynamic_cast<SCAvatarPosed*>(instance)) {
        figure->customPose = customPose;
        figure->secondAnimation = secondAnimation;
    }
}

void SCAvatarPosed::SetPose(int32_t index) {
    // The poses are played by the figure's animation player, which the sample figures lack: the index is
    // kept for when they have one.
    if (index != poseIndex) {
        poseIndex = index;
    }
}

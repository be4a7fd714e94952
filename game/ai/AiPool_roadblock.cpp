// The pool's police road blocks: a police car standing across the road, made from the police model,
// set down once its physics runs and started as a road block.

#include <cmath>

#include "ai/AiCopMng.h"
#include "ai/AiPool.h"
#include "ai/CAiVehicle.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "world/RoadNetwork.h"

qvMathMatrix AiRoadBlockMatrix(const qvMathVec& point, const qvMathVec& right, float turn) {
    // The heading that points the car's forward axis along the road's right vector, then the turn.
    const float angle = std::atan2(-right.x, right.z) + turn;
    const float c = std::cos(angle), s = std::sin(angle);
    qvMathMatrix m{};
    m.row[0] = {c, 0.0f, s, 0.0f};
    m.row[1] = {0.0f, 1.0f, 0.0f, 0.0f};
    m.row[2] = {-s, 0.0f, c, 0.0f};
    m.row[3] = {point.x, point.y, point.z, 1.0f};
    return m;
}

CAiVehicle* AiPool::CreateRoadBlock(const CRoadPos& position, float lateral) {
    if (!GetCarStateServicePtr() || request.Busy() || templates.loadedCount <= 0 || !position.road ||
        !position.GetProfile()) {
        return nullptr;
    }
    const int32_t index = TakeSlot();
    if (index < 0) {
        return nullptr;
    }
    slots[index].start = position;
    const qvMathVec point = position.GetLaneOffsetPoint(lateral);
    const bool heads = NextCoin();
    const float turn = NextRandom() * kAiRoadBlockMaxTurn;
    const qvMathMatrix m = AiRoadBlockMatrix(point, position.GetRightVector(), heads ? turn : -turn);
    request.pool = this;
    if (!request.StartRoadBlock(index, m)) {
        return nullptr;  // the slot was given back
    }
    return slots[index].used ? &SlotVehicle(index) : nullptr;
}

CarState* AiPool::MakeRoadBlockCar(int32_t index, const qvMathMatrix& m, bool* police) {
    const int32_t model = templates.FindLoaded(kAiPoliceModel);
    *police = model >= 0;
    if (model < 0) {
        GiveSlot(index);
        return nullptr;
    }
    return MakeCarFromTemplate(index, model, m);
}

void AiPool::FinishRoadBlockCar(int32_t index, const qvMathMatrix& ground) {
    AiPoolSlot& slot = slots[index];
    slot.loading = 0;
    if (!slot.car) {
        return;
    }
    SetDownOnGround(*slot.car, ground);
    CAiVehicle& vehicle = SlotVehicle(index);
    vehicle.seed = seed ^ static_cast<uint32_t>(kAiPoolFirstCarSlot + index);
    vehicle.Init(VEH_POLICE_DAM, slot.car, &slot.start, 0, 0, kAiPlanNone, kAiNaviNone, kAiLocoProximityValue, false);
    if (!vehicle.attached) {
        ReleaseSlot(slot, "road block without a driver");
        return;
    }
    ++GetAiCopMng().roadBlocksPlaced;
}

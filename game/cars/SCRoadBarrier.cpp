/*
 * Moves a barrier between its home and a place below it, as the lock of its road group and the
 * game mode ask. Load or SetRoadGroup gives the group; Update then asks the car hooks and moves
 * the actor only when the answer changes.
 */
#include "cars/SCRoadBarrier.h"

#include "cars/CarUpdateHooks.h"
#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/SCBankReader.h"

namespace {

bool RoadGroupUnlocked(int32_t group) {
    const CarUpdateHooks& hooks = GetCarUpdateHooks();
    return hooks.roadGroupUnlocked && hooks.roadGroupUnlocked(group);
}

int32_t GameModeKind() {
    const CarUpdateHooks& hooks = GetCarUpdateHooks();
    int32_t participants = 0;
    // Without the hook the kind is -1, which never equals 5, so the barrier then depends on the
    // lock alone.
    return hooks.gameModeKind ? hooks.gameModeKind(&participants) : -1;
}

}  // namespace

bool SCRoadBarrier::Load(SCBankReader& reader) {
    uint32_t group = 0;
    if (!Entity::Load(reader) || !reader.ReadU32(group)) {
        QV_LOG_ERR(g_gameLibrary, "SCRoadBarrier::Load: the barrier's element is truncated");
        return false;
    }
    roadGroup = static_cast<int32_t>(group);
    return true;
}

void SCRoadBarrier::Update(void* context, float dt, float t) {
    Actor::Update(context, dt, t);
    // Home is taken once, before the first drop. Taken again later it could be the lowered place,
    // and the next drop would go deeper still.
    if (firstUpdate) {
        home = GetPosition();
        firstUpdate = 0;
    }
    if (roadGroup != 1 && roadGroup != 2) {
        return;
    }
    const bool standing = !RoadGroupUnlocked(roadGroup) && GameModeKind() != kRoadBarrierAwayModeKind;
    if (standing && !shown) {
        SetPositionAndPhysics(home, true);
        shown = 1;
    } else if (!standing && shown) {
        // Counted from home, not from the current place: a home at y 12 always drops to y -88.
        qvMathVec low = home;
        low.y -= kRoadBarrierDrop;
        SetPositionAndPhysics(low, true);
        shown = 0;
    }
}

void SCRoadBarrier::CopyTo(MngActor* manager, Entity* instance) {
    Actor::CopyTo(manager, instance);
    if (SCRoadBarrier* barrier = dynamic_cast<SCRoadBarrier*>(instance)) {
        barrier->roadGroup = roadGroup;
    }
}

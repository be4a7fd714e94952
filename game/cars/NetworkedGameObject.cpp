/*
 * Tests an object's sphere against a camera's view and keeps its network ownership, stamping every
 * set or clear with the game timer's scaled time.
 */
#include "cars/NetworkedGameObject.h"

#include "frame/GSTimer.h"
#include "qvRender/qvRenderScene.h"

bool NetworkedGameObject::IsInView(const qvRenderCamera& camera, float radius, const qvMathVec* centre) const {
    qvMathVec c;
    float r = radius;
    if (radius < 0.0f || centre == nullptr) {
        GetBoundingSphere(c, r);
    } else {
        c = *centre;
    }
    return camera.TestSphere(c, r) != 0;
}

bool NetworkedGameObject::GetPlacementBox(qvMathMatrix& out) const {
    out = qvMathMatrix{};
    return false;
}

void NetworkedGameObject::SetNetOwner(void* player, uint32_t id) {
    // A null player forces the id to 0 and an id of 0 drops the player, so both are set or both
    // empty.
    netId = player != nullptr ? id : 0;
    owner = netId != 0 ? player : nullptr;
    ownerSince = GetTimer().scaledTotalTime;
}

void NetworkedGameObject::ClearNetOwner() {
    owner = nullptr;
    netId = 0;
    ownerSince = GetTimer().scaledTotalTime;
}

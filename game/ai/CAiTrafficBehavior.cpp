#include "ai/CAiTrafficBehavior.h"

#include "ai/CAiVehicle.h"
#include "ai/GS_AI.h"
#include "cars/CarState.h"

float CAiTrafficBehavior::GetBlockedTime(float now) const {
    // A car backing out of its queue is not blocked: the manoeuvre starts only after 5 s blocked and
    // the reversing alone would outlast the limit.
    if (!owner || owner->GetNavigator() != &owner->naviTraffic || owner->naviTraffic.blockedSince < 0.0f ||
        owner->naviTraffic.backOvertake.active) {
        return 0.0f;
    }
    const float blocked = now - owner->naviTraffic.blockedSince;
    return blocked > 0.0f ? blocked : 0.0f;
}

void CAiTrafficBehavior::Update(float dt, float t) {
    if (owner && dt > 0.0f && GetBlockedTime(CAiVehicle::Now()) > kAiTrafficBlockedLimit) {
        owner->Halt();
    }
}

void CAiTrafficBehavior::OnCollision(CarState*, CarState*, const CarContact* contact) {
    if (owner && contact && contact->impulse > GetAIService().config.trafficImpulseLimit) {
        owner->Halt();
    }
}

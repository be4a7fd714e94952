/*
 * Gives navigators a default altitude and runs the steps and state switches of CObjectRef.
 */
#include "ai/CAiComponent.h"

#include "ai/CAiVehicle.h"

void CAiNavigator::GetTargetAltitude(float& altitude, float& second) {
    altitude = owner ? owner->matrix.row[3].y : 0.0f;
    second = 0.0f;
}

void CObjectRef::Refresh(int32_t event) {
    if (handler) {
        handler(handlerContext, event, current);
    }
    // The handler may request another state during a switch, hence the loop; a request still open
    // after ten rounds waits for the next Refresh.
    for (int32_t i = 0; changed && i < kMaxHandOvers; ++i) {
        changed = 0;
        if (handler) {
            handler(handlerContext, 2, current);
        }
        current = pending;
        if (handler) {
            handler(handlerContext, 1, current);
        }
    }
}

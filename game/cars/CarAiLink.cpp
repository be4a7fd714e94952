#include "ai/CAiVehicle.h"

void CAiVehicle::NotifyContact(CAiVehicle* first, CAiVehicle* second, CarState* car, CarState* other,
                               const CarContact* contact) {
    if (first && first->driver) {
        first->driver->OnContact(car, other, contact);
    }
    if (second && second->driver) {
        second->driver->OnContact(car, other, contact);
    }
}

AiContactStats& GetAiContactStats() {
    static AiContactStats stats;
    return stats;
}

/*
 * Passes one collision on to the drivers of up to two AI vehicles, and holds the single contact
 * tally shared by callers.
 */
#include "cars/CarAiLink.h"

void CarAiLink::NotifyContact(CarAiLink* first, CarAiLink* second, CarState* car, CarState* other,
                              const CarContact* contact) {
    if (first) {
        first->OnDriverContact(car, other, contact);
    }
    if (second) {
        second->OnDriverContact(car, other, contact);
    }
}

AiContactStats& GetAiContactStats() {
    static AiContactStats stats;
    return stats;
}

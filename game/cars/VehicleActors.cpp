/*
 * Gives the scenaric factory a size and a placement-new constructor for each actor type, then
 * reads the size back to confirm the registration.
 */
#include "cars/VehicleActors.h"

#include <new>

#include "cars/SCCarPosition.h"
#include "cars/SCLitActor.h"
#include "cars/SCRoadBarrier.h"
#include "cars/SCTrafficLight.h"
#include "scenaric/SCObjectFactory.h"
#include "scenaric/SCTypeCode.h"

namespace {

template <typename T>
bool Register(uint32_t code) {
    SCRegisterObjectType(code, sizeof(T), [](void* memory) -> Entity* { return new (memory) T(); });
    return SCObjectSize(code) == sizeof(T);
}

}  // namespace

bool RegisterVehicleActors() {
    bool ok = Register<SCCarPosition>(kSCTypeCarPosition);
    // Register stands before `&&`, so an earlier failure does not keep the later types from
    // registering.
    ok = Register<SCRoadBarrier>(kSCTypeRoadBarrier) && ok;
    ok = Register<SCTrafficLight>(kSCTypeTrafficLight) && ok;
    ok = Register<SCLitActor>(kSCTypeLitActor) && ok;
    return ok;
}

/*
 * Turns type codes into objects through one lookup, FindType, which searches the built-in table
 * and then the types added by SCRegisterObjectType. SCObjectFactory acts on the entry found: it
 * builds an object in heap memory, destroys one or reports the size. The create, destroy and size
 * functions at the end wrap those requests. A type from outside must be registered before the
 * first object with its code is asked for.
 */
#include "scenaric/SCObjectFactory.h"

#include <new>

#include "frame/GGameLibrary.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/Actor.h"
#include "scenaric/AnmSet.h"
#include "scenaric/BOTO.h"
#include "scenaric/CheckPT.h"
#include "scenaric/Entity.h"
#include "scenaric/SCAircraftPath.h"
#include "scenaric/SCAmbianceList.h"
#include "scenaric/SCAvatar.h"
#include "scenaric/SCAvatarDriver.h"
#include "scenaric/SCBoat.h"
#include "scenaric/SCBoatPath.h"
#include "scenaric/SCCinematic.h"
#include "scenaric/SCDescriptions.h"
#include "scenaric/SC321GoData.h"
#include "scenaric/SCFlag.h"
#include "scenaric/SCListener.h"
#include "scenaric/SCPedestrian.h"
#include "scenaric/SCPedestrianSpawn.h"
#include "scenaric/SCPnj.h"
#include "scenaric/SCSoundEmitter.h"
#include "scenaric/SCSpotMesh.h"
#include "scenaric/SCTypeCode.h"
#include "scenaric/ExtraChallenge.h"
#include "scenaric/SCVolume.h"
#include "scenaric/SCZone.h"
#include "scenaric/ShopData.h"

namespace {

struct FactoryType {
    uint32_t code;
    size_t size;
    SCConstructor construct;
};

// Filled from the front and never shortened, so the pointers FindType returns into it stay good.
FactoryType g_registered[kSCRegisteredTypeCapacity];
int32_t g_registeredCount = 0;

// Pairs a code with the size and in-place constructor of T. The lambda captures nothing, which
// lets it convert to the plain function pointer in FactoryType.
template <typename T>
FactoryType Type(uint32_t code) {
    return {code, sizeof(T), [](void* memory) -> Entity* { return new (memory) T(); }};
}

const FactoryType* FindType(uint32_t code) {
    // Built on the first call and kept. One class may stand under several codes, as ExtraChallenge
    // does under four, so the code and not the class identifies an entry.
    static const FactoryType kTypes[] = {
        Type<Entity>(kSCTypeEntity),
        Type<Actor>(kSCTypeActor),
        Type<Actor>(kSCTypeActorStatic),
        Type<SCBoat>(kSCTypeBoat),
        Type<SCAircraft>(kSCTypeAircraft),
        Type<SCFlag>(kSCTypeFlag),
        Type<SCBoatPath>(kSCTypeBoatPath),
        Type<SCAircraftPath>(kSCTypeAircraftPath),
        Type<SCAmbianceList>(kSCTypeAmbianceList),
        Type<SCSpotMesh>(kSCTypeSpotMesh),
        Type<SCZone>(kSCTypeZone),
        Type<SCVolume>(kSCTypeVolume),
        Type<SCListener>(kSCTypeListener),
        Type<SCSoundEmitter>(kSCTypeSoundEmitter),
        Type<SCStreamedSoundEmitter>(kSCTypeStreamedSoundEmitter),
        Type<SCPedestrian>(kSCTypePedestrian),
        Type<SCPedestrianSpawn>(kSCTypePedestrianSpawn),
        Type<SCPnj>(kSCTypePnj),
        Type<SC321GoData>(kSCTypeCountdown),
        Type<CheckPT>(kSCTypeCheckpoint),
        Type<AnmSet>(kSCTypeAnimationSet),
        Type<ShopData>(kSCTypeShopData),
        Type<HouseData>(kSCTypeHouseData),
        Type<SCMusicDesc>(kSCTypeMusicDesc),
        Type<SCWeatherDesc>(kSCTypeWeatherDesc),
        Type<SCCamera>(kSCTypeCamera),
        Type<SCCamera>(kSCTypeCameraAlt),
        Type<ExtraChallenge>(kSCTypeShopGirl),
        Type<ExtraChallenge>(kSCTypeHitchHiker),
        Type<ExtraChallenge>(kSCTypeTransporter),
        Type<ExtraChallenge>(kSCTypeConvoy),
        Type<SCMissionMarker>(kSCTypeMissionMarker),
        Type<BOTO>(kSCTypeBoatTour),
        Type<SCAvatarBase>(kSCTypeAvatar),
        Type<SCAvatarDriver>(kSCTypeAvatarDriver),
        Type<SCAvatarConvoy>(kSCTypeAvatarConvoy),
        Type<SCAvatarTransport>(kSCTypeAvatarTransport),
        Type<SCCinematic>(kSCTypeCinematic),
    };
    for (const FactoryType& type : kTypes) {
        if (type.code == code) {
            return &type;
        }
    }
    // No built-in type can hide one of these, because registration refuses a code that this search
    // already finds.
    for (int32_t i = 0; i < g_registeredCount; ++i) {
        if (g_registered[i].code == code) {
            return &g_registered[i];
        }
    }
    return nullptr;
}

Entity* Create(const FactoryType& type, qvMemHeap* allocator) {
    qvMemHeap& heap = allocator ? *allocator : qvMemGetGlobalHeap();
    void* memory = heap.Alloc(type.size, 0);
    if (!memory) {
        return nullptr;
    }
    Entity* object = type.construct(memory);
    // Recorded after the constructor has run, so a constructor cannot rely on it.
    object->allocator = &heap;
    return object;
}

// Every heap's blocks come from the system's aligned allocation.
void Destroy(Entity* object) {
    // Placement new made the object, so its destructor is run by hand before the block is given
    // back. The Entity pointer itself is freed, so Entity must lie at the start of each type's
    // memory.
    object->~Entity();
    qvMemFree(object);
}

}  // namespace

uintptr_t SCObjectFactory(uint32_t code, int32_t request, qvMemHeap* allocator, Entity* object) {
    // The lookup comes before the request is examined, so even a destroy does nothing for an
    // unknown code.
    const FactoryType* type = FindType(code);
    if (!type) {
        return 0;
    }
    switch (request) {
        case kSCFactoryCreate:
            return reinterpret_cast<uintptr_t>(Create(*type, allocator));
        case kSCFactoryDestroy:
            if (object) {
                Destroy(object);
            }
            return 0;
        case kSCFactorySize:
            return type->size;
        default:
            return 0;
    }
}

bool SCRegisterObjectType(uint32_t code, size_t size, SCConstructor construct) {
    // A null constructor is refused here because Create calls the pointer without testing it.
    if (FindType(code) || !construct) {
        return false;
    }
    QV_GUARD_RET(g_gameLibrary, g_registeredCount < kSCRegisteredTypeCapacity, false,
                 "SCRegisterObjectType: kSCRegisteredTypeCapacity=%d reached", kSCRegisteredTypeCapacity);
    g_registered[g_registeredCount++] = FactoryType{code, size, construct};
    return true;
}

Entity* SCObjectCreate(uint32_t code, qvMemHeap* allocator) {
    return reinterpret_cast<Entity*>(SCObjectFactory(code, kSCFactoryCreate, allocator, nullptr));
}

void SCObjectDestroy(Entity* object) {
    if (object) {
        SCObjectFactory(object->GetTypeCode(), kSCFactoryDestroy, nullptr, object);
    }
}

size_t SCObjectSize(uint32_t code) { return SCObjectFactory(code, kSCFactorySize, nullptr, nullptr); }

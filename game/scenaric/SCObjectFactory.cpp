#include "scenaric/SCObjectFactory.h"

#include <new>

#include "qvMemMaster/qvMemHeap.h"
#include "scenaric/Actor.h"
#include "scenaric/Entity.h"
#include "scenaric/SCAircraftPath.h"
#include "scenaric/SCAmbianceList.h"
#include "scenaric/SCBoat.h"
#include "scenaric/SCBoatPath.h"
#include "scenaric/SCFlag.h"
#include "scenaric/SCTypeCode.h"

namespace {

using Constructor = Entity* (*)(void* memory);

struct FactoryType {
    uint32_t code;
    size_t size;
    Constructor construct;
};

template <typename T>
FactoryType Type(uint32_t code) {
    return {code, sizeof(T), [](void* memory) -> Entity* { return new (memory) T(); }};
}

const FactoryType* FindType(uint32_t code) {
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
    };
    for (const FactoryType& type : kTypes) {
        if (type.code == code) {
            return &type;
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
    object->allocator = &heap;
    return object;
}

// Every heap's blocks come from the system's aligned allocation.
void Destroy(Entity* object) {
    object->~Entity();
    qvMemFree(object);
}

}  // namespace

uintptr_t SCObjectFactory(uint32_t code, int32_t request, qvMemHeap* allocator, Entity* object) {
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

Entity* SCObjectCreate(uint32_t code, qvMemHeap* allocator) {
    return reinterpret_cast<Entity*>(SCObjectFactory(code, kSCFactoryCreate, allocator, nullptr));
}

void SCObjectDestroy(Entity* object) {
    if (object) {
        SCObjectFactory(object->GetTypeCode(), kSCFactoryDestroy, nullptr, object);
    }
}

size_t SCObjectSize(uint32_t code) { return SCObjectFactory(code, kSCFactorySize, nullptr, nullptr); }

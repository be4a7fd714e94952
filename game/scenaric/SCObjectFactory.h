#pragma once
// The one place that knows the scenaric types by their type codes: creates an object of a type in a
// heap, destroys it, and tells the size an object of a type needs. An unknown code yields nothing, so
// unknown objects of a bank are skipped rather than fatal; a code whose class is not built yet answers
// the same way. `ACTS` shares `_ACT`'s class.

#include <cstddef>
#include <cstdint>

class Entity;
class qvMemHeap;

using SCConstructor = Entity* (*)(void* memory);  // builds an object in place

// Room for the types that areas above the scenaric objects add (the vehicle resources' actors).
constexpr int32_t kSCRegisteredTypeCapacity = 16;

enum SCFactoryRequest : int32_t { kSCFactoryCreate = 0, kSCFactoryDestroy = 1, kSCFactorySize = 2 };

// create: the new object (its `allocator` recorded) or null; destroy: null; size: the size in bytes as
// an address-sized value (0 for an unknown code); any other request: 0.
uintptr_t SCObjectFactory(uint32_t code, int32_t request, qvMemHeap* allocator, Entity* object);

// Adds a type made by an area above this one; false for a code the factory has already or a full table.
bool SCRegisterObjectType(uint32_t code, size_t size, SCConstructor construct);

Entity* SCObjectCreate(uint32_t code, qvMemHeap* allocator);  // null heap: the global heap
void SCObjectDestroy(Entity* object);                         // through its own type code
size_t SCObjectSize(uint32_t code);

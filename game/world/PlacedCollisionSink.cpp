/*
 * Passes placed render entries to the physics service when their object's key names a library
 * mechanism. Additions go through a stack batch of 16, removals one at a time. The entry's address
 * is the owner id that ties both together, so an entry must not move between AddCollisions and
 * RemoveCollision.
 */
#include "world/PlacedCollisionSink.h"

#include "physics/GServicePhysics.h"
#include "world/RenderList.h"

namespace {

constexpr int32_t kPlacedBatch = 16;  // entries handed to the physics service at a time

}  // namespace

void PlacedCollisionSink::AddCollisions(RenderEntry* const* entries, int32_t count) {
    GServicePhysics& physics = GetPhysicsService();
    GServicePhysics::PlacedCollision batch[kPlacedBatch];
    int32_t n = 0;
    for (int32_t i = 0; entries && i < count; ++i) {
        const RenderEntry* e = entries[i];
        if (!e || !e->object || !physics.IsLibraryMechanism(e->object->key)) {
            continue;
        }
        batch[n].key = e->object->key;
        batch[n].owner = reinterpret_cast<uintptr_t>(e);
        batch[n].matrix = e->matrix;
        if (++n == kPlacedBatch) {
            physics.AddPlacedCollisions(batch, n);
            n = 0;
        }
    }
    // Sends the remainder: 35 matching entries go as 16, 16 and 3. The count is 0 when nothing is
    // left over.
    physics.AddPlacedCollisions(batch, n);
}

void PlacedCollisionSink::RemoveCollision(uint64_t key, RenderEntry* entry) {
    GServicePhysics& physics = GetPhysicsService();
    if (entry && physics.IsLibraryMechanism(key)) {
        physics.RemovePlacedCollision(key, reinterpret_cast<uintptr_t>(entry));
    }
}

PlacedCollisionSink& GetPlacedCollisionSink() {
    static PlacedCollisionSink sink;
    return sink;
}

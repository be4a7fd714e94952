// The request queues: what the step works off at its start, and the withdrawals that take the lock.

#include "physics/GServicePhysics.h"
#include "qvPhys/qvPhysLibrary.h"

namespace {

// A withdrawn request stays in its buffer with active and key at 0, so the handlers must test both
// before they load anything.
bool IsLive(const PhysicsRequest& entry) { return entry.active && entry.key != 0; }

}  // namespace

// Handles one buffer in the order of its entries and then empties it. Withdrawn and refused
// entries go with the rest, since nothing here puts an entry back for another try.
template <typename Entry, typename Handler>
void GServicePhysics::WorkOff(PhysicsRequestQueue<Entry>& queue, Handler handler) {
    const int32_t buffer = requestIndex;
    for (int32_t i = 0; i < queue.counts[buffer]; ++i) {
        handler(queue.buffers[buffer][i]);
    }
    queue.counts[buffer] = 0;
}

// One hold of the lock spans all seven queues, so a withdrawal that takes it falls before or after
// the whole pass. BuildRoadSector takes the same lock again inside, which needs a lock its owner
// can take twice.
void GServicePhysics::ProcessRequests() {
    qvSysMutexLock hold(lock);
    WorkOff(staticObjectQueue, [this](PhysicsRequest& e) {
        if (IsLive(e)) {
            LoadWorldObjects(e.key, e.size, e.x, e.z);
        }
    });
    WorkOff(roadMeshQueue, [this](PhysicsRequest& e) {
        if (IsLive(e)) {
            LoadRoadMeshes(e.key, e.size, e.x, e.z);
        }
    });
    WorkOff(roadSectorQueue, [this](PhysicsRequest& e) {
        if (IsLive(e)) {
            BuildRoadSector(e.key, e.size);
        }
    });
    WorkOff(mechanismLibraryQueue, [this](PhysicsRequest& e) {
        if (IsLive(e)) {
            LoadMechanismLibrary(e.key, e.size);
        }
    });
    WorkOff(heightfieldQueue, [this](PhysicsRequest& e) {
        if (IsLive(e)) {
            AddHeightfield(e.key);
        }
    });
    // The slot was chosen when the request was posted and already holds the data address, so it is
    // passed on in place of the key.
    WorkOff(taggedObjectQueue, [this](PhysicsRequest& e) {
        if (IsLive(e) && e.slot) {
            LoadTaggedObjects(e.slot, e.size, e.hasMatrix ? &e.matrix : nullptr, e.addToWorld != 0);
        }
    });
    WorkOff(carInstallQueue, [this](CarInstallDesc& e) {
        if (e.carState) {
            CompleteInstall(e);
        }
    });
}

void GServicePhysics::FlipRequestBuffers() {
    qvSysMutexLock hold(lock);
    // Swaps 0 and 1, and with them the buffer that WorkOff empties.
    requestIndex = 1 - requestIndex;
}

void GServicePhysics::CancelMechanismLibraryLoad(uintptr_t key) {
    qvSysMutexLock hold(lock);
    if (PhysicsRequest* entry = mechanismLibraryQueue.Find(requestIndex, key)) {
        entry->active = 0;
        entry->key = 0;
        return;
    }
    if (mechanismLibraryKey != 0 && mechanismLibrary.loaded) {
        qvPhysPackageUnload(mechanismLibrary);
        mechanismLibraryKey = 0;
    }
}

// The request can wait in either buffer. Found in neither, it is treated as already worked off,
// and the heightfield itself is removed.
void GServicePhysics::CancelHeightfield(uintptr_t key) {
    qvSysMutexLock hold(lock);
    PhysicsRequest* entry = heightfieldQueue.Find(requestIndex, key);
    if (!entry) {
        entry = heightfieldQueue.Find(1 - requestIndex, key);
    }
    if (entry) {
        entry->active = 0;
        entry->key = 0;
        return;
    }
    RemoveHeightfield(key);
}

// Every object gets a reference first, so that removing one cannot destroy another still listed.
void GServicePhysics::RemoveListedObjects(RbWorld* fromWorld, RbWorldObject* const* list, int32_t count) {
    if (!list || count <= 0) {
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (list[i]) {
            list[i]->AddReference();
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        RbWorldObject* object = list[i];
        if (!object) {
            continue;
        }
        {
            // Taken for each object in turn, so other threads can get the lock between two
            // removals.
            qvSysMutexLock hold(lock);
            RbWorld* in = object->GetWorld();
            // A null fromWorld stands for whichever world the object is in.
            if (in && (!fromWorld || in == fromWorld)) {
                if (object->IsBody()) {
                    in->RemoveBody(static_cast<RbBody*>(object));
                } else {
                    in->RemovePhantom(static_cast<RbPhantom*>(object));
                }
            }
        }
        // Gives back the reference from the first loop; an object listed twice took two and gives
        // back both.
        object->RemoveReference();
    }
}

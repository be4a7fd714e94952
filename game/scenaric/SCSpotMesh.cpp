/*
 * Tells the game through hooks when the player's car is inside one of a spot's two volumes. Update
 * asks the hooks for the car and for whether the spot is open, shows or hides the mesh, then sends
 * notices. `playerInside` remembers that an inside notice went out, so that a leave or release
 * notice can follow it. The hooks are shared by all spot meshes.
 */
#include "scenaric/SCSpotMesh.h"

#include "qvMath/qvMathMatrix.h"
#include "frame/GApplication.h"
#include "frame/GameModeNames.h"
#include "scenaric/SCBankReader.h"
#include "scenaric/SCVolume.h"

namespace {
SCSpotMeshHooks g_hooks;

bool InFreeRide() {
    const GApplication* app = GetApplication();
    return app != nullptr && app->currentModeId == GAME_MODE_FREERIDE;
}

bool VolumeHolds(const SCSpotMeshVolume& volume, const qvMathVec& current, const qvMathVec& previous) {
    qvMathMatrix inverse;
    return SCVolumeInverse(volume.local, inverse) && SCVolumeContains(inverse, volume.shape, current, &previous);
}
}  // namespace

void SCSetSpotMeshHooks(const SCSpotMeshHooks& hooks) { g_hooks = hooks; }

SCSpotMesh::SCSpotMesh() {
    qvMathMat44Identity(volumeA.local);
    qvMathMat44Identity(volumeB.local);
}

// The key stays a pointer into the bank image, and CopyTo hands the same pointer to instances.
bool SCSpotMesh::Load(SCBankReader& reader) {
    if (!Actor::Load(reader)) {
        return false;
    }
    spotRef = reader.Take(kSCSpotKeySize);
    return spotRef != nullptr;
}

// The cast is unchecked: the instance must be a spot mesh.
void SCSpotMesh::CopyTo(MngActor* manager, Entity* instance) {
    Actor::CopyTo(manager, instance);
    static_cast<SCSpotMesh*>(instance)->spotRef = spotRef;
}

bool SCSpotMesh::Holds(const qvMathVec& current, const qvMathVec& previous) const {
    return VolumeHolds(volumeA, current, previous) || VolumeHolds(volumeB, current, previous);
}

void SCSpotMesh::Notify(int32_t notice) {
    if (g_hooks.notify != nullptr) {
        g_hooks.notify(this, notice);
    }
}

void SCSpotMesh::Update(void* context, float dt, float t) {
    Actor::Update(context, dt, t);
    qvMathVec current{};
    qvMathVec previous{};
    bool special = false;
    if ((flags & kSCEntityEnabled) == 0 || g_hooks.playerCar == nullptr ||
        !g_hooks.playerCar(t, current, previous, special)) {
        return;
    }
    const bool freeRide = InFreeRide();
    if (spotRecord != nullptr) {
        // Without an isSpotOpen hook the spot counts as open.
        const bool open = g_hooks.isSpotOpen == nullptr || g_hooks.isSpotOpen(spotRecord);
        if (open && (flags & kSCEntityVisible) == 0) {
            flags |= kSCEntityVisible;
        } else if (!open && (flags & kSCEntityVisible) != 0) {
            flags &= ~kSCEntityVisible;
            // Hiding the mesh returns below before the volume test, so the leave notice has to be
            // sent here.
            if (playerInside != 0 && freeRide) {
                Notify(kSCSpotNoticeLeft);
                playerInside = 0;
            }
        }
    }
    if ((flags & kSCEntityVisible) == 0) {
        return;
    }
    // The inside notice repeats on each update while the car is held, not just on entry. A special
    // car counts as outside and triggers the leave notice. Outside free ride nothing is sent and
    // `playerInside` keeps its value.
    if (Holds(current, previous) && freeRide && !special) {
        Notify(kSCSpotNoticeInside);
        playerInside = 1;
    } else if (playerInside != 0 && freeRide) {
        Notify(kSCSpotNoticeLeft);
        playerInside = 0;
    }
}

void SCSpotMesh::ReleasePhysics() {
    Actor::ReleasePhysics();
    if (playerInside != 0 && InFreeRide() && g_hooks.notify != nullptr) {
        Notify(kSCSpotNoticeReleased);
        playerInside = 0;
    }
}

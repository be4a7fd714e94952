// The vehicle bank handle: name resolution, the load into the owner's buffer, the mirror copy, the
// install of the bank's entries (on the worker when asynchronous) and the release.

#include "cars/DisplayVehicleResource.h"

#include <cstdio>
#include <cstring>

#include "cars/GServiceCarState.h"
#include "data/GSFile.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "physics/GServicePhysics.h"
#include "qvFile/qvXtea.h"
#include "qvSys/qvSysLog.h"

namespace {

class PhysicsCollisionRegistry : public VehicleCollisionRegistry {
public:
    qvPhysPackage* Add(const uint8_t* data, uint32_t size) override { return Physics().AddCarCollision(data, size); }
    void Remove(qvPhysPackage* registration) override { Physics().RemoveCarCollision(registration); }

private:
    // Looked up at each call: the car state service's physics has priority, and the global service
    // stands in when there is none.
    static GServicePhysics& Physics() {
        GServiceCarState* service = GetCarStateServicePtr();
        return service ? *service->GetPhysics() : GetPhysicsService();
    }
};

VehicleCollisionRegistry* g_collisionRegistry = nullptr;

// Add and Remove each ask again, so the registry should change only while no handle holds a
// collision; otherwise a registration would be removed from a registry that never gave it.
VehicleCollisionRegistry& CollisionRegistry() {
    static PhysicsCollisionRegistry physics;
    return g_collisionRegistry ? *g_collisionRegistry : physics;
}

// Longer text is cut to 31 characters and always terminated.
void SetName(char (&out)[kVehicleBankNameSize], const char* text) { std::snprintf(out, sizeof out, "%s", text); }

}  // namespace

void SetVehicleCollisionRegistry(VehicleCollisionRegistry* registry) { g_collisionRegistry = registry; }

// The data root is joined without a separator, so it must bring its own. The name may include a
// subfolder, as in "Traffic\SUV1".
void VehicleBankPath(const char* name, char* out, uint32_t capacity) {
    std::snprintf(out, capacity, "%sVehicules\\%s.bnk", GetFileService().GetDataRoot(), name);
}

// The job keeps a raw pointer to this handle, so the handle must stay at its address while a job
// is queued.
DisplayVehicleResource::DisplayVehicleResource() { job.owner = this; }

DisplayVehicleResource::~DisplayVehicleResource() {
    // A queued job would call Run on a destroyed handle, so it is waited for before anything is
    // taken down.
    if (job.queued) {
        if (GApplication* app = GetApplication()) {
            app->WaitJobs(false);
        }
    }
    Uninstall();
}

void DisplayVehicleResource::ResetToTemplate() {
    Release();  // a load or an install still under way is waited for first
    state = kVehicleBankIdle;
    SetName(name, "NoCar");
    async = 1;
    defaulted = 0;
    mirrorTarget = nullptr;
    mirrorBuffer = nullptr;
    mirrorCapacity = 0;
    openFailed = 0;
}

// Here capacity only selects the kind of bank; it is not the size of the wanted buffer. An unknown
// capacity leaves the name as it was, but still sets the flag and answers false. A later success
// does not clear the flag; ResetToTemplate does.
bool DisplayVehicleResource::ResolveName(char* wanted, uint32_t capacity, bool isBike, bool isFront) {
    char path[kVehicleBankPathSize];
    VehicleBankPath(wanted, path, sizeof path);
    if (GetFileService().FileExists(path)) {
        return true;
    }
    defaulted = 1;
    const char* fallback = nullptr;
    switch (capacity) {
        case kVehicleBankTrafficCapacity: fallback = "Traffic\\SUV1"; break;
        case kVehicleBankBodyCapacity: fallback = isBike ? "Default_Bike" : "Default"; break;
        case kVehicleBankInteriorCapacity: fallback = isBike ? "Default_Bike_I" : "Default_I"; break;
        case kVehicleBankRimCapacity:
            fallback = !isBike ? "rim\\Default\\Default_F_01" : isFront ? "rim\\Vantor\\Strale_F_01" : "rim\\Vantor\\Strale_R_01";
            break;
        default: break;
    }
    if (fallback) {
        std::snprintf(wanted, kVehicleBankPathSize, "%s", fallback);
    }
    return false;
}

// With async at 0, an OnOpen that arrives during the wait runs its install on the spot instead of
// posting a job, so the bank is installed when the wait ends.
void DisplayVehicleResource::WaitFiles() {
    const uint8_t wasAsync = async;
    async = 0;
    GetFileService().WaitPendingLoads();
    async = wasAsync;
}

bool DisplayVehicleResource::Wait() {
    if (state == kVehicleBankIdle) {
        return false;
    }
    WaitFiles();
    return true;
}

bool DisplayVehicleResource::Load(const char* wanted, bool asyncLoad, uint8_t* buffer, uint32_t capacity) {
    if (state != kVehicleBankIdle) {
        WaitFiles();
        Release();
    }
    state = kVehicleBankIdle;
    // 31 characters is the longest name that leaves room for the terminator. A longer one is
    // recorded as "NoName", while the path below still uses the full text.
    if (std::strlen(wanted) < kVehicleBankNameSize) {
        SetName(name, wanted);
    } else {
        SetName(name, "NoName");
    }
    char path[kVehicleBankPathSize];
    VehicleBankPath(wanted, path, sizeof path);
    const bool exists = GetFileService().FileExists(path);
    // The request goes out even for a missing file; the return value at the end reports the
    // absence.
    if (!exists) {
        SetName(name, "NoCar");
    }
    // Both are set before the request because OnOpen reads async and Run ends by setting the
    // loaded state; setting them afterwards could overwrite a finished load.
    async = asyncLoad ? 1 : 0;
    state = kVehicleBankLoading;
    if (!LoadAsyncInto(path, asyncLoad, buffer, capacity)) {
        state = kVehicleBankIdle;
        SetName(name, "NoCar");
        QV_LOG_ERR(g_gameLibrary, "DisplayVehicleResource::Load: the bank \"%s\" is refused", path);
        return false;
    }
    // Only a synchronous load can be judged here, since an asynchronous one may not have opened
    // yet.
    if (!asyncLoad && !opened) {
        // Loaded but not a bank: nothing was installed and nothing will be.
        Unload();
        state = kVehicleBankIdle;
        SetName(name, "NoCar");
        QV_LOG_ERR(g_gameLibrary, "DisplayVehicleResource::Load: \"%s\" is not a sound bank", path);
        return false;
    }
    return exists;
}

// Serves one load: Run clears the mirror when it finishes, so it has to be set again for the next
// bank.
void DisplayVehicleResource::SetMirror(DisplayVehicleResource* target, uint8_t* buffer, uint32_t capacity) {
    mirrorTarget = target;
    mirrorBuffer = buffer;
    mirrorCapacity = capacity;
}

// The mirror's copy is taken before this handle installs, because Run deciphers the physics data
// inside the image. A copy taken later would hold plain data, which the target's own Run would
// decipher a second time.
void DisplayVehicleResource::OnOpen() {
    if (DisplayVehicleResource* target = mirrorTarget) {
        SetName(target->name, name);
        target->async = async;
        // A target that already has an open bank keeps it and takes only the name and the async
        // flag.
        if (!target->opened) {
            if (!mirrorBuffer || size > mirrorCapacity) {
                // Copying would write past the target's buffer: the target stays without a bank.
                QV_LOG_ERR(g_gameLibrary, "DisplayVehicleResource::OnOpen: a %u-byte image does not fit the mirror's %u",
                           size, mirrorCapacity);
                target->state = kVehicleBankIdle;
                SetName(target->name, "NoCar");
            } else {
                target->Unload();
                std::memcpy(mirrorBuffer, data, size);
                target->data = mirrorBuffer;
                target->size = size;
                // The buffer belongs to whoever called SetMirror, so the target must not free it.
                target->notOwned = 1;
                target->state = kVehicleBankLoaded;
                target->Open();
            }
        }
    }
    GApplication* app = GetApplication();
    // Without an application, or when the job is not accepted, the install runs on the calling
    // thread.
    if (async && app && app->PostJob(&job)) {
        return;
    }
    Run();
}

// The installed objects keep pointers into the bank's image, which must therefore outlive them.
// Run once per loaded image, as the deciphering changes it in place.
void DisplayVehicleResource::Run() {
    if (opened) {
        uint32_t entrySize = 0;
        for (const uint8_t* e = FindFirst(kVehicleEntryKind, kVehicleEntryTexture, &entrySize);
             e && textureCount < kVehicleBankTextureMax; e = FindNext(kVehicleEntryKind, kVehicleEntryTexture, &entrySize)) {
            uint8_t* entry = const_cast<uint8_t*>(e);
            // The count moves on only after a success, so a refused texture's slot is offered to
            // the next entry.
            if (qvRenderResource::Load2DB(textures[textureCount], entry, entrySize)) {
                textureEntries[textureCount++] = entry;
            }
        }
        for (const uint8_t* e = FindFirst(kVehicleEntryKind, kVehicleEntryTexAnim, &entrySize);
             e && texAnimCount < kVehicleBankTexAnimMax; e = FindNext(kVehicleEntryKind, kVehicleEntryTexAnim, &entrySize)) {
            uint8_t* entry = const_cast<uint8_t*>(e);
            if (texAnims[texAnimCount].Load(entry, entrySize)) {
                texAnimEntries[texAnimCount++] = entry;
            }
        }
        if (const uint8_t* e = FindFirst(kVehicleEntryKind, kVehicleEntryGeometry, &entrySize)) {
            geometryEntry = const_cast<uint8_t*>(e);
            if (!qvRenderResource::LoadGeometry(geometry, geometryEntry, entrySize)) {
                QV_LOG_ERR(g_gameLibrary, "DisplayVehicleResource::Run: the geometry of \"%s\" is refused", name);
                // Uninstall takes a null entry to mean that there is no geometry to unload.
                geometryEntry = nullptr;
            }
        }
        if (const uint8_t* e = FindFirst(kVehicleEntryKind, kVehicleEntryCollision, &entrySize)) {
            collisionData = e;
            collision = CollisionRegistry().Add(e, entrySize);
            if (!collision) {
                collisionData = nullptr;
            }
        }
        if (const uint8_t* e = FindFirst(kVehiclePhysicsKind, kVehiclePhysicsType, &entrySize)) {
            uint8_t* entry = const_cast<uint8_t*>(e);
            uint32_t plain = 0;
            // The data must be at least two whole blocks: with XTEA's 8-byte blocks, 16 and 24
            // bytes pass, while 8 and 20 are refused and leave physicsData null.
            if (entrySize >= 2 * kXteaBlockSize && entrySize % kXteaBlockSize == 0 &&
                qvXteaDecipherChainedInPlace(kXteaTableKey, entry, entrySize, &plain)) {
                physicsData = entry;
                physicsSize = plain;
            } else {
                QV_LOG_ERR(g_gameLibrary, "DisplayVehicleResource::Run: the physics data of \"%s\" (%u bytes) is not whole blocks",
                           name, entrySize);
            }
        }
    }
    mirrorTarget = nullptr;
    mirrorBuffer = nullptr;
    mirrorCapacity = 0;
    // Stored last, so a thread that sees this handle go from loading to loaded finds the installed
    // fields already written.
    state = kVehicleBankLoaded;
}

// Must come before Unload, while the image is still there. Clearing the counts and pointers makes
// a second call harmless, which the destructor relies on after a Release.
void DisplayVehicleResource::Uninstall() {
    if (geometryEntry) {
        geometry.Unload();
        geometryEntry = nullptr;
    }
    for (int32_t i = 0; i < texAnimCount; ++i) {
        texAnims[i] = qvRenderTexAnim{};
        texAnimEntries[i] = nullptr;
    }
    texAnimCount = 0;
    for (int32_t i = 0; i < textureCount; ++i) {
        textures[i].Unload();
        textureEntries[i] = nullptr;
    }
    textureCount = 0;
    if (collision) {
        CollisionRegistry().Remove(collision);
        collision = nullptr;
    }
    collisionData = nullptr;
    physicsData = nullptr;
    physicsSize = 0;
}

// Waits in two steps: first for the file, then for an install job already posted, since freeing
// the image under a running install would leave it reading released memory.
void DisplayVehicleResource::Release() {
    if (state == kVehicleBankLoading) {
        WaitFiles();
    }
    if (job.queued) {
        if (GApplication* app = GetApplication()) {
            app->WaitJobs(false);
        }
    }
    if (state != kVehicleBankLoaded) {
        Unload();  // an image that never opened; a caller buffer is not freed
        state = kVehicleBankIdle;
        SetName(name, "NoCar");
        return;
    }
    if (opened) {
        Uninstall();
        Unload();
    }
    SetName(name, "NoCar");
    state = kVehicleBankIdle;
}

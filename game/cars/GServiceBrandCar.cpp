/*
 * Keeps a fixed table of entries, each following one car from request to release, with a non-zero
 * key marking an entry as taken. Show claims an entry and starts its bank load, Update polls the
 * load and posts the entry's job, and the job calls back into Install, which creates the car and
 * puts a braking controller on it. Hide, Stop and RemoveFarthest all end in RemoveEntry, which has
 * to let a pending load or job finish before it gives anything back. The entry's state tells
 * Update and RemoveEntry how far the entry has come.
 */
#include "cars/GServiceBrandCar.h"

#include <cstring>

#include "cars/CarResources.h"
#include "cars/GServiceCarDisplay.h"
#include "cars/GServiceCarState.h"
#include "data/GSFile.h"
#include "data/GServiceDatabase.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "physics/GServicePhysics.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr int32_t kBrandCarColour = 0;
constexpr int32_t kBrandCarRim = 0;
constexpr uint64_t kBrandCarNoPack = ~0ull;
constexpr uint32_t kBrandCarLoadFlags = kCarLoadNoNetwork;
constexpr int32_t kBrandCarInstallValue = 1;
constexpr float kBrandCarBrake = 1.0f;

// Left squared because the result is only compared with other distances, so no square root is
// needed.
float SquaredDistance(const qvMathVec& a, const qvMathVec& b) {
    const float x = a.x - b.x;
    const float y = a.y - b.y;
    const float z = a.z - b.z;
    return x * x + y * y + z * z;
}

}  // namespace

void BrandCarInput::Control(VehicleControls& controls, qvPhysVehicle&, float, int32_t) {
    // Starting from zeros leaves every control but the brake at rest. The brake is a float at a
    // byte offset in the record, so it is copied in as bytes and then packed into the controls'
    // own layout.
    uint8_t record[kVehicleControlSize] = {};
    const float brake = kBrandCarBrake;
    std::memcpy(record + kControlBrake, &brake, sizeof brake);
    qvPhysVehicle::PackControls(controls.bytes, record);
}

void BrandCarInstallJob::Execute() {
    if (service && entry) {
        service->Install(*entry);
    }
}

// The jobs point at this service and at elements of its own array, so a copied service would have
// jobs that still act on the first one.
GServiceBrandCar::GServiceBrandCar() {
    for (BrandCarEntry& entry : entries) {
        entry.job.service = this;
        entry.job.entry = &entry;
    }
}

bool GServiceBrandCar::Init(GApplication* app) {
    application = app;
    return true;
}

// Key 0 is a valid search: it finds the first free entry, which is how Show gets its place.
BrandCarEntry* GServiceBrandCar::FindEntry(uintptr_t key) {
    for (BrandCarEntry& entry : entries) {
        if (entry.key == key) {
            return &entry;
        }
    }
    return nullptr;
}

// Counts by key, so a car that is still loading takes up a place just as a shown one does.
int32_t GServiceBrandCar::CountUsed() const {
    int32_t used = 0;
    for (const BrandCarEntry& entry : entries) {
        used += entry.key != 0 ? 1 : 0;
    }
    return used;
}

void GServiceBrandCar::Show(uintptr_t key, int32_t vehicleId, const qvMathMatrix& transform) {
    if (suspended || key == 0) {
        return;
    }
    // A free body slot is asked for before anything is claimed, so a request made when the slots
    // are used up simply lapses and the owner has to ask again.
    GServiceCarDisplay* display = GetCarDisplayServicePtr();
    if (!display || display->CountFreeBankSlots(kBrandCarBodySlotKind) < 1) {
        return;
    }
    const GServiceDatabase& db = GetDatabaseService();
    const uint8_t* record = db.FindVehicle(vehicleId);
    if (!record || !db.IsVehicleEnabled(record) || !db.IsBrandEnabled(db.GetVehicleBrand(record))) {
        return;
    }
    // A second Show for the same key changes nothing, not even the transform; the owner must Hide
    // first to move the car.
    if (FindEntry(key)) {
        return;
    }
    if (BrandCarEntry* entry = FindEntry(0)) {
        StartEntry(*entry, key, vehicleId, kBrandCarColour, transform);
    }
}

bool GServiceBrandCar::StartEntry(BrandCarEntry& entry, uintptr_t key, int32_t vehicleId, int32_t colour,
                                  const qvMathMatrix& transform) {
    GServiceCarState* cars = GetCarStateServicePtr();
    CarResources* set = cars ? cars->pool.Acquire() : nullptr;
    // A set that fails to start loading goes straight back to the pool it was taken from, so only
    // a loading set reaches the entry.
    if (set && !set->Load(vehicleId, colour, kBrandCarRim, kBrandCarNoPack, true, kBrandCarLoadFlags, false)) {
        cars->pool.Release(set);
        set = nullptr;
    }
    entry.bankSet = set;
    entry.carState = nullptr;
    entry.transform = transform;
    // The key is written only with a set in hand. Without one the entry still has key 0, so
    // FindEntry(0) can hand it out again, and Update passes over it because bankSet is null.
    if (set) {
        entry.key = key;
    }
    entry.state = kBrandCarLoading;
    return set != nullptr;
}

void GServiceBrandCar::Update(float, float) {
    GApplication* app = GetApplication();
    for (BrandCarEntry& entry : entries) {
        if (entry.state != kBrandCarLoading || !entry.bankSet || !entry.bankSet->PollLoaded()) {
            continue;
        }
        // The state changes before the job is posted. The worker may finish at once and write the
        // shown state, which a later write here would overwrite; the change also stops the next
        // frame from posting the job twice.
        entry.state = kBrandCarInstallPosted;
        entry.job.posted = 1;
        // Without a worker (tools, tests) the car is installed at once.
        if (!app || !app->PostJob(&entry.job)) {
            Install(entry);
        }
    }
}

void GServiceBrandCar::Install(BrandCarEntry& entry) {
    GServiceCarState* cars = GetCarStateServicePtr();
    CarResources* set = entry.bankSet;
    CarState* car = nullptr;
    if (cars && set) {
        CarCreateRequest request;
        // The car is created at the transform kept since Show, because the load may have ended
        // many frames later.
        request.transform = entry.transform;
        request.hasTransform = 1;
        request.value = kBrandCarInstallValue;
        request.option1 = 1;
        request.option2 = 1;
        car = cars->CreateCarState(set, &request, kCarCreateParked, -1, true);
    }
    entry.carState = car;
    // On failure the bank set is given back and the entry cleared here, so a RemoveEntry that
    // waited for this job finds neither car nor set left to release.
    if (!car) {
        QV_LOG_WARN(g_gameLibrary, "GServiceBrandCar::Install: no car for the brand car entry %d",
                    static_cast<int32_t>(&entry - entries));
        if (cars && set) {
            cars->ReleaseResources(set);
        }
        entry.bankSet = nullptr;
        entry.key = 0;
        entry.state = kBrandCarFree;
        return;
    }
    if (qvPhysVehicle* vehicle = car->phys.physVehicle) {
        // The physics step reads the controllers on the main thread: they change under its lock.
        GServicePhysics* physics = cars->GetPhysics();
        if (physics) {
            physics->Lock();
        }
        // All controller fields change inside one lock, so a physics step can't see the new
        // controller with the old tag or drivetrain state. The input object lives in the entry,
        // which therefore has to outlast the vehicle's use of it.
        entry.input.phase = 1;  // polled on the main thread
        vehicle->primaryController = &entry.input;
        vehicle->primaryControllerTag = 0;
        vehicle->drivetrain.stateWord = 0;
        if (physics) {
            physics->Unlock();
        }
    }
    // Set last, once the car is complete and its controller is in place.
    entry.state = kBrandCarShown;
}

void GServiceBrandCar::Hide(uintptr_t key) {
    if (key == 0) {
        return;
    }
    if (BrandCarEntry* entry = FindEntry(key)) {
        RemoveEntry(*entry);
    }
}

// Releases whatever the entry holds at its present stage. The wait comes first because Install may
// still fill in carState or clear the entry, so both pointers are read only afterwards.
void GServiceBrandCar::RemoveEntry(BrandCarEntry& entry) {
    if (entry.state == kBrandCarInstallPosted) {
        GetFileService().WaitPendingLoads();
        // A job still queued behind another would install into an entry that is gone.
        GApplication* app = GetApplication();
        if (app && entry.job.queued) {
            app->WaitJobs(false);
        }
    }
    GServiceCarState* cars = GetCarStateServicePtr();
    if (entry.carState) {
        if (cars) {
            // The car goes before its bank set, since it was created from those resources.
            cars->ReleaseCarState(entry.carState, false);
            cars->ReleaseResources(entry.bankSet);
        }
    } else if (entry.bankSet) {
        // A set with no car may still be loading. The pending loads are finished and the set
        // polled once more, so that its memory isn't given back while a read is filling it.
        if (!entry.bankSet->PollLoaded()) {
            GetFileService().WaitPendingLoads();
            entry.bankSet->PollLoaded();
        }
        if (cars) {
            cars->ReleaseResources(entry.bankSet);
        }
    }
    entry.carState = nullptr;
    entry.bankSet = nullptr;
    // Clearing the key makes the entry available to the next Show, so it follows the release of
    // the car and the set.
    entry.key = 0;
    entry.job.posted = 0;
    entry.state = kBrandCarFree;
}

void GServiceBrandCar::Stop() {
    for (BrandCarEntry& entry : entries) {
        if (entry.key != 0) {
            RemoveEntry(entry);
        }
    }
}

// Room is measured against kBrandCarPlaces, not the larger table. With 9 entries used and 3 places
// wanted, room is 1 and two cars go; with 12 used, room is -2 and five go, leaving 7. When there
// is room enough the loop doesn't run.
void GServiceBrandCar::EnsureFreePlaces(int32_t count) {
    const int32_t room = kBrandCarPlaces - CountUsed();
    for (int32_t i = 0; i < count - room; ++i) {
        RemoveFarthest();
    }
}

void GServiceBrandCar::RemoveFarthest() {
    GServiceCarState* cars = GetCarStateServicePtr();
    CarState* player = cars ? cars->GetPlayerCarState() : nullptr;
    BrandCarEntry* farthest = nullptr;
    // Starts below zero so that an entry at distance 0 can still be chosen. On equal distances the
    // earlier entry stays the choice.
    float farthestDistance = -1.0f;
    for (BrandCarEntry& entry : entries) {
        if (entry.key == 0) {
            continue;
        }
        // With no player to measure from, the first used entry goes, so EnsureFreePlaces still
        // gets its room.
        if (!player) {
            farthest = &entry;
            break;
        }
        const float d = SquaredDistance(entry.transform.row[3], *player->GetPosition());
        if (d > farthestDistance) {
            farthest = &entry;
            farthestDistance = d;
        }
    }
    if (farthest) {
        RemoveEntry(*farthest);
    }
}

GServiceBrandCar& GetBrandCarService() {
    static GServiceBrandCar service;
    return service;
}

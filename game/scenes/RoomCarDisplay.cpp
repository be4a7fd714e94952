/*
 * Keeps a row of car records and gives live cars only to the records around a focused place.
 * Records are added while the display is inactive; Activate then closes the filling and picks the
 * focus, and Clear empties the row so that it can be filled again. Focus drops the cars and banks
 * outside the focus set and starts loading those inside it, while Update polls the loads, builds
 * and fades in the cars and finishes waiting placements. The arrays of cars, bank sets and fades
 * share the record index, and posState and resState carry work from one call to a later one.
 */
#include "scenes/RoomCarDisplay.h"

#include <new>

#include "cars/CarResources.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "cars/VehicleDisplayModel.h"
#include "frame/GGameLibrary.h"
#include "physics/GServicePhysics.h"
#include "player/CPlayerGarage.h"
#include "qvMath/qvMathMatrix.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"

namespace {
// The show room's cars: no network object; the banks load in the background.
constexpr uint32_t kRoomCarLoadFlags = kCarLoadNoNetwork;
}  // namespace

// ---- the focus set ----

void RoomCarFocusSet::Clear() {
    for (int32_t& place : places) {
        place = -1;
    }
}

int32_t RoomCarFocusSet::Count() const {
    int32_t n = 0;
    for (int32_t place : places) {
        n += place != -1 ? 1 : 0;
    }
    return n;
}

bool RoomCarFocusSet::Contains(int32_t place) const {
    for (int32_t p : places) {
        // -1 marks an empty entry, so asking for -1 gives false even though empty entries would
        // match it.
        if (p == place && place != -1) {
            return true;
        }
    }
    return false;
}

// Negative places and repeats are dropped, and a full set stays as it is.
void RoomCarFocusSet::Add(int32_t place) {
    if (place < 0 || Contains(place)) {
        return;
    }
    for (int32_t& p : places) {
        if (p == -1) {
            p = place;
            return;
        }
    }
}

// ---- the display ----

RoomCarDisplay::RoomCarDisplay() : records(new (std::nothrow) RoomCarRecord[kRoomCarCapacity]) {
    // Without the block the display stays empty: Append and GetRecord return null, so count stays
    // 0 and the loops over the records do nothing.
    QV_GUARD_NULL(g_gameLibrary, records, );
}

RoomCarDisplay::~RoomCarDisplay() {
    if (active) {
        Clear();
    }
    delete[] records;
}

RoomCarRecord* RoomCarDisplay::GetRecord(int32_t i) {
    if (!records || i < 0 || i >= count) {
        return nullptr;
    }
    // readIndex starts at 127 and Clear puts it back there, so record 5 is entry (127 + 1 + 5) %
    // 128 = 5.
    return &records[(readIndex + 1 + i) % kRoomCarCapacity];
}

const RoomCarRecord* RoomCarDisplay::GetRecord(int32_t i) const {
    return const_cast<RoomCarDisplay*>(this)->GetRecord(i);
}

// Refused while active, because the focus, the cars and the bank sets refer to records by index.
// The entry is reset to its defaults here, which is why Clear can leave old records in the block.
RoomCarRecord* RoomCarDisplay::Append() {
    if (!records || active || count >= kRoomCarCapacity) {
        return nullptr;
    }
    RoomCarRecord* record = &records[writeIndex];
    *record = RoomCarRecord{};
    qvMathMat44Identity(record->matrix);
    writeIndex = (writeIndex + 1) % kRoomCarCapacity;
    ++count;
    return record;
}

void RoomCarDisplay::AddCar(int32_t carId) { AddCarWithColours(carId, -1, -1, -1); }

void RoomCarDisplay::AddCarWithColours(int32_t carId, int32_t paint, int32_t interior, int32_t rim) {
    if (RoomCarRecord* record = Append()) {
        record->carId = carId;
        record->paint = paint;
        record->interior = interior;
        record->rim = rim;
    }
}

// A null config still takes a record, so that the records after it keep their index. With `keep`
// the record holds the caller's pointer, not a copy, so the slot must outlive that use; without it
// only the car id and the colours are taken.
void RoomCarDisplay::AddStoredCar(const CPlayerCarSlot* config, bool keep) {
    if (!config) {
        AddCar(-1);
        return;
    }
    if (RoomCarRecord* record = Append()) {
        record->carId = config->GetVehicle();
        record->paint = config->link0;
        record->rim = config->link5;
        record->interior = config->link6;
        record->config = keep ? config : nullptr;
    }
}

// Only notes the matrix; a live car moves when ApplyPositions runs next. A car already placed goes
// back to POS_KNOW, so the new matrix is applied as well.
void RoomCarDisplay::SetPlacement(int32_t i, const qvMathMatrix& matrix) {
    if (RoomCarRecord* record = GetRecord(i)) {
        record->matrix = matrix;
        record->posState = POS_KNOW;
    }
}

int32_t RoomCarDisplay::GetCarCount() const {
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        n += GetRecord(i)->carId != -1 ? 1 : 0;
    }
    return n;
}

int32_t RoomCarDisplay::GetPlaceOfCar(int32_t n) const {
    for (int32_t i = 0; i < count; ++i) {
        // n drops only on records that have a car: with car ids -1, -1, 7, 9 and n = 1, record 2
        // takes n to 0 and record 3 is returned.
        if (GetRecord(i)->carId != -1 && n-- == 0) {
            return i;
        }
    }
    return 0;
}

// A stored car added with `keep` counts as used even when its vehicle id is -1.
bool RoomCarDisplay::IsRecordUsed(int32_t i) const {
    const RoomCarRecord* record = GetRecord(i);
    return record && (record->carId != -1 || record->config != nullptr);
}

// An empty row becomes active too, without a focus. Once active, records can be added again only
// after Clear.
void RoomCarDisplay::Activate(int32_t place) {
    if (active) {
        return;
    }
    if (count > 0) {
        Focus(place);
    }
    active = true;
}

// Takes the place itself, then walks outwards with one cursor ahead and one behind, both wrapping
// round the row and skipping records without a car. With 10 cars and place 0 the set becomes 0, 1,
// 9, 2, 8, 3, 7, 4. In a short row the walk ends when the cursors meet, so no record is visited
// twice.
void RoomCarDisplay::Focus(int32_t place) {
    focus.Clear();
    focus.Add(place);
    if (count > 0) {
        int32_t next = place;
        int32_t previous = place;
        for (int32_t steps = 0; steps < count && !focus.Full(); ++steps) {
            next = (next + 1) % count;
            if (next == previous) {
                break;
            }
            if (GetRecord(next)->carId != -1) {
                focus.Add(next);
            }
            if (focus.Full()) {
                break;
            }
            previous = (previous - 1 + count) % count;
            if (previous == next) {
                break;
            }
            if (GetRecord(previous)->carId != -1) {
                focus.Add(previous);
            }
        }
    }
    // When banks are still loading outside the focus, the place is kept and Update calls Focus
    // again with it; otherwise nothing is left pending.
    pendingFocus = ReleaseAndLoad() ? -1 : place;
    ApplyPositions();
}

// Works in two passes, releasing everything outside the focus before acquiring anything for it, so
// the sets given back can serve the new places. One set that cannot be released yet holds back the
// whole second pass.
bool RoomCarDisplay::ReleaseAndLoad() {
    GServiceCarState* cars = GetCarStateServicePtr();
    bool waiting = false;
    for (int32_t i = 0; i < count; ++i) {
        RoomCarRecord& record = *GetRecord(i);
        if (record.carId == -1 || focus.Contains(i) || !record.installed) {
            continue;
        }
        ReleaseCar(i);
        CarResources* set = bankSets[i];
        // The car is already gone, but the set stays in bankSets and the record stays installed,
        // so the next try finds it here again.
        if (set && set->loading && !set->ready) {
            waiting = true;
            continue;
        }
        if (set && cars) {
            cars->ReleaseResources(set);
        }
        bankSets[i] = nullptr;
        // Lets ApplyPositions place the car anew when it comes back into focus. POS_TO_APPLY can
        // stay, since Update handles it once a car is built.
        if (record.posState == POS_APPLIED) {
            record.posState = POS_KNOW;
        }
        record.resState = LowResLoaded;
        record.installed = false;
    }
    if (waiting) {
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        RoomCarRecord& record = *GetRecord(i);
        if (record.carId == -1 || !focus.Contains(i) || record.installed) {
            continue;
        }
        CarResources* set = cars ? cars->pool.Acquire() : nullptr;
        if (set && !set->Load(record.carId, -1, -1, 0, true, kRoomCarLoadFlags, false)) {
            cars->pool.Release(set);
            set = nullptr;
        }
        if (!set) {
            QV_LOG_WARN(g_gameLibrary, "RoomCarDisplay: the banks of car %d did not start loading", record.carId);
        }
        bankSets[i] = set;
        // Set even when the load failed: the null bank set keeps Update from building a car, and
        // the load is not tried again until the place has left the focus and returned.
        record.installed = true;
    }
    return true;
}

void RoomCarDisplay::ReleaseCar(int32_t i) {
    if (!cars[i]) {
        return;
    }
    if (GServiceCarState* service = GetCarStateServicePtr()) {
        service->ReleaseCarState(cars[i], false);
    }
    cars[i] = nullptr;
    fades[i] = 0.0f;
}

// A pool without a free slot leaves the record as it is: the next Update tries again.
void RoomCarDisplay::BuildCar(int32_t i) {
    GServiceCarState* service = GetCarStateServicePtr();
    RoomCarRecord& record = *GetRecord(i);
    if (!service || service->FindFreeSlot() < 0) {
        return;
    }
    CarCreateRequest request;
    request.transform = record.matrix;
    // Update still calls PlaceCar after the build, which also freezes the vehicle.
    request.hasTransform = record.posState == POS_TO_APPLY ? 1 : 0;
    CarState* car = service->CreateCarState(bankSets[i], &request, kCarCreateShowRoom, -1, true);
    if (!car) {
        return;
    }
    cars[i] = car;
    fades[i] = 0.0f;
}

void RoomCarDisplay::PlaceCar(int32_t i) {
    qvPhysVehicle* vehicle = cars[i] ? cars[i]->GetPhysVehicle() : nullptr;
    if (!vehicle) {
        return;
    }
    GServicePhysics& physics = GetPhysicsService();
    // Held over both calls, so that code taking the same lock never finds the car moved but not
    // yet frozen.
    qvSysMutexLock hold(physics.lock);
    vehicle->SetTransform(GetRecord(i)->matrix, 1);
    vehicle->ResetDynamicState(1);  // frozen where it stands
}

// Handles only installed records with a newly known position. Without a live car the placement is
// put off as POS_TO_APPLY, and Update completes it after BuildCar.
void RoomCarDisplay::ApplyPositions() {
    for (int32_t i = 0; i < count; ++i) {
        RoomCarRecord& record = *GetRecord(i);
        if (!record.installed || record.posState != POS_KNOW) {
            continue;
        }
        if (!cars[i]) {
            record.posState = POS_TO_APPLY;
            continue;
        }
        PlaceCar(i);
        record.posState = POS_APPLIED;
    }
}

// The pending focus comes first, so that the loop below works on the bank sets it leaves. A car
// built in this pass also gets its first fade step and its placement in the same pass.
void RoomCarDisplay::Update(float dt) {
    if (pendingFocus != -1) {
        Focus(pendingFocus);
    }
    for (int32_t i = 0; i < count; ++i) {
        RoomCarRecord& record = *GetRecord(i);
        if (!cars[i] && bankSets[i] && bankSets[i]->PollLoaded()) {
            BuildCar(i);
        }
        if (cars[i]) {
            // At 4 per second a car is opaque after a quarter of a second: with dt = 0.05 each
            // step adds 0.2, so five steps reach 1.
            fades[i] += kRoomCarFadeRate * dt;
            fades[i] = fades[i] < 0.0f ? 0.0f : (fades[i] > 1.0f ? 1.0f : fades[i]);
            if (VehicleDisplayModel* model = cars[i]->displayModel) {
                model->alpha = fades[i];
            }
        }
        if (record.resState == HiResToUnLoad) {
            record.resState = LowResLoaded;  // the interior is not held apart from the car's banks yet
        }
        // Waits until no record is marked for unloading. Once it passes, the next test takes the
        // record on to HiResLoadedAndColored in the same pass.
        if (record.resState == HiResToLoad && cars[i] && !IsAnyUnloading()) {
            record.resState = HiResLoaded;
        }
        if (record.resState == HiResLoaded) {
            record.resState = HiResLoadedAndColored;
        }
        if (record.posState == POS_TO_APPLY && cars[i] && cars[i]->GetPhysVehicle()) {
            PlaceCar(i);
            record.posState = POS_APPLIED;
        }
    }
}

// Without a live car the request is only noted, and Update completes it once the car exists. With
// one, a low resolution record goes straight to HiResLoadedAndColored unless some record is still
// to unload; then it waits as HiResToLoad.
void RoomCarDisplay::RequestHiRes(int32_t i) {
    RoomCarRecord* record = GetRecord(i);
    if (!record) {
        return;
    }
    if (!cars[i]) {
        record->resState = HiResToLoad;
        return;
    }
    if (record->resState == HiResToUnLoad || record->resState == LowResLoaded) {
        record->resState = IsAnyUnloading() ? HiResToLoad : HiResLoaded;
    }
    if (record->resState == HiResLoaded) {
        record->resState = HiResLoadedAndColored;
    }
}

void RoomCarDisplay::ReleaseHiRes(int32_t i) {
    RoomCarRecord* record = GetRecord(i);
    if (!record || !cars[i] || record->resState == LowResLoaded) {
        return;
    }
    record->resState = LowResLoaded;
}

bool RoomCarDisplay::IsAnyUnloading() const {
    for (int32_t i = 0; i < count; ++i) {
        if (GetRecord(i)->resState == HiResToUnLoad) {
            return true;
        }
    }
    return false;
}

CarState* RoomCarDisplay::GetCar(int32_t i) const { return i >= 0 && i < kRoomCarCapacity ? cars[i] : nullptr; }

float RoomCarDisplay::GetFade(int32_t i) const { return i >= 0 && i < kRoomCarCapacity ? fades[i] : 0.0f; }

void RoomCarDisplay::SetAllSlotsFlag(bool flag) { modelFlag = flag; }

// Does nothing while inactive, so records added but never activated stay. All 128 slots are
// walked, and each car goes before the banks it was created from.
void RoomCarDisplay::Clear() {
    if (!active) {
        return;
    }
    GServiceCarState* service = GetCarStateServicePtr();
    for (int32_t i = 0; i < kRoomCarCapacity; ++i) {
        ReleaseCar(i);
        // A set still loading is given back too (each of its banks waits for its file): forgotten, it
        // would hold its bank slots for good.
        if (bankSets[i] && service) {
            service->ReleaseResources(bankSets[i]);
        }
        bankSets[i] = nullptr;
    }
    count = 0;
    readIndex = kRoomCarCapacity - 1;
    writeIndex = 0;
    active = false;
    cubeA = cubeB = nullptr;
    focus.Clear();
    pendingFocus = -1;
}

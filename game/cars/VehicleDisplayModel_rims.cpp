// The banks a display model swaps while it lives: its rims (chosen by the shops, a stored configuration
// or an online player) and its interior (loaded when the cockpit will be seen).

#include <cstdio>

#include "cars/CarResources.h"
#include "cars/CarState.h"
#include "cars/GServiceCarDisplay.h"
#include "cars/VehicleDisplayModel.h"
#include "data/GSFile.h"
#include "data/GServiceDatabase.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

// Indices into both banks and handles, which must stay in step.
constexpr int32_t kFrontRimSlot = 2;
constexpr int32_t kRearRimSlot = 3;
constexpr int32_t kInteriorSlot = 1;

bool IsBikeId(int32_t id) { return id >= kCarBikeIdFirst && id <= kCarBikeIdLast; }

}  // namespace

// Always stores the handle, but binds the images only when the bank is loaded and open. For a bank
// still loading, the slot stays unbound until this is called again.
void VehicleDisplayModel::BindSlot(int32_t slot) {
    ModelBankSlot& bank = banks[slot];
    bank.handle = handles[slot] ? handles[slot]->handle : nullptr;
    if (bank.handle && bank.handle->GetState() == kVehicleBankLoaded && bank.handle->IsOpen()) {
        bank.BindResourceImage(false);
        bank.BindObjectImage(false);
        RestoreFamilyChanges();
    }
}

// Acts only on a loaded bank; in another state the slot is left as it is. The images are unbound
// before the handle is released, because they refer to the bank's memory.
void VehicleDisplayModel::ReleaseRimBank(bool front) {
    const int32_t slot = front ? kFrontRimSlot : kRearRimSlot;
    CarBankSlot* pair = handles[slot];
    if (!pair || !pair->handle || pair->handle->GetState() != kVehicleBankLoaded) {
        return;
    }
    banks[slot].Unbind(false);
    banks[slot].handle = nullptr;
    pair->handle->Release();
    if (GServiceCarDisplay* display = GetCarDisplayServicePtr()) {
        // The slot goes back to the service only after its handle is released, so the next
        // borrower gets it empty.
        display->ReturnBankSlot(*pair);
    }
    *pair = CarBankSlot{};
}

void VehicleDisplayModel::ReleaseRimBanks() {
    ReleaseRimBank(true);
    ReleaseRimBank(false);
}

// The old bank is released before the name is checked, so a null name simply empties the slot.
// True means the load was accepted; BindSlot decides whether the images can be bound yet.
bool VehicleDisplayModel::ReplaceRimBank(bool front, const char* name) {
    const int32_t slot = front ? kFrontRimSlot : kRearRimSlot;
    ReleaseRimBank(front);
    GServiceCarDisplay* display = GetCarDisplayServicePtr();
    CarBankSlot borrowed;
    if (!name || !display || !display->BorrowBankSlot(kBankSlotRim, &borrowed)) {
        return false;
    }
    if (!handles[slot]) {
        // A model that was given no slot storage from outside falls back to its own.
        handles[slot] = &ownHandles[slot];
    }
    *handles[slot] = borrowed;
    if (!borrowed.handle->Load(name, false, borrowed.buffer, kVehicleBankRimCapacity)) {
        display->ReturnBankSlot(borrowed);
        *handles[slot] = CarBankSlot{};
        return false;
    }
    BindSlot(slot);
    return true;
}

// Records are compared by address. The new one is remembered before loading, so asking again for
// the same record does nothing, even if its rims failed to load.
void VehicleDisplayModel::SetRims(const uint8_t* record) {
    if (!record || record == rimRecord) {
        return;
    }
    rimRecord = record;
    // The wheels come off before the banks that supply their objects are released.
    RemoveWheels();
    ReleaseRimBanks();
    GServiceCarDisplay* display = GetCarDisplayServicePtr();
    const CarRimNames names = GetRimNames(GetDatabaseService(), record);
    CarBankSlot front, rear;
    // The borrows run in order and stop at the first failure. If the rear one fails, front already
    // holds a slot, which the cleanup below recognises by its handle.
    const bool borrowed = display && names.folder && names.front && names.rear &&
                          display->BorrowBankSlot(kBankSlotRim, &front) && display->BorrowBankSlot(kBankSlotRim, &rear);
    const bool bike = kind == kVehicleModelBike;
    if (!borrowed || !LoadRimBanks(names, bike, front, rear, false, nullptr)) {
        // Whatever was taken goes back: the model stays without rims.
        QV_LOG_ERR(g_gameLibrary, "SetRims: the rims of the record could not be borrowed or requested");
        for (CarBankSlot* pair : {&front, &rear}) {
            if (pair->handle && display) {
                pair->handle->Release();
                display->ReturnBankSlot(*pair);
            }
        }
        return;
    }
    for (int32_t slot : {kFrontRimSlot, kRearRimSlot}) {
        if (!handles[slot]) {
            handles[slot] = &ownHandles[slot];
        }
    }
    *handles[kFrontRimSlot] = front;
    *handles[kRearRimSlot] = rear;
    // BindSlot binds nothing for a bank that is still loading, so the pending loads have to finish
    // first.
    GetFileService().WaitPendingLoads();
    BindSlot(kFrontRimSlot);
    BindSlot(kRearRimSlot);
    if (banks[kFrontRimSlot].IsObjectImageBound()) {
        BuildWheels();
    }
}

// True means a new load was requested. False covers both an interior that is already loaded and a
// failure to borrow or load, so callers cannot tell them apart by the result.
bool VehicleDisplayModel::LoadInteriorBank() {
    if (handles[kInteriorSlot] && handles[kInteriorSlot]->handle &&
        handles[kInteriorSlot]->handle->GetState() == kVehicleBankLoaded) {
        return false;
    }
    GServiceCarDisplay* display = GetCarDisplayServicePtr();
    CarBankSlot borrowed;
    if (!owner || !display || !display->BorrowBankSlot(kBankSlotInterior, &borrowed)) {
        return false;
    }
    const GDatabaseCarSummary* row = GetDatabaseService().FindRecord(owner->carId);
    char name[kVehicleBankPathSize];
    // A bank name of "abc" becomes "abc_I"; a car without a record or bank name gives just "_I".
    std::snprintf(name, sizeof name, "%s_I", row && row->bankName ? row->bankName : "");
    borrowed.handle->ResolveName(name, kVehicleBankInteriorCapacity, IsBikeId(owner->carId), true);
    if (!borrowed.handle->Load(name, true, borrowed.buffer, kVehicleBankInteriorCapacity)) {
        display->ReturnBankSlot(borrowed);
        return false;
    }
    if (!handles[kInteriorSlot]) {
        handles[kInteriorSlot] = &ownHandles[kInteriorSlot];
    }
    *handles[kInteriorSlot] = borrowed;
    // The handle alone is stored here; no images are bound at this point.
    banks[kInteriorSlot].handle = borrowed.handle;
    return true;
}

// False means the bank is still loading and nothing was changed, so the caller must try again.
// True means there is no interior left, and the level of detail has been applied again.
bool VehicleDisplayModel::UnloadInterior() {
    CarBankSlot* pair = handles[kInteriorSlot];
    if (!pair || !pair->handle) {
        ApplyLod();
        return true;
    }
    const int32_t state = pair->handle->GetState();
    if (state == kVehicleBankLoading) {
        return false;  // asked again once the bank has arrived
    }
    if (state != kVehicleBankLoaded && pair->handle->async && GetApplication()) {
        GetApplication()->WaitJobs(false);
    }
    // The interior is removed while its bank is still bound; after the unbind its objects would no
    // longer be there.
    RemoveInterior();
    banks[kInteriorSlot].Unbind(false);
    banks[kInteriorSlot].handle = nullptr;
    pair->handle->Release();
    if (GServiceCarDisplay* display = GetCarDisplayServicePtr()) {
        display->ReturnBankSlot(*pair);
    }
    *pair = CarBankSlot{};
    ApplyLod();
    return true;
}

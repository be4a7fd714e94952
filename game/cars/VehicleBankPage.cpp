// The vehicle banks page: the bank sets of the car-state service, as brand and traffic models.

#include "cars/VehicleBankPage.h"

#include <cstddef>

#include "cars/CarResources.h"
#include "cars/GServiceCarDisplay.h"
#include "cars/GServiceCarState.h"
#include "data/GServiceDatabase.h"
#include "qvDebug/qvDebug.h"
#include "qvDebug/qvDebugPageTable.h"

namespace {

// Printing a null pointer with %s is undefined, so missing names become empty text.
const char* OrEmpty(const char* text) { return text ? text : ""; }

// A set of traffic models has its body in one of the display service's traffic slots.
bool IsTrafficSet(const CarResources& set) {
    const DisplayVehicleResource* body = set.slots[kCarBankBody].handle;
    const GServiceCarDisplay* display = GetCarDisplayServicePtr();
    // The handle's distance from the start of the display service's array is its slot index. A
    // null body or service gives -1, and the set then counts as a brand model.
    const std::ptrdiff_t index = body && display ? body - display->handles : -1;
    return index >= 0 && index < kBankSlotCount && GServiceCarDisplay::kSlotKinds[index] == kBankSlotTraffic;
}

void PrintSet(qvDebug& out, const CarResources& set) {
    const GServiceDatabase& database = GetDatabaseService();
    const uint8_t* row = database.FindVehicle(set.carId);
    const GDatabaseCarSummary* summary = database.FindRecord(set.carId);
    const DisplayVehicleResource* body = set.slots[kCarBankBody].handle;
    // The widths match the heading line in VehicleBankPagePrint; change both together or the
    // columns drift apart. A set without a body handle prints an empty bank name and "Not loaded".
    qvDebugPrintLine(out, "%-16s %-24s %-12s %8d %-24s %s", OrEmpty(summary ? summary->brandName : nullptr),
                     OrEmpty(database.GetModelText(row)), OrEmpty(database.GetVersionText(row)), set.referenceCount,
                     body ? body->GetResourceName() : "",
                     body && body->GetState() == kVehicleBankLoaded ? "Loaded" : "Not loaded");
}

// Called once with false and once with true, so a set in the pool appears under just one heading.
// Null entries are skipped.
void PrintSets(qvDebug& out, const CarResourcesPool& pool, bool traffic) {
    for (int32_t i = 0; i < pool.GetCount(); ++i) {
        const CarResources* set = pool.active[i];
        if (set && IsTrafficSet(*set) == traffic) {
            PrintSet(out, *set);
        }
    }
}

// Passes the live pool of the car-state service; VehicleBankPagePrint itself works on any pool it
// is given.
void DisplayBanks(qvDebugHandle handle) { VehicleBankPagePrint(handle, GetCarStateService().pool); }

constexpr qvDebugPageCommand kNoCommands[] = {{nullptr, 0, nullptr, nullptr}};

}  // namespace

const qvDebugPage g_vehicleBankPage = {nullptr, nullptr, &DisplayBanks, kNoCommands};

void VehicleBankPagePrint(qvDebugHandle handle, const CarResourcesPool& pool) {
    qvDebug& out = qvDebugPageLibrary(handle);
    qvDebugPrintLine(out, "%-16s %-24s %-12s %8s %-24s %s", "Manufacturer", "Model", "Version", "Instance",
                     "Bank name", "Bank status");
    qvDebugPrintLine(out, "Brand models");
    PrintSets(out, pool, false);
    qvDebugPrintLine(out, "Traffic models");
    PrintSets(out, pool, true);
}

void VehicleBankPageRegister() {
    qvDebug& library = qvDebugGetLibrary();
    // The page is recognised by its address, so a second call finds it and returns without adding
    // a duplicate.
    for (int32_t i = 0; i < library.registries.pageCount; ++i) {
        if (library.registries.pages[i] == &g_vehicleBankPage) {
            return;
        }
    }
    qvDebugRegisterLibrary(library, &g_vehicleBankPage);
}

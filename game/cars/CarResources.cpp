// Car bank sets: the choice of bank names, the borrowing of handles from the car display service, the
// loads, readiness, the release and the physics install from the body bank's data; and their pool.

#include "cars/CarResources.h"

#include <cstdio>
#include <cstring>

#include "cars/GServiceCarDisplay.h"
#include "cars/GServiceCarState.h"
#include "data/GSFile.h"
#include "data/GServiceDatabase.h"
#include "data/dbTable.h"
#include "frame/GGameLibrary.h"
#include "physics/GServicePhysics.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"

namespace {

// Fields of the rows read here: the car row's default rim, the rim row's three names (text ids of the
// rims table).
constexpr int32_t kCarRowDefaultRim = 64;
constexpr int32_t kRimRowFolder = 64;
constexpr int32_t kRimRowFront = 72;
constexpr int32_t kRimRowRear = 80;
constexpr int32_t kRimRowFrontDiameter = 40;
constexpr int32_t kRimRowRearDiameter = 48;  // 0: as the front
constexpr int32_t kRimRowTyreFlag = 52;
constexpr int32_t kRimRowSpokes = 60;
constexpr int32_t kTorquePointFloats = 2;  // engine speed, torque

}  // namespace

const uint8_t* GetDefaultRim(const uint8_t* car) { return car ? dbReadRef<const uint8_t>(car, kCarRowDefaultRim) : nullptr; }

CarRimNames GetRimNames(const GServiceDatabase& db, const uint8_t* rim) {
    CarRimNames names;
    if (!rim) {
        return names;
    }
    const dbStringList* texts = db.GetTextList(DB_RIMS);
    names.folder = db.GetString(texts, dbReadU64(rim, kRimRowFolder));
    names.front = db.GetString(texts, dbReadU64(rim, kRimRowFront));
    names.rear = db.GetString(texts, dbReadU64(rim, kRimRowRear));
    return names;
}

CarRimShape GetRimShape(const uint8_t* rim) {
    CarRimShape shape;
    if (!rim) {
        return shape;
    }
    shape.frontDiameter = static_cast<int32_t>(qvSysReadLE32(rim + kRimRowFrontDiameter));
    shape.rearDiameter = static_cast<int32_t>(qvSysReadLE32(rim + kRimRowRearDiameter));
    // Rear diameter 0 in the row takes the front's: 18 and 0 give 18 for both ends, while 18 and
    // 19 stay as they are.
    shape.rearDiameter = shape.rearDiameter != 0 ? shape.rearDiameter : shape.frontDiameter;
    shape.tyreFlag = static_cast<int32_t>(qvSysReadLE32(rim + kRimRowTyreFlag));
    shape.spokes = static_cast<int32_t>(qvSysReadLE32(rim + kRimRowSpokes));
    return shape;
}

// Kinds asked for here: 0 for a traffic body without interior, 1 for other bodies, 2 for a rim, 3
// for an interior. A failure leaves the slots borrowed earlier in place; Load's fail path returns
// them.
bool CarResources::Borrow(int32_t kind, int32_t slot) {
    GServiceCarDisplay* display = GetCarDisplayServicePtr();
    if (!display || !display->BorrowBankSlot(kind, &slots[slot])) {
        QV_LOG_ERR(g_gameLibrary, "CarResources::Load: car %d finds no free bank slot of kind %d", carId, kind);
        return false;
    }
    return true;
}

// Works on a partly filled set, since empty slots are skipped. Each slot is cleared at the end, so
// a second call finds no handle and returns nothing twice.
void CarResources::GiveBack() {
    GServiceCarDisplay* display = GetCarDisplayServicePtr();
    for (CarBankSlot& s : slots) {
        if (s.handle) {
            // The handle lets go of its bank before the slot goes back, because after that the
            // display service may lend it to another set.
            s.handle->Release();
            if (display) {
                display->ReturnBankSlot(s);
            }
        }
        s = CarBankSlot{};
    }
}

// Picks the bank names from the database, borrows a slot per bank and starts the loads. True means
// the loads were accepted: with asyncLoad the set becomes ready only through PollLoaded. Handles
// from an earlier load are not given back here, so Release has to come first.
bool CarResources::Load(int32_t id, int32_t colour, int32_t rim, uint64_t packId, bool asyncLoad, uint32_t flags,
                        bool withInterior) {
    rimChoice = rim;
    packLow = static_cast<uint32_t>(packId);
    packHigh = static_cast<uint32_t>(packId >> 32);
    carId = id;
    colourChoice = colour;
    defaulted = 0;
    loading = 1;
    ready = 0;
    referenceCount = 0;

    GServiceDatabase& db = GetDatabaseService();
    const uint8_t* record = db.FindVehicle(carId);
    if (!record) {
        carId = carId >= kCarBikeIdFirst && carId <= kCarBikeIdLast ? 666 : 999;
        colourChoice = rimChoice = -1;
        defaulted = 1;
        record = db.FindVehicle(carId);
    }
    // Taken after the substitution, so the flag describes the car really loaded; it steers the
    // name resolution and the fallback rims.
    bike = record && db.IsCarOfClass(record) ? 1 : 0;
    const GDatabaseCarSummary* names = db.FindRecord(carId);

    physics = (flags & kCarLoadNoPhysics) ? 0 : 1;
    sound = (flags & kCarLoadNoSound) ? 0 : 1;
    network = (flags & kCarLoadNoNetwork) ? 0 : 1;
    auto fail = [this]() {
        // What was borrowed goes back: a failed set holds nothing and is not waited for.
        GiveBack();
        loading = ready = 0;
        return false;
    };
    // Without banks nothing is borrowed, the body handle stays null and the set is marked ready at
    // the end of this call.
    if (!(flags & kCarLoadNoBanks)) {
        char bankName[kVehicleBankPathSize];
        // These cars use a single bank: no rims and no separate interior. Prefix "A_" and name
        // "van" give "Traffic/A_van"; withInterior only changes the kind of slot borrowed.
        if (record && db.IsCarOfBrand(record)) {
            std::snprintf(bankName, sizeof bankName, "Traffic/%s%s",
                          names && names->trafficPrefix ? names->trafficPrefix : "",
                          names && names->trafficName ? names->trafficName : "");
            if (!Borrow(withInterior ? 1 : 0, kCarBankBody)) {
                return fail();
            }
            if (!slots[kCarBankBody].handle->Load(bankName, asyncLoad, slots[kCarBankBody].buffer,
                                                  kVehicleBankTrafficCapacity)) {
                return fail();
            }
        } else {
            if (!Borrow(1, kCarBankBody)) {
                return fail();
            }
            std::snprintf(bankName, sizeof bankName, "%s", names && names->bankName ? names->bankName : "");
            DisplayVehicleResource* body = slots[kCarBankBody].handle;
            // A false result does not end the load: the set is marked as defaulted and bankName is
            // loaded all the same. Only a failed Borrow or Load fails the set.
            if (!body->ResolveName(bankName, kVehicleBankBodyCapacity, bike != 0, true)) {
                defaulted = 1;
            }
            if (!body->Load(bankName, asyncLoad, slots[kCarBankBody].buffer, kVehicleBankBodyCapacity)) {
                return fail();
            }
            if (withInterior) {
                if (!Borrow(3, kCarBankInterior)) {
                    return fail();
                }
                char interior[kVehicleBankPathSize];
                std::snprintf(interior, sizeof interior, "%s_I", names && names->bankName ? names->bankName : "");
                DisplayVehicleResource* handle = slots[kCarBankInterior].handle;
                if (!handle->ResolveName(interior, kVehicleBankInteriorCapacity, bike != 0, true)) {
                    defaulted = 1;
                }
                if (!handle->Load(interior, asyncLoad, slots[kCarBankInterior].buffer, kVehicleBankInteriorCapacity)) {
                    return fail();
                }
            }
            // Both ends are borrowed even if they turn out to share one bank, because the mirror
            // needs the rear's handle and buffer. If only the second borrow fails, fail returns
            // the first.
            if (!Borrow(2, kCarBankFrontRim) || !Borrow(2, kCarBankRearRim)) {
                return fail();
            }
            const uint8_t* rimRecord = nullptr;
            if (rimChoice != -1) {
                rimRecord = db.GetCarRim(carId, rimChoice);
            }
            // Reached with no choice (-1) or with a rim this car does not have. rimChoice then
            // takes the default rim's index, so it names what is loaded; without a default rim it
            // keeps its value.
            if (!rimRecord) {
                rimRecord = GetDefaultRim(record);
                const int32_t index = db.FindCarRimIndex(record, rimRecord);
                rimChoice = rimRecord ? index : rimChoice;
            }
            if (rimRecord && !LoadRims(rimRecord, asyncLoad)) {
                return fail();
            }
            // LoadRims also returns true for a rim row lacking a name, with nothing loaded, hence
            // the test of the handle's state besides the missing record.
            if (!rimRecord || !slots[kCarBankFrontRim].handle || slots[kCarBankFrontRim].handle->GetState() == 0) {
                // No rims: the borrowed rim handles go back unused.
                GServiceCarDisplay* display = GetCarDisplayServicePtr();
                for (int32_t s : {kCarBankFrontRim, kCarBankRearRim}) {
                    if (slots[s].handle && slots[s].handle->GetState() == 0) {
                        display->ReturnBankSlot(slots[s]);
                        // An emptied front slot tells PollLoaded not to wait for rims, and keeps
                        // GiveBack from returning the slot again.
                        slots[s] = CarBankSlot{};
                    }
                }
            }
        }
    }
    // A blocking load is complete here, and a set without a body has nothing to wait for.
    // Otherwise loading stays 1 until PollLoaded sees the banks in.
    if (!asyncLoad || !slots[kCarBankBody].handle) {
        loading = 0;
        ready = 1;
    }
    return true;
}

// Both slots must already hold handles and the three names must not be null. With equal front and
// rear names one bank serves both ends; otherwise each end loads its own, the rear first.
// defaulted may be null.
bool LoadRimBanks(const CarRimNames& names, bool bike, CarBankSlot& front, CarBankSlot& rear, bool asyncLoad,
                  uint8_t* defaulted) {
    char name[kVehicleBankPathSize];
    char path[kVehicleBankPathSize];
    // A missing file falls back to the default rims; the front handle remembers it.
    auto resolve = [&](const char* rim, const char* fallback) {
        // Folder "F" and rim "R" give "rim/F/R". path serves only the existence test; Load gets
        // name, a buffer shared by both ends, so each resolve must come directly before its own
        // Load.
        std::snprintf(name, sizeof name, "rim/%s/%s", names.folder, rim);
        VehicleBankPath(name, path, sizeof path);
        if (!GetFileService().FileExists(path)) {
            std::snprintf(name, sizeof name, "%s", fallback);
            front.handle->defaulted = 1;
            if (defaulted) {
                *defaulted = 1;
            }
        }
    };
    if (std::strcmp(names.front, names.rear) == 0) {
        // The rear gets no Load of its own in this case, yet PollLoaded wants both ends at
        // kVehicleBankLoaded. Setting the state by hand leaves readiness to the front handle.
        rear.handle->state = kVehicleBankLoaded;
        front.handle->SetMirror(rear.handle, rear.buffer, kVehicleBankRimCapacity);
    } else {
        resolve(names.rear, bike ? "rim\\Vantor\\Strale_R_01" : "rim\\Default\\Default_F_01");
        if (!rear.handle->Load(name, asyncLoad, rear.buffer, kVehicleBankRimCapacity)) {
            return false;
        }
    }
    resolve(names.front, bike ? "rim\\Vantor\\Strale_F_01" : "rim\\Default\\Default_F_01");
    return front.handle->Load(name, asyncLoad, front.buffer, kVehicleBankRimCapacity);
}

bool CarResources::LoadRims(const uint8_t* record, bool asyncLoad) {
    const CarRimNames names = GetRimNames(GetDatabaseService(), record);
    if (!names.folder || !names.front || !names.rear) {
        return true;  // a rim without names: the car goes without rims
    }
    return LoadRimBanks(names, bike != 0, slots[kCarBankFrontRim], slots[kCarBankRearRim], asyncLoad, &defaulted);
}

// Meant to be called repeatedly after an asynchronous Load. Once every held bank is in, loading
// drops to 0 and later calls return the stored flag without asking the handles again.
uint8_t CarResources::PollLoaded() {
    if (!loading || !slots[kCarBankBody].handle) {
        return ready;
    }
    auto loaded = [](const CarBankSlot& s) { return s.handle->GetState() == kVehicleBankLoaded; };
    bool all = loaded(slots[kCarBankBody]);
    if (slots[kCarBankInterior].handle) {
        all = all && loaded(slots[kCarBankInterior]);
    }
    if (slots[kCarBankFrontRim].handle) {
        // The rear handle is tested for null before its state is read; a front rim without a rear
        // one keeps the set from becoming ready.
        all = all && loaded(slots[kCarBankFrontRim]) && slots[kCarBankRearRim].handle && loaded(slots[kCarBankRearRim]);
    }
    if (all) {
        loading = 0;
        ready = 1;
    }
    return ready;
}

// Does nothing while references remain or when the set is neither loading nor ready, so users must
// drop their references first.
void CarResources::Release() {
    // A set still loading gives its handles back too: each waits for its file before it lets go.
    if ((!ready && !loading) || referenceCount > 0) {
        return;
    }
    GiveBack();
    sound = 0;
    if (bankHolder.IsOpen()) {
        physics = 0;
    }
    loading = ready = 0;
}

// Fills the description from the body bank, then passes it to the physics. The fields are cleared
// first, so a set without a body bank installs with null pointers and no torque points. The
// pointers lead into the bank's own memory, which must stay held while they are read.
qvPhysVehicle* CarResources::InstallPhysVehicle(CarInstallDesc& desc, bool installNow) {
    desc.torquePoints = nullptr;
    desc.pointCount = 0;
    desc.modelData = nullptr;
    DisplayVehicleResource* body = slots[kCarBankBody].handle;
    if (body && body->GetPhysicsData() && body->GetPhysicsSize() >= 4) {
        const uint8_t* data = body->GetPhysicsData();
        const uint32_t count = qvSysReadLE32(data);
        // The data is a 32-bit count followed by pairs of floats: 10 points need 4 + 10 * 8 = 84
        // bytes. The sum is done in 64 bits because a count of 0x20000000 would wrap to 4 in 32
        // bits and pass the size test.
        const uint64_t need = 4 + uint64_t{count} * kTorquePointFloats * sizeof(float);
        if (need <= body->GetPhysicsSize()) {
            desc.pointCount = static_cast<int32_t>(count);
            desc.torquePoints = reinterpret_cast<const float*>(data + 4);
        } else {
            QV_LOG_ERR(g_gameLibrary, "CarResources::InstallPhysVehicle: %u torque points pass the %u bytes of \"%s\"",
                       count, body->GetPhysicsSize(), body->GetResourceName());
        }
    }
    if (body && body->GetCollision()) {
        desc.modelData = body->GetCollision();
    }
    GServiceCarState* service = GetCarStateServicePtr();
    // The car-state service's physics is preferred; the global physics service stands in when
    // there is no such service.
    return (service ? *service->GetPhysics() : GetPhysicsService()).InstallCar(desc, installNow);
}

// ---- the pool ----

CarResourcesPool::CarResourcesPool() {
    // All sets start free. Acquire searches from the top, so the last set is handed out first.
    for (int32_t i = 0; i < kCarResourcesCount; ++i) {
        freeStack[i] = &sets[i];
    }
}

CarResourcesPool::~CarResourcesPool() = default;

int32_t CarResourcesPool::IndexOf(const CarResources* set) const {
    for (int32_t i = 0; i < kCarResourcesCount; ++i) {
        if (&sets[i] == set) {
            return i;
        }
    }
    return -1;
}

// Moves a set from the free stack to the end of the active list, or returns null when all are
// taken. The set's contents are untouched; loading it is up to the caller.
CarResources* CarResourcesPool::Acquire() {
    if (count >= kCarResourcesCount) {
        return nullptr;
    }
    int32_t top = kCarResourcesCount - 1;
    while (top >= 0 && !freeStack[top]) {
        --top;
    }
    if (top < 0) {
        return nullptr;
    }
    CarResources* set = freeStack[top];
    freeStack[top] = nullptr;
    active[count++] = set;
    inUse[IndexOf(set)] = 1;
    return set;
}

// Ignores pointers from outside the pool and sets that are not active, so a repeated release
// cannot put a set on the free stack twice. The banks are not given back here; that is the work of
// CarResources::Release.
void CarResourcesPool::Release(CarResources* set) {
    const int32_t index = IndexOf(set);
    if (index < 0) {
        return;
    }
    int32_t at = -1;
    for (int32_t i = 0; i < count; ++i) {
        if (active[i] == set) {
            at = i;
            break;
        }
    }
    if (at < 0) {
        return;
    }
    // Filling the lowest hole keeps the free entries packed from index 0, as Acquire empties the
    // highest one.
    for (int32_t i = 0; i < kCarResourcesCount; ++i) {
        if (!freeStack[i]) {
            freeStack[i] = set;
            break;
        }
    }
    // Closes the gap and keeps the order: releasing B from A, B, C leaves A, C and a null in the
    // last place.
    for (int32_t i = at; i + 1 < count; ++i) {
        active[i] = active[i + 1];
    }
    active[--count] = nullptr;
    inUse[index] = 0;
}

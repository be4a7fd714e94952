/*
 * Builds the pages of the physics debug menu and runs the callbacks that keep them in step with
 * the simulation. Many items edit copies held in one shared PhysicsTuningState: a build function
 * fills the copies from the service or the selected car, the menu changes them, and the callback
 * of a hidden "disp" item writes them back and prints the page's text. The build therefore has to
 * come first, or old copies would reach the car. The torque, details and clutch callbacks hold the
 * service lock while they write, because the physics step reads the same values.
 */
#include "physics/PhysicsTuningPages.h"

#include <algorithm>
#include <cmath>

#include "physics/GServicePhysics.h"
#include "physics/PhysicsEngineGraph.h"
#include "physics/PhysicsVehicleDebug.h"
#include "qvDebug/qvDebug.h"
#include "qvDebug/qvDebugPageTable.h"
#include "qvDev/qvDev.h"
#include "qvMath/qvMathMatrix.h"
#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/qvPhysEngine.h"
#include "qvPhysVehicle/qvPhysWheel.h"

// Pairs each menu label with a bit number in the service's featureFlags. The index in this table
// is also the index in drawBits, so both loops over it must use the same order. Bits 4 and 6 have
// no entry and are left as they are by the page.
const PhysicsDrawBit kPhysicsDrawBits[kPhysicsDrawBitCount] = {
    {"PHYSICS_DRAW_CARPHYS", 9},       {"PHYSICS_DRAW_MODE_PROFILE", 0}, {"PHYSICS_DRAW_MODE_OBJECTS", 1},
    {"PHYSICS_DRAW_MODE_ROADS", 2},    {"PHYSICS_DRAW_MODE_FORCE", 3},   {"PHYSICS_DRAW_MODE_HM", 5},
    {"PHYSICS_DRAW_CAR_DOME", 7},      {"PHYSICS_DRAW_LINEAR_CAST", 8},  {"PHYSICS_DRAW_FFBGRAPH", 10},
    {"PHYSICS_DRAW_G_GRAPH", 11},
};

namespace {

// An inertia of 0.2 shows as 50, and one step of the integer changes it by 0.004.
constexpr float kEngineInertiaScale = 250.0f;  // the page's integer = inertia x 250
constexpr float kHundred = 100.0f;
constexpr int32_t kTeleportTextX = 300;
constexpr int32_t kTeleportTextY = 280;
constexpr int32_t kPauseRequest = 1;
constexpr int32_t kResumeRequest = 2;

void Int(qvDebugMenu& menu, const char* label, int32_t* value, int32_t min, int32_t max) {
    qvDebugMenuIntItem(label, value, min, max, 1).AddTo(menu);
}

// The item is not shown; it is there to carry the page's callback.
void Hidden(qvDebugMenu& menu, const char* label, qvDebugMenuCallback function) {
    qvDebugMenuCallbackItem(label, function, kDebugItemHidden).AddTo(menu);
}

// Rounds to the nearest integer where a plain cast would cut off: 0.456 times 100 becomes 46, not
// 45.
int32_t Scaled(float value, float scale) { return static_cast<int32_t>(std::lround(value * scale)); }

// Pause (1) or resume (2) of a vehicle, posted under the lock.
void PostPause(qvPhysVehicle& vehicle, int32_t request) {
    // The lock is taken here, and the callers in this file do not hold it when they call. A
    // request other than kPauseRequest resumes the car.
    qvSysMutexLock hold(GetPhysicsService().lock);
    if (request == kPauseRequest) {
        vehicle.RequestPause(0);
    } else {
        vehicle.RequestResume(0);
    }
}

// "PAD_PLUS" on the keyboard moves the pages to the next car, from the pages' frame callbacks.
void FollowPadPlus() {
    // The device and the control are looked up on each call and either may be missing, in which
    // case the selection stays as it is.
    qvDevDevice* keyboard = g_qvDev.FindDevice(QV_DEV_KEYBOARD, 0);
    const qvDevControl* key = keyboard ? keyboard->FindControlByName("PAD_PLUS") : nullptr;
    if (key && key->WasPressed()) {
        PhysicsSelectNextDebugVehicle();
    }
}

// The number entry from the keyboard's digit row ("CLOSE_BRACKET", the key that types ')' on the
// game's home layout, moves on).
void ReadTeleportKeys() {
    qvDevDevice* keyboard = g_qvDev.FindDevice(QV_DEV_KEYBOARD, 0);
    if (!keyboard) {
        return;
    }
    // The position in the array is the digit, so the order must stay 0 to 9.
    static const char* const kDigits[10] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    for (int32_t d = 0; d < 10; ++d) {
        const qvDevControl* key = keyboard->FindControlByName(kDigits[d]);
        if (key && key->WasPressed()) {
            PhysicsTeleportDigit(d);
        }
    }
    const qvDevControl* next = keyboard->FindControlByName("CLOSE_BRACKET");
    // Tested after the digits: when both are pressed in one frame, the digit still goes to the
    // current number.
    if (next && next->WasPressed()) {
        PhysicsTeleportNextNumber();
    }
}

}  // namespace

// Appends a decimal digit to the coordinate being entered. The first digit replaces the unset
// mark; after that, 12 followed by 5 becomes 125. The limit is tested before the multiplication,
// so the largest result is 9999999, far from overflowing 32 bits.
void PhysicsTeleportDigit(int32_t digit) {
    PhysicsTuningState& t = GetPhysicsTuning();
    int32_t& n = t.position[t.entryIndex];
    constexpr int32_t kLimit = 1000000;  // far past the island: more digits are ignored
    if (n == kTeleportUnset) {
        n = digit;
    } else if (n < kLimit) {
        n = n * 10 + digit;
    }
}

void PhysicsTeleportNextNumber() {
    PhysicsTuningState& t = GetPhysicsTuning();
    // After the third number the entry returns to the first one. Its digits are kept, so further
    // typing appends to them.
    t.entryIndex = (t.entryIndex + 1) % 3;
}

// A single state for all pages, kept until the program ends. Menu items hold pointers into it, so
// it must not move or be rebuilt while a page is open.
PhysicsTuningState& GetPhysicsTuning() {
    static PhysicsTuningState state;
    return state;
}

// Returns the car the pages work on: the selected slot while it is in range and installed,
// otherwise the player's car. The result can be null when there is no player car either, so
// callers have to test it.
qvPhysVehicle* PhysicsDebugVehicle() {
    GServicePhysics& service = GetPhysicsService();
    if (GetPhysicsTuning().debugVehicleSlot >= 0 && service.vehicles && GetPhysicsTuning().debugVehicleSlot < service.vehicleCount &&
        service.vehicles[GetPhysicsTuning().debugVehicleSlot].isInstalled) {
        return &service.vehicles[GetPhysicsTuning().debugVehicleSlot];
    }
    return service.playerVehicle;
}

bool PhysicsSelectNextDebugVehicle() {
    GServicePhysics& service = GetPhysicsService();
    if (!service.vehicles || service.vehicleCount <= 0) {
        return false;
    }
    const qvPhysVehicle* current = PhysicsDebugVehicle();
    // The subtraction gives a slot only because the car lies in the service's array. Without a
    // current car, -1 makes the search begin at slot 0.
    const int32_t from = current ? static_cast<int32_t>(current - service.vehicles) : -1;
    // The search wraps around: from slot 6 of 8 it tries 7, then 0. The last step comes back to
    // the starting slot, so a car that is alone stays selected and the result is still true.
    for (int32_t step = 1; step <= service.vehicleCount; ++step) {
        const int32_t slot = (from + step + service.vehicleCount) % service.vehicleCount;
        if (service.vehicles[slot].isInstalled) {
            GetPhysicsTuning().debugVehicleSlot = slot;
            return true;
        }
    }
    return false;
}

void PhysicsTuningRegisterPages() {
    static const qvDebugMenuPage kPages[] = {
        {"Bitos", kPhysicsMenuName, PhysicsBuildBitosPage, nullptr, "PAD_1"},
        {"SteerFilters", kPhysicsMenuName, PhysicsBuildSteerFiltersPage, nullptr, "PAD_2"},
        {"Electronic", kPhysicsMenuName, PhysicsBuildElectronicPage, nullptr, "PAD_3"},
        {"InitVars", kPhysicsMenuName, PhysicsBuildInitVarsPage, nullptr, "PAD_4"},
        {"ShowTorque", kPhysicsMenuName, PhysicsBuildShowTorquePage, nullptr, "PAD_5"},
        {"ShowDetails", kPhysicsMenuName, PhysicsBuildShowDetailsPage, nullptr, "PAD_6"},
        {"ShowClutch", kPhysicsMenuName, PhysicsBuildShowClutchPage, nullptr, "PAD_7"},
        {"Teleport", kPhysicsMenuName, PhysicsBuildTeleportPage, nullptr, "PAD_8"},
    };
    qvDebugPageTable& table = qvDebugGetPageTable();
    for (const qvDebugMenuPage& page : kPages) {
        // Pages already in the table are skipped, so a repeated call adds no duplicates.
        if (!qvDebugFindMenuPage(table, page.parent, page.name)) {
            qvDebugAddMenuPage(table, page);
        }
    }
    // "PhysMecha" is a group of its own: the mechanisms list their pages under it.
}

namespace {

void ShowPhysicsMemory(qvDebugHandle) { GetPhysicsService().ShowMemoryPage(); }

constexpr qvDebugPageCommand kNoCommands[] = {{nullptr, 0, nullptr, nullptr}};

}  // namespace

const qvDebugPage g_physicsMemoryPage = {nullptr, nullptr, &ShowPhysicsMemory, kNoCommands};

void PhysicsMemoryPageRegister() {
    qvDebug& library = qvDebugGetLibrary();
    for (int32_t i = 0; i < library.registries.pageCount; ++i) {
        // The page is recognised by its address, which makes registering it a second time
        // harmless.
        if (library.registries.pages[i] == &g_physicsMemoryPage) {
            return;
        }
    }
    qvDebugRegisterLibrary(library, &g_physicsMemoryPage);
}

// ---- "Bitos" ----

void PhysicsBuildBitosPage(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    if (!menu) {
        return;
    }
    GServicePhysics& service = GetPhysicsService();
    PhysicsTuningState& t = GetPhysicsTuning();
    // The copies start from the live settings, so the first PhysicsBitosSync after opening the
    // page changes nothing by itself.
    t.drawDebug = service.debugPageOn != 0;
    t.drawCamRayCast = service.collisionReportOn != 0;
    t.simulationMode = GetDrivingGlobals().simulationMode;
    // The page shows the opposite of the stored flag: 1 means the road casts are on.
    // PhysicsBitosSync turns it round again.
    t.roadRaycast = GetDrivingGlobals().roadCastsOff ? 0 : 1;
    for (int32_t i = 0; i < kPhysicsDrawBitCount; ++i) {
        // The shift binds tighter than the mask: flags of 0x200 moved down by 9 leave 1, which
        // ticks PHYSICS_DRAW_CARPHYS.
        t.drawBits[i] = (service.featureFlags >> kPhysicsDrawBits[i].bit & 1u) != 0;
    }
    // Marks the shown value as already applied, so opening the page posts neither a pause nor a
    // resume.
    t.appliedPauseCar = t.pauseCar;
    qvDebugMenuBoolItem("DRAW DEBUG", &t.drawDebug).AddTo(*menu);
    qvDebugMenuBoolItem("DRAW CAM RAY CAST", &t.drawCamRayCast).AddTo(*menu);
    qvDebugMenuBoolItem("SIMULATION MODE", &t.simulationMode).AddTo(*menu);
    qvDebugMenuBoolItem("DRAW SUSPENSION MODE", &t.drawSuspensionMode).AddTo(*menu);
    for (int32_t i = 0; i < kPhysicsDrawBitCount; ++i) {
        qvDebugMenuBoolItem(kPhysicsDrawBits[i].label, &t.drawBits[i]).AddTo(*menu);
    }
    Int(*menu, "PHYSICS ROAD RAYCAST", &t.roadRaycast, 0, 1);
    Int(*menu, "REPLAY MODE", &t.replayMode, 0, 3);
    Int(*menu, "PAUSE/UNPAUSE CAR", &t.pauseCar, 0, 1);
    // The developer tools of the service's Update: the trainer, its next command, the calibration.
    t.trainerOn = t.appliedTrainerOn = service.trainer.state != kTrainerOff;
    // Both copies are set together for the same reason: only a later change by the user counts as
    // a request.
    t.calibrate = t.appliedCalibrate = service.calibrationRequested != 0;
    qvDebugMenuBoolItem("PHYSICS TRAINER", &t.trainerOn).AddTo(*menu);
    // Bound directly to the trainer's own field, without a copy, so a change takes effect without
    // the sync callback.
    Int(*menu, "TRAINER COMMAND", &service.trainer.command, 0, kTrainerCommandCount - 1);
    qvDebugMenuBoolItem("CALIBRATE DEVICES", &t.calibrate).AddTo(*menu);
    // The shuttle: its two places from where the player's car stands, and its speed (0: off).
    qvDebugMenuCallbackItem("SHUTTLE PLACE A", PhysicsShuttlePlaceA, kDebugItemAction).AddTo(*menu);
    qvDebugMenuCallbackItem("SHUTTLE PLACE B", PhysicsShuttlePlaceB, kDebugItemAction).AddTo(*menu);
    qvDebugMenuIntItem("SHUTTLE SPEED", &service.shuttle.speedKmh, 0, kShuttleMaxKmh, kShuttleKmhStep).AddTo(*menu);
    Hidden(*menu, "disp", PhysicsBitosSync);
}

// Reports 0 when the service recorded the place and -1 when it could not.
int PhysicsShuttlePlaceA(qvDebugHandle) { return GetPhysicsService().RecordShuttlePlace(0) ? 0 : -1; }

int PhysicsShuttlePlaceB(qvDebugHandle) { return GetPhysicsService().RecordShuttlePlace(1) ? 0 : -1; }

// Carries the page's settings over to the service. Plain switches are copied on each call, while
// pause, trainer and calibration act only when their value differs from the one last applied;
// otherwise a ticked box would send its request again each time. The status text is printed last,
// from the updated state.
int PhysicsBitosSync(qvDebugHandle handle) {
    FollowPadPlus();
    GServicePhysics& service = GetPhysicsService();
    PhysicsTuningState& t = GetPhysicsTuning();
    service.debugPageOn = t.drawDebug ? 1 : 0;
    service.collisionReportOn = t.drawCamRayCast ? 1 : 0;
    GetDrivingGlobals().simulationMode = t.simulationMode;
    GetDrivingGlobals().roadCastsOff = t.roadRaycast == 0;
    // The new flags are put together in a local copy, so the shared word changes in a single store
    // and bits outside the table keep their value.
    uint32_t flags = service.featureFlags;
    for (int32_t i = 0; i < kPhysicsDrawBitCount; ++i) {
        const uint32_t bit = 1u << kPhysicsDrawBits[i].bit;
        flags = t.drawBits[i] ? (flags | bit) : (flags & ~bit);
    }
    // The lock is taken only when something changed, which spares the physics step needless
    // waiting while the page is merely open.
    if (flags != service.featureFlags) {
        qvSysMutexLock hold(service.lock);  // the force-feedback pass reads its graph bit in the step
        service.featureFlags = flags;
    }
    if (service.replay.poseModeOverride != t.replayMode) {
        qvSysMutexLock hold(service.lock);  // the step reads it
        service.replay.poseModeOverride = t.replayMode;
    }
    if (t.pauseCar != t.appliedPauseCar) {
        // Recorded before the car is looked up: with no car to act on, the change is dropped and
        // not tried again on the next call.
        t.appliedPauseCar = t.pauseCar;
        if (qvPhysVehicle* vehicle = PhysicsDebugVehicle()) {
            PostPause(*vehicle, t.pauseCar ? kPauseRequest : kResumeRequest);
        }
    }
    if (t.trainerOn != t.appliedTrainerOn) {
        // Remembering the new value first makes each change of the box start or stop the trainer
        // exactly once.
        t.appliedTrainerOn = t.trainerOn;
        if (t.trainerOn) {
            service.StartTrainer();
        } else {
            service.StopTrainer();
        }
    }
    if (t.calibrate != t.appliedCalibrate) {
        t.appliedCalibrate = t.calibrate;
        if (t.calibrate) {
            service.RequestCalibration();
        } else {
            service.calibrationRequested = 0;
        }
    }
    t.calibrate = t.appliedCalibrate = service.calibrationRequested != 0;  // off again once the file is written
    qvSysMutexLock hold(service.lock);  // the step writes what the status shows
    PhysicsStatusDisplay(qvDebugPageLibrary(handle), service);
    return 0;
}

void PhysicsBuildSteerFiltersPage(qvDebugHandle) {}

// The player car's driving-help tables: ABS and traction-control speeds (0..300 by 3) and values
// (0..20 by 0.1).
void PhysicsBuildElectronicPage(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    qvPhysVehicle* player = GetPhysicsService().playerVehicle;
    if (!menu || !player) {
        return;
    }
    // This page works on the player's car, not on the selected one. Its items point straight into
    // the car's tuning, so it needs no write-back callback, but the car has to outlive the page.
    VehicleTuning& t = player->tuning;
    // The two lambdas fix the ranges. They capture the menu pointer by reference, which is sound
    // because they are used only inside this function.
    auto speed = [&](const char* label, float* value) {
        qvDebugMenuFloatItem(label, value, 0.0f, 300.0f, 3.0f).AddTo(*menu);
    };
    auto amount = [&](const char* label, float* value) {
        qvDebugMenuFloatItem(label, value, 0.0f, 20.0f, 0.1f).AddTo(*menu);
    };
    speed("ABS Low Speed", &t.absSpeed[0]);
    speed("ABS Mid Speed", &t.absSpeed[1]);
    speed("ABS Fast Speed", &t.absSpeed[2]);
    amount("ABS Low Value", &t.absValue[0]);
    amount("ABS Mid Value", &t.absValue[1]);
    amount("ABS Fast Value", &t.absValue[2]);
    amount("TC Low  Trigger", &t.tcTrigger[0]);
    amount("TC Fast Trigger", &t.tcTrigger[1]);
    amount("TC Low  Value", &t.tcValue[0]);
    amount("TC Fast Value", &t.tcValue[1]);
    // Only row 0 of the straight-line triggers is on the page. They use the speed range of 0 to
    // 300, unlike the two TC triggers above.
    speed("TC Straight Low  Trigger", &t.tcStraightTrigger[0][0]);
    speed("TC Straight Mid  Trigger", &t.tcStraightTrigger[0][1]);
    speed("TC Straight Fast Trigger", &t.tcStraightTrigger[0][2]);
    amount("TC Straight Low  Value", &t.tcStraightValue[0]);
    amount("TC Straight Mid  Value", &t.tcStraightValue[1]);
    amount("TC Straight Fast Value", &t.tcStraightValue[2]);
}

void PhysicsBuildInitVarsPage(qvDebugHandle handle) {
    if (qvDebugMenu* menu = qvDebugMenuOf(handle)) {
        Int(*menu, "dummy", &GetPhysicsTuning().dummy, 0, 0);
    }
}

// ---- "ShowTorque" ----

void PhysicsBuildShowTorquePage(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    if (!menu) {
        return;
    }
    PhysicsTuningState& t = GetPhysicsTuning();
    // Without a car the copies keep their earlier contents, and the items are added all the same.
    if (const qvPhysVehicle* v = PhysicsDebugVehicle()) {
        t.engineInertia = v->drivetrain.engine ? Scaled(v->drivetrain.engine->inertia, kEngineInertiaScale) : 0;
        t.gearboxInertia = Scaled(v->drivetrain.gearboxInertia, kHundred);
        // Held in whole units without a scale: 72.4 is shown, and later written back, as 72.
        t.gripCoef = static_cast<int32_t>(std::lround(v->gripCoef));
        t.accelCapacity = Scaled(v->accelCapacity, kHundred);
        t.brakeCapacity = Scaled(v->brakeCapacity, kHundred);
        t.overturnCapacity = Scaled(v->overturnCapacity, kHundred);
    }
    Int(*menu, "Engine Inertia", &t.engineInertia, 0, 0);
    Int(*menu, "Gearbox Inertia", &t.gearboxInertia, 0, 0);
    Int(*menu, "Grip Coef", &t.gripCoef, 0, 0);
    Int(*menu, "Accel Capacity", &t.accelCapacity, 0, 0);
    Int(*menu, "Brake Capacity", &t.brakeCapacity, 0, 0);
    Int(*menu, "Overturn Capacity", &t.overturnCapacity, 0, 0);
    // This item edits the global value itself; the callback below only passes it on to the car.
    qvDebugMenuFloatItem("Resist vs Grip Coef", &GetDrivingGlobals().resistVsGrip, 0.0f, 10.0f, 0.05f).AddTo(*menu);
    Hidden(*menu, "disp", PhysicsShowTorqueWriteBack);
}

// Turns the page's integers back into the car's values under the lock, prints the engine text and
// posts the torque graph. The divisors must match the factors used in the build function, or each
// pass would change the car.
int PhysicsShowTorqueWriteBack(qvDebugHandle handle) {
    FollowPadPlus();
    qvPhysVehicle* v = PhysicsDebugVehicle();
    if (!v) {
        return 0;
    }
    const PhysicsTuningState& t = GetPhysicsTuning();
    // The physics thread reads these values at every step.
    qvSysMutexLock hold(GetPhysicsService().lock);
    if (v->drivetrain.engine) {
        // The reverse of Scaled: 50 on the page becomes an inertia of 0.2.
        v->drivetrain.engine->inertia = static_cast<float>(t.engineInertia) / kEngineInertiaScale;
    }
    v->drivetrain.gearboxInertia = static_cast<float>(t.gearboxInertia) / kHundred;
    v->accelCapacity = static_cast<float>(t.accelCapacity) / kHundred;
    v->brakeCapacity = static_cast<float>(t.brakeCapacity) / kHundred;
    v->overturnCapacity = static_cast<float>(t.overturnCapacity) / kHundred;
    v->gripCoef = static_cast<float>(t.gripCoef);
    // Called after gripCoef is stored, so whatever the refresh reads from the car is already up to
    // date.
    v->RefreshWheelGrip(GetDrivingGlobals().resistVsGrip);
    PhysicsEngineDisplay(qvDebugPageLibrary(handle), *v);
    GServicePhysics& service = GetPhysicsService();
    // The batch is asked for only when there is an engine to plot.
    qvRenderBatch* graph = v->drivetrain.engine ? service.TorqueGraphBatch() : nullptr;
    // Posted only when the graph was really drawn; an engine without a rev limit, for example,
    // returns false and leaves nothing to show.
    if (graph && DrawTorqueGraph(*graph, *v->drivetrain.engine)) {
        service.PostDebugBatch(graph);
    }
    return 0;
}

namespace {

constexpr float kMillimetres = 1000.0f;

// The first wheel of the front (rear false) or the rear axle, or null.
qvPhysWheel* AxleWheel(qvPhysVehicle& v, bool rear) {
    // The flag is reduced to a bool before the comparison, so any nonzero value counts as rear. A
    // car without wheels, or without one on that axle, gives null.
    for (int32_t i = 0; v.drivetrain.wheels && i < v.drivetrain.wheelCount; ++i) {
        if ((v.drivetrain.wheels[i].isRearWheel != 0) == rear) {
            return &v.drivetrain.wheels[i];
        }
    }
    return nullptr;
}

}  // namespace

void PhysicsBuildShowDetailsPage(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    if (!menu) {
        return;
    }
    PhysicsTuningState& t = GetPhysicsTuning();
    if (qvPhysVehicle* v = PhysicsDebugVehicle()) {
        const qvPhysWheel* front = AxleWheel(*v, false);
        const qvPhysWheel* rear = AxleWheel(*v, true);
        // The sign is turned so that a hub below the origin reads as a positive height: y = -0.35
        // shows as 350 mm. One wheel speaks for its whole axle.
        t.rideHeightFront = front ? Scaled(-front->restHubPosition.y, kMillimetres) : 0;
        t.rideHeightRear = rear ? Scaled(-rear->restHubPosition.y, kMillimetres) : 0;
        t.sharpness = Scaled(v->drivetrain.steeringSharpness, kHundred);
    }
    DrivingGlobals& g = GetDrivingGlobals();
    // Two-element bands, lower end first, copied so that the items edit the page's values and not
    // the globals the step is reading.
    std::copy(g.latGripSpeed, g.latGripSpeed + 2, t.latGripSpeed);
    std::copy(g.latGripCoef, g.latGripCoef + 2, t.latGripCoef);
    Int(*menu, "Ride Height Max Front", &t.rideHeightFront, 0, 0);
    Int(*menu, "Ride Height Max  Rear", &t.rideHeightRear, 0, 0);
    // This item and the next point at the globals directly, so their changes do not pass through
    // the callback.
    qvDebugMenuFloatItem("Susp Length Coef", &g.springGlobal, 0.0f, 10.0f, 0.1f).AddTo(*menu);
    qvDebugMenuFloatItem("Susp Rate Coef", &g.suspensionRateCoef, 0.0f, 10.0f, 0.1f).AddTo(*menu);
    Int(*menu, "Sharpness", &t.sharpness, 0, 0);
    auto grip = [&](const char* label, float* value) {
        qvDebugMenuFloatItem(label, value, 0.0f, 200.0f, 0.1f).AddTo(*menu);
    };
    grip("Hack Lat Grip Speed Min", &t.latGripSpeed[0]);
    grip("Hack Lat Grip Speed Max", &t.latGripSpeed[1]);
    grip("Hack Lat Grip Coef Min", &t.latGripCoef[0]);
    grip("Hack Lat Grip Coef Max", &t.latGripCoef[1]);
    grip("Torque over mass", &t.torqueOverMass);
    grip("Power over mass", &t.powerOverMass);
    Hidden(*menu, "disp", PhysicsShowDetailsWriteBack);
}

// Writes the ride heights, steering sharpness and grip band back under one lock, so a physics step
// sees either none or all of them changed. The statistics follow while the lock is still held,
// which keeps the printed values from one moment.
int PhysicsShowDetailsWriteBack(qvDebugHandle handle) {
    FollowPadPlus();
    qvPhysVehicle* v = PhysicsDebugVehicle();
    if (!v) {
        return 0;
    }
    PhysicsTuningState& t = GetPhysicsTuning();
    // The physics thread reads the rest heights, the sharpness and the grip help's band at every step.
    qvSysMutexLock hold(GetPhysicsService().lock);
    for (int32_t i = 0; v->drivetrain.wheels && i < v->drivetrain.wheelCount; ++i) {
        qvPhysWheel& wheel = v->drivetrain.wheels[i];
        // Both wheels of an axle get the same height, even if they differed before.
        const int32_t mm = wheel.isRearWheel ? t.rideHeightRear : t.rideHeightFront;
        // The reverse of the build function's conversion: 350 mm becomes y = -0.35.
        wheel.restHubPosition.y = -static_cast<float>(mm) / kMillimetres;
    }
    v->drivetrain.steeringSharpness = static_cast<float>(t.sharpness) / kHundred;
    DrivingGlobals& g = GetDrivingGlobals();
    std::copy(t.latGripSpeed, t.latGripSpeed + 2, g.latGripSpeed);
    std::copy(t.latGripCoef, t.latGripCoef + 2, g.latGripCoef);
    // These two go the other way, from the car to the page, so they are readouts and anything
    // typed into them is overwritten here.
    t.torqueOverMass = v->torqueOverMass;
    t.powerOverMass = v->powerOverMass;
    PhysicsStatisticsDisplay(qvDebugPageLibrary(handle), GetPhysicsService(), *v);
    return 0;
}

// ---- "ShowClutch" ----

namespace {

// The clutch controller's start-from-rest values, in page order: the launch speed's two factors (of
// the idle and of the peak-power speed), the engaged threshold, the engine acceleration below which
// the clutch slips back, and the engage gains at closed and at full throttle.
float* ClutchValue(qvPhysDrivetrain& d, int32_t i) {
    // The array is the one place that ties an index to a field; the labels on the page and the
    // printed text follow the same order. The index is not checked and has to lie between 0 and
    // kClutchValueCount - 1.
    float* const values[kClutchValueCount] = {&d.launchLowFactor,  &d.launchHighFactor, &d.engagedThreshold,
                                              &d.launchAccelLimit, &d.launchGainLow,    &d.launchGainHigh};
    return values[i];
}

}  // namespace

void PhysicsBuildShowClutchPage(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    qvPhysVehicle* v = PhysicsDebugVehicle();
    if (!menu || !v) {
        return;
    }
    PhysicsTuningState& t = GetPhysicsTuning();
    for (int32_t i = 0; i < kClutchValueCount; ++i) {
        t.clutch[i] = *ClutchValue(v->drivetrain, i);
    }
    // Remembers which car the copies belong to. PhysicsShowClutchFrame relies on it to decide the
    // direction of the exchange.
    t.clutchSlot = static_cast<int32_t>(v - GetPhysicsService().vehicles);
    auto coef = [&](const char* label, float* value) {
        qvDebugMenuFloatItem(label, value, 0.0f, 10.0f, 0.05f).AddTo(*menu);
    };
    coef("Omega Idle    Coef", &t.clutch[0]);
    coef("Omega Max     Coef", &t.clutch[1]);
    coef("Val released  Coef", &t.clutch[2]);
    // This limit is an acceleration of zero or below, hence a range of its own that ends at 0.
    qvDebugMenuFloatItem("Min Omega Accel", &t.clutch[3], -200.0f, 0.0f, 0.1f).AddTo(*menu);
    coef("Up Min Throttle", &t.clutch[4]);
    coef("Up Max Throttle", &t.clutch[5]);
    Hidden(*menu, "disp", PhysicsShowClutchFrame);
}

// Exchanges the six values with the selected car. If the car is the one the copies came from, the
// page wins; if the selection has moved, the car wins and the page is refilled. Moving from slot 2
// to slot 3 thus loads the values of car 3 first, and edits reach it from the next call on.
int PhysicsShowClutchFrame(qvDebugHandle handle) {
    FollowPadPlus();
    qvPhysVehicle* v = PhysicsDebugVehicle();
    if (!v) {
        return 0;
    }
    PhysicsTuningState& t = GetPhysicsTuning();
    GServicePhysics& service = GetPhysicsService();
    // The clutch controller reads the values in every drivetrain sub-step.
    qvSysMutexLock hold(service.lock);
    // Taken after FollowPadPlus has run, so a key press in this frame is already noticed here.
    const int32_t slot = static_cast<int32_t>(v - service.vehicles);
    for (int32_t i = 0; i < kClutchValueCount; ++i) {
        float& value = *ClutchValue(v->drivetrain, i);
        if (slot == t.clutchSlot) {
            value = t.clutch[i];
        } else {
            t.clutch[i] = value;  // "PAD_PLUS" moved on: the page shows the new car's values
        }
    }
    // Updated only after the loop. Set earlier, the comparison would match at once and the old
    // car's values would be written into the new one.
    t.clutchSlot = slot;
    PhysicsClutchDisplay(qvDebugPageLibrary(handle), *v);
    return 0;
}

// ---- "Teleport" ----

void PhysicsBuildTeleportPage(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    if (!menu) {
        return;
    }
    PhysicsTuningState& t = GetPhysicsTuning();
    Int(*menu, "ENTER POS", &t.enterPos, 0, 9);
    Int(*menu, "DO IT", &t.doIt, 0, 9);
    qvDebugMenuCallbackItem("SATELLIZE", PhysicsSatellize, kDebugItemAction).AddTo(*menu);
    Hidden(*menu, "disp", PhysicsTeleportFrame);
}

// Handles the entry of a position and then the teleport, which advances by at most one state per
// call: pause the car, request the move, wait for the area to load and place the car, then resume.
// Spreading it over several calls leaves the world time to stream in the target area.
int PhysicsTeleportFrame(qvDebugHandle handle) {
    PhysicsTuningState& t = GetPhysicsTuning();
    qvDebug& text = qvDebugPageLibrary(handle);
    qvDebugSetCursorX(text, kTeleportTextX);
    text.cursorY = kTeleportTextY;
    if (t.enterPos) {
        // Clears the numbers only on the first call of an entry. Without this flag each call would
        // wipe the digits typed so far.
        if (!t.entering) {
            t.position[0] = t.position[1] = t.position[2] = kTeleportUnset;
            t.entryIndex = 0;
            t.entering = true;
        }
        ReadTeleportKeys();
        qvDebugPrintLine(text, " Enter the position with number key NOT ON PAD, use ) to go to next number");
    } else {
        t.entering = false;
    }
    qvDebugPrintLine(text, " Car Teleport Position %d %d %d", t.position[0], t.position[1], t.position[2]);
    GServicePhysics& service = GetPhysicsService();
    qvPhysVehicle* player = service.playerVehicle;
    // With DO IT at zero or no player car the sequence is set back to its first state, so the next
    // teleport begins with the pause.
    if (!t.doIt || !player) {
        t.teleportState = 0;
        return 0;
    }
    qvMathMatrix target;
    // The identity leaves the car upright and unrotated at the target; only the translation row is
    // filled in, with a w of 1 as for a point.
    qvMathMat44Identity(target);
    target.row[3] = {static_cast<float>(t.position[0]), static_cast<float>(t.position[1]),
                     static_cast<float>(t.position[2]), 1.0f};
    switch (t.teleportState) {
    case 0:
        PostPause(*player, kPauseRequest);
        t.teleportState = 1;
        break;
    case 1:
        player->RequestTransform(target, 1);
        t.teleportState = 2;
        break;
    case 2: {
        // Repeated on each call while waiting, so the streaming stays centred on the target until
        // its area is there.
        service.peers->SetStreamingPosition(target.row[3]);
        // Without a source to ask, the area counts as loaded and the wait ends at once.
        const bool ready = !qvPhysVehicle::areaLoadedSource || qvPhysVehicle::areaLoadedSource(target.row[3]);
        if (ready) {
            // The car is placed again now that the area has loaded, before the last state lets it
            // move.
            player->SetTransformLocked(target, 1);
            t.teleportState = 3;
        }
        break;
    }
    default:
        // Reached from state 3. Clearing doIt here makes one setting of DO IT cause one teleport.
        PostPause(*player, kResumeRequest);
        t.teleportState = 0;
        t.doIt = 0;
        break;
    }
    return 0;
}

int PhysicsSatellize(qvDebugHandle) {
    qvPhysVehicle* player = GetPhysicsService().playerVehicle;
    RbBody* body = player ? player->bodyObject : nullptr;
    // Written as a negated test so that zero, negative and NaN masses are all refused before the
    // division below.
    if (!body || !(body->GetMass() > 0.0f)) {
        return 0;
    }
    // Held from reading the velocity to writing it, so a physics step cannot change it in between
    // and have its result overwritten.
    qvSysMutexLock hold(GetPhysicsService().lock);
    RbVec3 v = body->GetLinearVelocity();
    // An impulse divided by the mass is a change of speed: 30000 on a car of 1500 kg would add 20
    // m/s upwards. The velocity along x and z is kept.
    v.y += kSatellizeImpulse * kSatellizeFactor / body->GetMass();
    body->SetLinearVelocity(v);
    // A body at rest may have been put to sleep by the physics; waking it makes the new velocity
    // take effect.
    body->Activate();
    return 0;
}

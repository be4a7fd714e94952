// The physics trainer's state machine and commands, run from the service's Update, the shuttle
// between two places and the key chord that toggles the debug page.

#include <cmath>
#include <cstdio>
#include <cstring>

#include "data/GServiceDatabase.h"
#include "physics/GServicePhysics.h"
#include "physics/PhysicsCarStatePool.h"
#include "physics/PhysicsTrainer.h"
#include "physics/PhysicsTuningPages.h"
#include "physics/PhysicsVehicleDebug.h"
#include "qvDebug/qvDebug.h"
#include "qvDev/qvDev.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"
#include "qvPhys/qvPhysLibrary.h"
#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/qvPhysCarRecord.h"
#include "qvPhysVehicle/qvPhysCarRow.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysLog.h"

namespace {

// Copies the bytes out instead of casting the pointer, because a row is raw bytes and the offset
// need not suit a float's alignment. A null row reads as 0, so the menu can print its target line
// with no car.
float RowFloat(const uint8_t* row, size_t offset) {
    float value = 0.0f;
    if (row) {
        std::memcpy(&value, row + offset, sizeof value);
    }
    return value;
}

// The integer twin of RowFloat, with the same 0 for a null row.
int32_t RowInt(const uint8_t* row, size_t offset) {
    int32_t value = 0;
    if (row) {
        std::memcpy(&value, row + offset, sizeof value);
    }
    return value;
}

// The test spot: turned half round about the vertical axis.
qvMathMatrix TestMatrix() {
    qvMathMatrix m;
    qvMathMat44Identity(m);
    // Negating both the x and the z row makes a true half turn; negating just one would mirror the
    // car. Row 2 then points along -z, and the brake and drag tests launch the car along that row.
    m.row[0] = {-1.0f, 0.0f, 0.0f, 0.0f};
    m.row[2] = {0.0f, 0.0f, -1.0f, 0.0f};
    m.row[3] = {kTrainerSpot[0], kTrainerSpot[1], kTrainerSpot[2], 1.0f};
    return m;
}

// Cuts a name that is too long and still ends it with a zero. A null name becomes an empty string.
void CopyName(char (&out)[kTrainerNameSize], const char* name) {
    std::snprintf(out, sizeof out, "%s", name ? name : "");
}

// The mean spin of the driven wheels (of all wheels when none is driven), rad/s.
float DrivenWheelSpin(const qvPhysDrivetrain& d) {
    float sum = 0.0f;
    int32_t count = 0;
    // The second pass runs only when the first has counted nothing, so undriven wheels never
    // dilute the mean. Driven wheels at 80 and -90 rad/s give 85, as the sign is dropped before
    // summing. With no wheels the result is 0.
    for (int32_t pass = 0; pass < 2 && count == 0; ++pass) {
        for (int32_t i = 0; d.wheels && i < d.wheelCount; ++i) {
            if (pass == 1 || d.wheels[i].isDriven) {
                sum += std::fabs(d.wheels[i].spinSpeed);
                ++count;
            }
        }
    }
    return count > 0 ? sum / static_cast<float>(count) : 0.0f;
}

// A key name the keyboard does not know counts as not released, and in KeyHeld as not held.
bool KeyReleased(qvDevDevice& keyboard, const char* name) {
    const qvDevControl* key = keyboard.FindControlByName(name);
    return key && key->WasReleased();
}

bool KeyHeld(qvDevDevice& keyboard, const char* name) {
    const qvDevControl* key = keyboard.FindControlByName(name);
    return key && key->IsDown();
}

void PrintResult(qvDebug& text, const TrainerResult& r) {
    qvDebugPrintLine(text, " %20s T%d, %4d, accel: %2.2fs[%3d], brake: %2.2fft[%3d], cx: %2.4f", r.name, r.trim, r.carId, static_cast<double>(r.time0to60), r.acc,
                     static_cast<double>(r.dist60to0), r.brk, static_cast<double>(r.cx));
}

}  // namespace

// One step of a search for the value that brings a measurement to its target, where error is
// target minus measurement and a larger value must lower the measurement. True means the value was
// changed and the test has to run again. With step 0.1, tolerance 0.05 and target 5.0, a measured
// 5.4 gives error -0.4 and adds 0.1; a following 4.8 gives 0.2, halves the step and takes off
// 0.05.
bool TrainerAdjust(float error, float tolerance, float& step, float& previousError, float& value) {
    // A change of sign means the last step jumped over the target, so the search goes on more
    // finely. A previousError of 0, as at the start of a test, makes the product 0 and leaves the
    // first step whole.
    if (error * previousError < 0.0f) {
        step *= 0.5f;
    }
    previousError = error;
    if (error > tolerance) {
        value -= step;
        return true;
    }
    if (error < -tolerance) {
        value += step;
        return true;
    }
    return false;
}

namespace {

FILE* OpenResultFile(const char* path) {
    // "w+" empties an existing file, which is why the writers below put out the whole result list
    // on each call and not just the newest record.
    FILE* file = std::fopen(path, "w+");
    if (!file) {
        QV_LOG_ERR(g_qvPhys, "Physics trainer: \"%s\" cannot be written", path);
    }
    return file;
}

bool CloseResultFile(FILE* file, const char* path) {
    // The error flag has to be read before fclose, since the stream may not be touched afterwards.
    // fclose is checked as well because it flushes the last buffered text and can fail on its own.
    const bool ok = std::ferror(file) == 0;
    if (std::fclose(file) != 0 || !ok) {
        QV_LOG_ERR(g_qvPhys, "Physics trainer: writing \"%s\" failed", path);
        return false;
    }
    return true;
}

}  // namespace

bool WriteCarData(const char* path, const TrainerResult* results, int32_t count) {
    FILE* file = OpenResultFile(path);
    if (!file) {
        return false;
    }
    std::fprintf(file, " %20s, %4s, %7s, %3s, %3s\n", "Name", "id", "cx", "acc", "brk");
    for (int32_t i = 0; i < count; ++i) {
        const TrainerResult& r = results[i];
        std::fprintf(file, " %20s, %4d, %2.4f, %3d, %3d\n", r.name, r.carId, static_cast<double>(r.cx), r.acc, r.brk);
    }
    return CloseResultFile(file, path);
}

bool WriteCarPackData(const char* path, const TrainerResult* results, int32_t count) {
    FILE* file = OpenResultFile(path);
    if (!file) {
        return false;
    }
    std::fprintf(file, " %20s, %4s, %7s, %7s, %7s\n", "Name pack", "id", "0to60", "60to0", "real60to0");
    for (int32_t i = 0; i < count; ++i) {
        const TrainerResult& r = results[i];
        // The same braking distance goes out twice: scaled by kTrainerPackDistanceFactor under
        // "60to0", and as measured under "real60to0".
        std::fprintf(file, " %20s T%d, %4d, %2.4f, %2.4f, %2.4f\n", r.name, r.trim, r.carId,
                     static_cast<double>(r.time0to60), static_cast<double>(r.dist60to0 * kTrainerPackDistanceFactor),
                     static_cast<double>(r.dist60to0));
    }
    return CloseResultFile(file, path);
}

// Walks the pack rows until GetRow returns null and counts those that are both usable and made for
// this car. An unknown car id gives 0.
int32_t GServicePhysics::CountCarsOfPack(int32_t id) {
    GServiceDatabase& db = GetDatabaseService();
    const uint8_t* car = db.FindVehicle(id);
    int32_t count = 0;
    for (int32_t i = 0; car; ++i) {
        const uint8_t* pack = db.GetRow(DB_CAR_PACKS, i);
        if (!pack) {
            break;
        }
        count += db.IsPackUsable(pack) && db.IsCarOfPack(pack, car) ? 1 : 0;
    }
    return count;
}

// Uses the same two tests as CountCarsOfPack, so valid values of n run from 0 to that count minus
// 1. A negative n, an n past the end or an unknown car gives null.
const uint8_t* GServicePhysics::GetCarOfPack(int32_t id, int32_t n) {
    GServiceDatabase& db = GetDatabaseService();
    const uint8_t* car = db.FindVehicle(id);
    for (int32_t i = 0; car && n >= 0; ++i) {
        const uint8_t* pack = db.GetRow(DB_CAR_PACKS, i);
        if (!pack) {
            break;
        }
        // The decrement stands last in the condition so that only matching rows count down. With n
        // = 1 the first match lowers n to 0 and the second match is returned.
        if (db.IsPackUsable(pack) && db.IsCarOfPack(pack, car) && n-- == 0) {
            return pack;
        }
    }
    return nullptr;
}

void GServicePhysics::SetTrainerRunning(bool on) {
    // TrainerFrame calls this with the lock already held, so the mutex must let its owner lock it
    // again.
    qvSysMutexLock hold(lock);  // the step's controller and rider read both
    playerInputSource.trainerRunning = on ? 1 : 0;
    qvPhysVehicle::trainerRunning = on ? 1 : 0;
}

// Does nothing while a run is under way, so a second call cannot overwrite the saved return place
// with the test spot. The test itself is picked later, by trainer.command, once the car is placed
// and the state is idle.
void GServicePhysics::StartTrainer() {
    if (trainer.state != kTrainerOff) {
        return;
    }
    ReadTrainerCar();
    if (!trainer.vehicle) {
        QV_LOG_WARN(g_qvPhys, "Physics trainer: no player car to train");
        return;
    }
    qvMathMat44Identity(trainer.returnMatrix);
    qvPhysVehicle::GetWorldMatrix(trainer.vehicle, trainer.returnMatrix);
    trainer.state = kTrainerPlace;
    SetTrainerRunning(true);
}

// Only asks for the end: the next TrainerFrame puts the car back and clears the running flags. Any
// test in progress is dropped, because the state it would have continued from is overwritten.
void GServicePhysics::StopTrainer() {
    if (trainer.state != kTrainerOff) {
        trainer.state = kTrainerReturn;
    }
}

// Refreshes the car, its id and its data row together so that they always describe the same car.
// TrainerFrame repeats it on nearly every frame because the player's car can change or vanish
// between frames. A rowSource, when set, replaces the database lookup.
void GServicePhysics::ReadTrainerCar() {
    qvPhysCarRecord* car = carStatePool ? carStatePool->PlayerCarState() : nullptr;
    trainer.vehicle = car ? car->physVehicle : nullptr;
    trainer.carId = car ? car->databaseCarId : 0;
    const int32_t id = trainer.carId;
    trainer.row = !car ? nullptr : trainer.rowSource ? trainer.rowSource(id) : GetDatabaseService().FindVehicle(id);
}

// Common start and end of the tests: the car on the test spot with throttle, brake and handbrake
// released. The caller must have made sure that trainer.vehicle is not null.
void GServicePhysics::PlaceTrainerCar() {
    qvPhysVehicle& v = *trainer.vehicle;
    v.SetTransformLocked(TestMatrix(), 1);
    v.handbrakeLatched = 0;
    v.SetControlValue(kControlThrottle, 0.0f);
    v.SetControlValue(kControlBrake, 0.0f);
    v.SetControlValue(kControlHandbrake, 0.0f);
}

void GServicePhysics::TrainerPrintMenu() {
    qvDebug& text = qvDebugGetLibrary();
    static const char* const kMenu[] = {
        " 0 - Exit Physics Trainer", " 1 - Accel Test", " 2 - Brake Test", " 3 - Cx Test", " 4 - Car All Test",
        " 7 - All Car All Test", " 8 - Accel/Brake All CarPack", " 9 - Disable/Enable 3D( for very fast test)"};
    for (const char* line : kMenu) {
        qvDebugPrintLine(text, "%s", line);
    }
    for (int32_t i = 0; i < trainer.resultCount; ++i) {
        PrintResult(text, trainer.results[i]);
    }
    // This last line has the columns of the result lines above it but shows the targets and
    // settings from the car's row, so measured and wanted values can be compared by eye.
    const char* name = trainer.vehicle ? trainer.vehicle->vehicleName : "";
    qvDebugPrintLine(text, " %20s , %4d, accel: %2.2fs[%3d], brake: %2.2fft[%3d], cx: %2.4f", name, trainer.carId,
                     static_cast<double>(RowFloat(trainer.row, kRowTarget0To60)), RowInt(trainer.row, kRowAccelPercent),
                     static_cast<double>(RowFloat(trainer.row, kRowTarget60To0)), RowInt(trainer.row, kRowBrakePercent),
                     static_cast<double>(RowFloat(trainer.row, kRowDragCoefficient)));
}

void GServicePhysics::TrainerAddRecord(bool pack) {
    // The tests fill the current record in place, and raising resultCount is what makes it part of
    // the list. When the list is full the new result is dropped, but the file is still written
    // from the records already kept.
    TrainerResult* current = trainer.Current();
    if (!current) {
        QV_LOG_WARN(g_qvPhys, "Physics trainer: the %d result records are full", kTrainerResultCapacity);
    } else {
        ++trainer.resultCount;
    }
    char path[512];
    // The folder and the file name are joined as they are, so trainer.folder has to bring its own
    // trailing separator.
    std::snprintf(path, sizeof path, "%s%s", trainer.folder, pack ? "CarPackData.txt" : "CarData.txt");
    if (pack) {
        WriteCarPackData(path, trainer.results, trainer.resultCount);
    } else {
        WriteCarData(path, trainer.results, trainer.resultCount);
    }
}

// The next car of the database's list as the test car; false at the end of the list or when the car
// state service cannot make it.
bool GServicePhysics::TrainerNextCar() {
    GServiceDatabase& db = GetDatabaseService();
    // The position is looked up again from the current car's id, so no list index has to be kept
    // between cars. An id that is not in the list ends the run just as the last car does.
    const int32_t index = db.FindVehicleIndex(trainer.carId);
    const uint8_t* next = index >= 0 ? db.GetVehicle(index + 1) : nullptr;
    if (!next) {
        return false;
    }
    const int32_t id = RowInt(next, CarRow::kVehicleId);
    if (!carStatePool || !carStatePool->CreateTestCar(id)) {
        QV_LOG_WARN(g_qvPhys, "Physics trainer: the test car %d cannot be made", id);
        return false;
    }
    qvSysMutexLock hold(lock);
    // The player's car is now the new test car, so vehicle, id and row must be read again before
    // the name is copied from it.
    ReadTrainerCar();
    if (TrainerResult* r = trainer.Current()) {
        *r = TrainerResult{};
        CopyName(r->name, trainer.vehicle ? trainer.vehicle->vehicleName : "");
        r->carId = id;
    }
    return trainer.vehicle != nullptr;
}

// Advances to the next usable pack of the same car and opens a fresh record with the pack's index
// as trim. packIndex moves on even when no pack is left and false is returned.
bool GServicePhysics::TrainerNextPack() {
    ++trainer.packIndex;
    if (!GetCarOfPack(trainer.carId, trainer.packIndex)) {
        return false;
    }
    if (TrainerResult* r = trainer.Current()) {
        *r = TrainerResult{};
        CopyName(r->name, trainer.vehicle->vehicleName);
        r->carId = trainer.carId;
        r->trim = trainer.packIndex;
    }
    return true;
}

// next is not run now: it waits in trainer.command until the test sets the state back to idle, and
// this is how single tests are linked into chains.
void GServicePhysics::TrainerStartTest(int32_t state, int32_t next) {
    trainer.state = state;
    trainer.command = next;
}

// Runs one command per idle frame. Command 4 chains 5 and 6 (acceleration, braking, drag) and ends
// at 0. Command 7 chains 8, 9, 10 and 11, then starts again at 7 for each further car. Command 12
// chains 13, 14 and 15, then returns to 12 for each further pack.
void GServicePhysics::TrainerRunCommand() {
    switch (trainer.command) {
    // The resting command: it repeats on each idle frame, so the debug page is kept on while the
    // trainer waits for a choice.
    case 0: debugPageOn = 1; break;
    case 1: TrainerStartTest(kTrainerAccelPlace, 0); break;
    case 2: TrainerStartTest(kTrainerBrakePlace, 0); break;
    case 4: TrainerStartTest(kTrainerAccelPlace, 5); break;
    case 5: TrainerStartTest(kTrainerBrakePlace, 6); break;
    case 7: TrainerStartTest(kTrainerAccelPlace, 8); break;
    case 8: TrainerStartTest(kTrainerBrakePlace, 9); break;
    case 9: TrainerStartTest(kTrainerDragPlace, 10); break;
    case 10:
        TrainerAddRecord(false);
        trainer.command = 11;
        break;
    case 11:
        // The next car is placed on the test spot before its runs.
        trainer.command = TrainerNextCar() ? 7 : 0;
        // With a new car the state goes through placing and waiting for the ground before command
        // 7 runs. At the end of the list the state stays idle and command 0 takes over.
        trainer.state = trainer.command == 7 ? kTrainerPlace : trainer.state;
        break;
    case 12:
        trainer.allCars = 1;
        TrainerStartTest(kTrainerAccelPlace, 13);
        break;
    case 13:
        trainer.allCars = 1;
        TrainerStartTest(kTrainerBrakePlace, 14);
        break;
    case 14:
        TrainerAddRecord(true);
        trainer.command = 15;
        break;
    case 15: trainer.command = TrainerNextPack() ? 12 : 0; break;
    // Commands 3 and 6 both land here: the drag test alone, or as the last link of the chain begun
    // by 4.
    default: TrainerStartTest(kTrainerDragPlace, 0); break;
    }
}

void GServicePhysics::TrainerAccelerationResult() {
    qvPhysVehicle& v = *trainer.vehicle;
    const float measured = v.chronometer.time0To60Mph;
    // The record is filled before the capacity is adjusted, so acc is the setting that produced
    // this time. Each repeat overwrites it, and the last run within tolerance is what stays.
    if (TrainerResult* r = trainer.Current()) {
        CopyName(r->name, v.vehicleName);
        r->carId = trainer.carId;
        r->time0to60 = measured;
        // The capacity is kept as a whole percentage, rounded and not cut off: 1.257 becomes 126.
        r->acc = static_cast<int32_t>(std::lround(v.accelCapacity * 100.0f));
    }
    // A car slower than its target gives a negative error, and TrainerAdjust then raises
    // accelCapacity.
    const float error = RowFloat(trainer.row, kRowTarget0To60) - measured;
    if (TrainerAdjust(error, kTrainerTimeTolerance, trainer.step, trainer.previousError, v.accelCapacity)) {
        // The wheels' grip has to be refreshed after the capacity changes and before the next run.
        // Going straight back to placing, not through idle, keeps the step and the previous error,
        // so the search goes on narrowing.
        v.RefreshWheelGrip(GetDrivingGlobals().resistVsGrip);
        trainer.state = kTrainerAccelPlace;
        return;
    }
    trainer.state = kTrainerIdle;
    PlaceTrainerCar();
}

void GServicePhysics::TrainerBrakingResult() {
    qvPhysVehicle& v = *trainer.vehicle;
    const float measured = v.chronometer.brake60MphTo0;
    if (TrainerResult* r = trainer.Current()) {
        CopyName(r->name, v.vehicleName);
        r->carId = trainer.carId;
        r->dist60to0 = measured;
        r->brk = static_cast<int32_t>(std::lround(v.brakeCapacity * 100.0f));
    }
    // Works like the acceleration result, with distance in place of time: stopping too late gives
    // a negative error and raises brakeCapacity.
    const float error = RowFloat(trainer.row, kRowTarget60To0) - measured;
    if (TrainerAdjust(error, kTrainerDistanceTolerance, trainer.step, trainer.previousError, v.brakeCapacity)) {
        v.RefreshWheelGrip(GetDrivingGlobals().resistVsGrip);
        trainer.state = kTrainerBrakePlace;
        return;
    }
    trainer.state = kTrainerIdle;
    PlaceTrainerCar();
}

// Each frame at top speed: the drag coefficient moves with the wheels' spin against the spin the
// engine's rev limit gives in the last gear, until they agree.
void GServicePhysics::TrainerDragAdjust() {
    qvPhysVehicle& v = *trainer.vehicle;
    qvDebug& text = qvDebugGetLibrary();
    const float omega = DrivenWheelSpin(v.drivetrain);
    // A relative error: 110 rad/s against an expected 100 gives 0.1, which raises the drag, while
    // spinning too slowly lowers it. An expected spin of 0, from a missing engine or a zero ratio,
    // gives error 0, so the test ends at once with the coefficient unchanged.
    const float error = trainer.expectedOmega > 0.0f ? (omega - trainer.expectedOmega) / trainer.expectedOmega : 0.0f;
    const float delta = error * kTrainerDragGain * v.dragCoefficient;
    v.dragCoefficient += delta;
    // The drivetrain holds its own copy of the coefficient, and both must be kept equal.
    v.drivetrain.dragCoefficient = v.dragCoefficient;
    qvDebugPrintLine(text, "Adjusting CX  : %2.6f", static_cast<double>(v.dragCoefficient));
    qvDebugPrintLine(text, "Omega %2.4f MaxOmega %2.4f  ", static_cast<double>(omega),
                     static_cast<double>(trainer.expectedOmega));
    qvDebugPrintLine(text, "error %2.4f delta %2.4f  ", static_cast<double>(error), static_cast<double>(delta));
    qvDebugPrintLine(text, "Max Speed  : %2.4f", static_cast<double>(v.speed));
    if (TrainerResult* r = trainer.Current()) {
        r->cx = v.dragCoefficient;
    }
    if (std::fabs(error) < kTrainerDragTolerance) {
        trainer.state = kTrainerIdle;
        PlaceTrainerCar();
        return;
    }
    // Again from just under the top speed.
    const qvMathMatrix m = TestMatrix();
    // Spin times radius gives road speed: 200 rad/s on a 0.3 wheel is 60, of which
    // kTrainerDragRestart is the share used. Without wheels the restart speed is 0.
    const float radius = v.drivetrain.wheels && v.drivetrain.wheelCount > 0 ? v.drivetrain.wheels[0].radius : 0.0f;
    const float speed = kTrainerDragRestart * trainer.expectedOmega * radius;
    v.RequestVelocity(qvMathVec3Scale(m.row[2], speed), nullptr, 1, -1);
    trainer.frames = 0;
    // Returns to the run state and not to placing, so the car keeps its position and its throttle
    // setting while the warm-up frames are counted anew.
    trainer.state = kTrainerDragRun;
}

// Advances the state machine by at most one state per call. The caller must not hold the lock, or
// the next test car would be made under it after all.
void GServicePhysics::TrainerFrame() {
    if (trainer.state == kTrainerIdle && trainer.command == 11) {
        // The next test car is made outside "PhysicsLock": the car pool's lock, which the worker holds
        // while it makes a brand car and then takes this one, comes first.
        trainer.step = kTrainerFirstStep;
        trainer.previousError = 0.0f;
        TrainerRunCommand();
        qvSysMutexLock hold(lock);
        TrainerPrintMenu();
        return;
    }
    qvSysMutexLock hold(lock);
    ReadTrainerCar();
    TrainerPrintMenu();
    // Without a car there is nothing to put back, so the trainer switches off directly instead of
    // going through the return state.
    if (!trainer.vehicle) {
        trainer.state = kTrainerOff;
        SetTrainerRunning(false);
        return;
    }
    qvPhysVehicle& v = *trainer.vehicle;
    switch (trainer.state) {
    case kTrainerPlace:
        v.SetTransformLocked(TestMatrix(), 1);
        trainer.state = kTrainerWaitForArea;
        break;
    case kTrainerWaitForArea:
        // Waits frame after frame until the ground under the car is loaded; when no
        // areaLoadedSource is set there is nothing to ask and the wait ends at once. The ground
        // box is made a single time and reused for the following cars.
        if (v.IsGroundLoaded() || !qvPhysVehicle::areaLoadedSource) {
            if (!trainer.ground) {
                trainer.ground = CreateGroundBox(trainer.groundValue, kTrainerGroundSize);
            }
            PlaceTrainerCar();
            trainer.state = kTrainerIdle;
        }
        break;
    case kTrainerReturn:
        v.SetTransformLocked(trainer.returnMatrix, 1);
        debugPageOn = 0;
        trainer.state = kTrainerOff;
        SetTrainerRunning(false);
        break;
    case kTrainerIdle:
        // Each command starts with the coarse step and no earlier error; otherwise a test would
        // inherit the narrowed step of the one before.
        trainer.step = kTrainerFirstStep;
        trainer.previousError = 0.0f;
        TrainerRunCommand();
        break;
    case kTrainerAccelPlace:
        PlaceTrainerCar();
        v.StartAccelerationTest();
        v.SetControlValue(kControlThrottle, 1.0f);
        trainer.state = kTrainerAccelThrottle;
        break;
    case kTrainerAccelThrottle:
        // The run begins only when the engine's own throttle has caught up with the pedal. A car
        // without an engine passes straight on.
        if (!v.drivetrain.engine || v.drivetrain.engine->throttle >= v.ControlValue(kControlThrottle)) {
            trainer.state = kTrainerAccelRun;
        }
        break;
    case kTrainerAccelRun:
        if (v.speed > kTrainerSixtyMph) {
            TrainerAccelerationResult();
        }
        break;
    case kTrainerBrakePlace: {
        PlaceTrainerCar();
        const qvMathMatrix m = TestMatrix();
        // The car is given its 60 mph directly, so the braking test needs no run-up.
        v.RequestVelocity(qvMathVec3Scale(m.row[2], kTrainerSixtyMph), nullptr, 1, -1);
        v.StartBrakingTest(60.0f);
        v.SetControlValue(kControlBrake, 1.0f);
        trainer.state = kTrainerBrakeRun;
        break;
    }
    case kTrainerBrakeRun:
        if (v.speed < kTrainerStopped) {
            TrainerBrakingResult();
        }
        break;
    case kTrainerDragPlace: {
        PlaceTrainerCar();
        const qvPhysDrivetrain& d = v.drivetrain;
        const float ratio = d.TotalRatio(d.gearCount - 1);
        // The highest wheel spin the engine allows in the last gear: a limit of 800 rad/s with a
        // total ratio of 4 gives 200 rad/s. A ratio of 0 is caught before the division, and a
        // negative one counts by its size.
        trainer.expectedOmega = d.engine && ratio != 0.0f ? d.engine->maxSpeed / std::fabs(ratio) : 0.0f;
        v.SetControlValue(kControlThrottle, 1.0f);
        trainer.frames = 0;
        trainer.state = kTrainerDragRun;
        break;
    }
    case kTrainerDragRun:
        // Lets the spin settle first: the adjustment reads it only after more than
        // kTrainerDragWarmUpFrames frames at full throttle.
        if (++trainer.frames > kTrainerDragWarmUpFrames) {
            trainer.state = kTrainerDragAdjust;
        }
        break;
    case kTrainerDragAdjust: TrainerDragAdjust(); break;
    default: trainer.state = kTrainerIdle; break;
    }
}

void GServicePhysics::DebugKeyChord() {
    qvDevDevice* keyboard = g_qvDev.FindDevice(QV_DEV_KEYBOARD, 0);
    // Letting go of either Ctrl key while G is down triggers the toggle, so merely holding the two
    // keys does not flip the page on every frame.
    if (keyboard && (KeyReleased(*keyboard, "LCTRL") || KeyReleased(*keyboard, "RCTRL")) && KeyHeld(*keyboard, "G")) {
        debugPageOn = debugPageOn ? 0 : 1;
    }
}

// Stores the player car's present place as end 0 or 1 of the shuttle. Any other index, or a car
// that is missing or not installed, returns false and leaves the stored places as they were.
bool GServicePhysics::RecordShuttlePlace(int32_t which) {
    qvPhysVehicle* v = playerVehicle;
    if (which < 0 || which > 1 || !v || !v->isInstalled) {
        return false;
    }
    qvMathMatrix m;
    qvMathMat44Identity(m);
    qvPhysVehicle::GetWorldMatrix(v, m);
    shuttle.places[which] = m;
    shuttle.recorded[which] = 1;
    return true;
}

void GServicePhysics::ShuttleFrame() {
    qvPhysVehicle* v = playerVehicle;
    if (shuttle.speedKmh <= 0 || !v || !v->isInstalled) {
        return;
    }
    qvSysMutexLock hold(lock);  // the step writes the speed and takes the request
    qvMathMatrix m;
    qvMathMat44Identity(m);
    qvPhysVehicle::GetWorldMatrix(v, m);
    // A negative result means no jump this frame. Otherwise it is the index of the place the car
    // has reached, and 1 - from picks the other one: 0 leads to places[1], 1 to places[0].
    const int32_t from = shuttle.Trigger(m.row[3], v->speed);
    if (from >= 0) {
        v->RequestTransform(shuttle.places[1 - from], 1);
        ++shuttle.runs;
    }
}

void GServicePhysics::ShowPhysicsWarning() {
    constexpr int32_t kWarningX = 200;
    constexpr int32_t kWarningY = 20;
    constexpr int32_t kWarningColour = 2;
    qvSysMutexLock hold(lock);
    for (int32_t i = 0; vehicles && i < vehicleCount; ++i) {
        const qvPhysVehicle& v = vehicles[i];
        if (v.IsLive() && v.physicsWarningTimer > 0.0f) {
            qvDebug& out = qvDebugGetLibrary();
            qvDebugSetColourIndex(out, kWarningColour);
            const qvMathVec& at = v.chassisMatrix.row[3];
            // The length of the position vector, so a chassis at (3000, 0, 4000) is reported as
            // 5000 units away.
            const float distance = std::sqrt(at.x * at.x + at.y * at.y + at.z * at.z);
            qvDebugPrintAt(out, kWarningX, kWarningY, "PHYSICS WARNING: %s is %.0f units from the physics origin",
                           v.vehicleName, static_cast<double>(distance));
            // The text has one fixed screen position, so only the first live vehicle with a
            // running warning timer is shown.
            return;
        }
    }
}

void GServicePhysics::RunDebugTools(float dt) {
    ShowPhysicsWarning();
    if (calibrationRequested) {
        CalibrateDevices(dt);
    }
    // The check is needed because TrainerFrame has no case for the off state: its default would
    // turn off into idle and start running commands.
    if (trainer.state != kTrainerOff) {
        TrainerFrame();
    }
    DebugKeyChord();
    ShuttleFrame();
}

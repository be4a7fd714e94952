#pragma once
// The physics service's pages of the debug menu: switches of the debug page and its draw bits, the
// selected vehicle's engine values, the teleport of the player's car and the "SATELLIZE" kick. The
// pages keep their item values here; hidden callback items copy them to and from the service and the
// vehicles while a page is open.

#include <cstdint>

#include "qvDebug/qvDebugMenu.h"
#include "qvMath/qvMathTypes.h"

class GServicePhysics;
class qvDebug;
class qvPhysVehicle;

constexpr const char* kPhysicsMenuName = "Physics";
constexpr int32_t kPhysicsDrawBitCount = 10;
constexpr int32_t kTeleportStates = 4;
constexpr int32_t kTeleportUnset = 10000;  // the numbers the position entry starts from
constexpr float kSatellizeImpulse = 100000000.0f;
constexpr float kSatellizeFactor = 0.0111111f;
constexpr int32_t kClutchValueCount = 6;

// The draw bits of the "Bitos" page, in page order: labels and bit numbers of featureFlags.
struct PhysicsDrawBit {
    const char* label;
    int32_t bit;
};
extern const PhysicsDrawBit kPhysicsDrawBits[kPhysicsDrawBitCount];

struct PhysicsTuningState {
    int32_t debugVehicleSlot = -1;  // -1: the player's car
    // "Bitos"
    bool drawDebug = false;
    bool drawCamRayCast = false;
    bool simulationMode = false;
    bool drawSuspensionMode = false;
    bool drawBits[kPhysicsDrawBitCount] = {};
    int32_t roadRaycast = 0;
    int32_t replayMode = 0;
    int32_t pauseCar = 0;
    int32_t appliedPauseCar = 0;
    bool trainerOn = false;
    bool appliedTrainerOn = false;
    bool calibrate = false;
    bool appliedCalibrate = false;
    // "ShowTorque": the selected vehicle's values as the page shows them
    int32_t engineInertia = 0;     // x 250
    int32_t gearboxInertia = 0;    // x 100
    int32_t gripCoef = 0;
    int32_t accelCapacity = 0;     // x 100
    int32_t brakeCapacity = 0;
    int32_t overturnCapacity = 0;
    // "ShowDetails"
    int32_t rideHeightFront = 0;  // mm, the rest height negated
    int32_t rideHeightRear = 0;
    int32_t sharpness = 0;        // x 100
    float latGripSpeed[2] = {};   // the grip help's drift band and factors, written back each frame
    float latGripCoef[2] = {};
    float torqueOverMass = 0.0f;  // the selected car's, read back each frame
    float powerOverMass = 0.0f;
    // "ShowClutch": the clutch controller's six values of the car in clutchSlot
    float clutch[kClutchValueCount] = {};
    int32_t clutchSlot = -1;
    // "InitVars"
    int32_t dummy = 0;
    // "ShowDetails" display: the oversteer peak decaying between frames, the previous frame's
    // acceleration
    float oversteerPeak = 0.0f;
    float previousAccel[3] = {};
    // "Teleport"
    int32_t enterPos = 0;
    int32_t doIt = 0;
    int32_t position[3] = {kTeleportUnset, kTeleportUnset, kTeleportUnset};
    int32_t teleportState = 0;
    bool entering = false;
    int32_t entryIndex = 0;  // the number the digits go to
};

PhysicsTuningState& GetPhysicsTuning();
// The vehicle the pages work on: the player's car until "PAD_PLUS" moves on; null when none.
qvPhysVehicle* PhysicsDebugVehicle();
// The next installed vehicle slot after the current one, wrapping after the last; false when none.
bool PhysicsSelectNextDebugVehicle();

// Adds the nine pages to the debug menu's page table once.
void PhysicsTuningRegisterPages();
// The memory statistics among the debug library's pages, once.
extern const qvDebugPage g_physicsMemoryPage;
void PhysicsMemoryPageRegister();

void PhysicsBuildBitosPage(qvDebugHandle handle);
void PhysicsBuildSteerFiltersPage(qvDebugHandle handle);
void PhysicsBuildElectronicPage(qvDebugHandle handle);
void PhysicsBuildInitVarsPage(qvDebugHandle handle);
void PhysicsBuildShowTorquePage(qvDebugHandle handle);
void PhysicsBuildShowDetailsPage(qvDebugHandle handle);
void PhysicsBuildShowClutchPage(qvDebugHandle handle);
void PhysicsBuildTeleportPage(qvDebugHandle handle);

// The hidden items' work, one call a frame while their page is open.
int PhysicsBitosSync(qvDebugHandle handle);
int PhysicsShuttlePlaceA(qvDebugHandle handle);
int PhysicsShuttlePlaceB(qvDebugHandle handle);
int PhysicsShowTorqueWriteBack(qvDebugHandle handle);
int PhysicsShowDetailsWriteBack(qvDebugHandle handle);
int PhysicsShowClutchFrame(qvDebugHandle handle);
int PhysicsTeleportFrame(qvDebugHandle handle);
// The teleport's number entry: a digit appends to the current number (an unset number starts afresh);
// the next key moves to the following number, back to the first after the third.
void PhysicsTeleportDigit(int32_t digit);
void PhysicsTeleportNextNumber();
int PhysicsSatellize(qvDebugHandle handle);

// The pages' texts on the debug overlay, drawn by their frame items: the vehicles' status ("Bitos"),
// the selected car's engine ("ShowTorque") and its physics statistics ("ShowDetails").
void PhysicsStatusDisplay(qvDebug& text, const GServicePhysics& service);
void PhysicsEngineDisplay(qvDebug& text, const qvPhysVehicle& vehicle);
void PhysicsStatisticsDisplay(qvDebug& text, const GServicePhysics& service, const qvPhysVehicle& vehicle);
// The selected car's clutch controller values ("ShowClutch").
void PhysicsClutchDisplay(qvDebug& text, const qvPhysVehicle& vehicle);

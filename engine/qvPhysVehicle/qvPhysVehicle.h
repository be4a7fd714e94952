#pragma once
// The physics record of one car or motorbike: 32 of them live in the physics service, indexed by the
// car-state slot. The set-up fills it from the car's database row, the torque points of the car's bank,
// an optional record of performance modifiers and the class coefficients of the physics script.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qvMath/qvMathTypes.h"
#include "qvPhysVehicle/VehicleTuning.h"
#include "qvPhysVehicle/qvPhysCarRow.h"
#include "qvPhysVehicle/qvPhysChronometer.h"
#include "qvPhysVehicle/qvPhysVehicleNet.h"
#include "qvPhysVehicle/qvPhysDrivetrain.h"
#include "qvPhysVehicle/qvPhysVehicleArena.h"
#include "qvPhysVehicle/qvPhysVehicleContacts.h"
#include "rigidbody/RigidBody.h"

class qvPhysPackage;
struct qvPhysCarRecord;

constexpr uint8_t kWorldRequestRemove = 1;
constexpr uint8_t kWorldRequestAdd = 2;
constexpr uint8_t kKeyframeRequestKeyframed = 1;
constexpr uint8_t kKeyframeRequestSimulated = 2;
class qvSysMutex;

constexpr int32_t kVehicleNameSize = 16;  // brand and model, 15 characters and the terminator
constexpr size_t kVehicleScratchSize = 3072;
constexpr size_t kVehicleListenerSize = 16;
constexpr size_t kWheelStateSize = 288;
constexpr size_t kVehicleControlSize = 64;
constexpr int32_t kComputedCurvePoints = 30;
constexpr int32_t kMaxForwardGears = 7;  // the row holds seven ratios

// The control record: mode byte, six floats, then the flag bytes b1 to b13.
constexpr int32_t kControlMode = 0;
constexpr int32_t kControlThrottle = 4;
constexpr int32_t kControlBrake = 8;
constexpr int32_t kControlHandbrake = 12;
constexpr int32_t kControlSteering = 16;
constexpr int32_t kControlLean = 20;
constexpr int32_t kControlClutch = 24;
constexpr int32_t kControlFlags = 28;  // b1 .. b13 at 28 .. 40
constexpr int32_t kControlIgnition = 28;
constexpr int32_t kControlStop = 29;
constexpr int32_t kControlShiftUp = 30;
constexpr int32_t kControlShiftDown = 31;
constexpr int32_t kControlRadio = 36;  // b9, signed -1 .. 2
constexpr int32_t kControlLookBack = 37;    // b10: the look-back button is held
constexpr int32_t kControlChangeView = 38;  // b11: the camera button was let go after a short press
constexpr int32_t kControlAiAssist = 39;  // b12: an AI driver helped by the driving assists
constexpr int32_t kControlRequestedGear = 40;
constexpr int32_t kControlShiftUpCopy = 56;
constexpr int32_t kControlShiftDownCopy = 60;

// What the road-contact pass writes per wheel; the set-up only carves the records.
struct qvPhysWheelState {
    uint8_t bytes[kWheelStateSize];
};

// The wheel state as the road contact fills it, laid over the 288-byte record. The first 25 bytes
// (plane, contact kind, plane byte) are what the replay state carries; the two matrices sit at 160.
struct qvPhysWheelStateRecord {
    static constexpr uint32_t kRoadContactTag = 0x57534C31u;  // a record the road contact or the set-up built
    qvMathVec planeNormal{0.0f, 1.0f, 0.0f, 0.0f};
    float planeDistance = 0.0f;
    int32_t contactKind = 0;      // 1 road mesh, 2 flat ground, else the hit object's kind
    uint8_t hasPlane = 0;
    uint8_t fullExtension = 0;
    uint8_t padding[2] = {};
    uint32_t tag = 0;             // set once the road contact took the record over
    int32_t groundState = 0;      // 4: lost
    float wheelSlipLevel = 0.0f;  // 0..1
    float gripValue = 0.0f;       // 1 while the wheel touches the ground, written by the contact passes
    float gripWeight = 0.0f;      // the ground's longitudinal friction there, with the off-road factor
    int32_t contactIndex = -1;
    int32_t groundMaterial = 47;  // 47: none found
    float groundHeight = -999.0f; // -999 no plane, -1000 a vertical plane
    float heightAboveGround = 0.0f;
    float heightAboveGroundPrevious = -9999.0f;
    float groundHeightRate = 0.0f;
    float groundDropPeak = 0.0f;
    float groundDropRatio = 0.0f;
    float contactHeight = 0.0f;
    float contactLow = 0.0f;
    float contactHigh = 0.0f;
    int32_t shapeFilterState = -1;
    float frictionLoss[2] = {};
    float groundFriction[2] = {1.0f, 1.0f};  // longitudinal, lateral
    float baseOffset = 0.0f;    // from the wheel point down to the wheel's base: its radius at set-up
    uint8_t skinnedGround = 0;  // the ground under the wheel holds bodies a contact skin above it
    uint8_t reserved[43] = {};
    qvMathMatrix matrices[2];                // the wheel and its hub, world axes
};
static_assert(sizeof(qvPhysWheelStateRecord) == kWheelStateSize);
static_assert(offsetof(qvPhysWheelStateRecord, contactKind) == 20 && offsetof(qvPhysWheelStateRecord, hasPlane) == 24);
static_assert(offsetof(qvPhysWheelStateRecord, matrices) == 160);

struct qvPhysWheel;
// The contact passes' note of a wheel's grip in its wheel state: its contact and the ground's grip under it.
void qvPhysNoteWheelGrip(qvPhysWheelStateRecord& state, const qvPhysWheel& wheel);

class qvPhysVehicle;

// What the car update reads and writes of a vehicle to put it back on the road: the requests, the
// stuck state the physics code sets, the bytes that forbid a recovery, and the teleport state.
struct qvPhysRecoveryFlags {
    uint8_t wanted = 0;
    uint8_t started = 0;
    uint8_t forced = 0;
    uint8_t stuck = 0;             // 0, 1 or 2
    uint8_t busy[2] = {};          // either set forbids a recovery
    int32_t groundState = 0;       // 2 and 3 forbid a recovery
    int32_t teleportRequest = 0;   // written under the physics lock
    uint8_t teleported = 0;
    uint8_t beingPlaced = 0;
    uint8_t placementResult = 0;   // 1, or 2 when the placement was turned round
    uint8_t placementFlag = 0;     // cleared with the requests when a placement is computed
    int32_t driveState = 0;        // 2 after a teleport with a starting velocity
};

// The player's driving options as they reach the player's vehicle.
struct qvPhysDrivingOptions {
    uint8_t automaticShift = 1;
    float carSteeringSensitivity = 0.5f;   // 0..1
    float bikeSteeringSensitivity = 0.5f;  // 0..1
    int32_t drivingHelpLevel = -1;         // -1: no help level
    float steeringLinearity = 0.5f;        // 0..1, for an analog steering device
    uint8_t analogSteering = 0;            // an analog steering device drives; otherwise keys or buttons
    uint8_t hPatternShifter = 0;
    uint8_t noClutchPedal = 1;             // the option byte: gears change without the clutch pedal
    float forceFeedbackGain = 1.0f;        // 0..1, the strength of the wheel's force
};

// The control form a controller writes each step: steering, throttle, brake, handbrake, clutch and gear
// request bytes.
struct VehicleControls {
    uint8_t bytes[9] = {};
};

// A controller of a vehicle slot (player, AI, network, mode). Phase 0 runs in every physics step, phase
// 1 once per frame on the main thread.
class VehicleController {
public:
    virtual ~VehicleController() = default;
    virtual void Control(VehicleControls& controls, qvPhysVehicle& vehicle, float dt, int32_t tag) = 0;

    uint8_t phase = 0;
};

class qvPhysVehicle {
public:
    qvPhysVehicle() { Reset(); }
    virtual ~qvPhysVehicle() = default;
    qvPhysVehicle(const qvPhysVehicle&) = delete;
    qvPhysVehicle& operator=(const qvPhysVehicle&) = delete;

    // Copies the vehicle's physics state into its car state once a frame, under the physics lock; the
    // car-state side owns the copy. A frame time of 0 keeps the smoothed accelerations.
    virtual void ReadBack(qvPhysCarRecord& car, float dt);

    // The block every install carves its parts from; the owner keeps it.
    void AttachArena(uint8_t* block, size_t size) { arena.Start(block, size); }
    // Bytes an arena needs for the largest vehicle with this many torque points.
    static size_t ArenaSizeFor(int32_t pointCount);
    // The database texts the set-up compares; set once by the side that owns the database.
    static void SetCarTexts(const qvPhysCarTexts* texts);
    static const qvPhysCarTexts* GetCarTexts();

    // Fills the vehicle from its row and returns its engine; null, with a log line, when the row
    // cannot give a vehicle (no gears or more than seven, no top speed, torque points without power,
    // no tyre sizes, a gear ratio, response value, limiter or torque point that is not a finite
    // number) or the arena cannot hold its parts.
    qvPhysEngine* SetupFromPhysicsData(const float* torquePoints, int32_t pointCount, const uint8_t* row,
                                       const qvPhysCarModifiers* modifiers, uint8_t installFlagA,
                                       uint8_t installFlagB);
    void ResetDrivetrain() { drivetrain.Reset(); }
    // Gives the vehicle back to its model at a pose (world space) and velocity after a stretch in which
    // something else moved it (keyframed): the drivetrain starts over with the wheels turning at the
    // velocity; a running engine goes on running in the gear that fits the forward speed, the automatic
    // gearbox driving forward; a stopped engine leaves the gearbox in neutral. The pose and velocity are
    // requests the next step applies; the caller holds "PhysicsLock".
    void ResumeUnderWay(const qvMathMatrix& matrix, const qvMathVec& velocity);
    void UpdateSteering(float dt);

    // The record as the physics service keeps it between installs: no slot, not installed, no
    // controllers, identity matrices.
    void Reset();
    bool IsLive() const { return slotIndex != -1 && isInstalled != 0; }

    // The passes of one physics step that the per-step update fills in; until then each leaves the
    // vehicle as it is, the slipstream factor is 1 and the ground counts as loaded.
    // The mailbox, applied by the step: transform, velocity, pause, world and keyframe, collision mode.
    void ProcessRequests();
    void UpdateSuspension() {}
    // The step of a vehicle driven at a scalar speed (driveAtSpeedActive): the chassis moves along its
    // forward axis at forwardSpeed, the vehicle update and the drivetrain run on wheels held at rest on a
    // ground that moves with it, and forwardSpeed integrates the drag and the tyres' longitudinal forces
    // (0 once no wheel acts).
    void DriveAtSpeed(float dt);
    // The controls of the step: the control form unpacked into the control record (so every stage
    // sees the quantised values), pedals, ignition, gear choice and clutch, handbrake latch,
    // odometer, upside-down reset, collision-mode timer. A step time of 0 changes nothing.
    void Update(float dt);
    void UpdateChassisState();
    // Finds the ground plane, kind and material under each wheel every few steps and each wheel's
    // contact height, suspension position, ground normal and contact velocity every step.
    void UpdateRoadContact(float dt);
    void UpdateSteering(const qvMathMatrix&) { UpdateSteering(0.0f); }
    // Integrates the drivetrain and wheels with the chassis velocity of the last step.
    void UpdateDrivetrain(float dt);
    // Hands the wheel forces (suspension, tyres), the drag, the pull-down, bumps, extra gravity and the
    // stabiliser to the chassis body as velocity changes over the step; holds a motorbike upright.
    void ApplyChassisForces(float t);

    // The 9-byte control form of the 64-byte control record and back. Packing keeps the bits of
    // byte 8 that no field covers.
    static void PackControls(uint8_t form[9], const uint8_t record[kVehicleControlSize]);
    static void UnpackControls(const uint8_t form[9], uint8_t record[kVehicleControlSize]);
    // Reads and writes of the control record's floats (offsets below).
    float ControlValue(int32_t offset) const;
    void SetControlValue(int32_t offset, float value);
    // The drag factor the leader's wake gives the follower at a position (physics space); 1 is no
    // slipstream. Logs the sample in the follower's wake log (at most kWakeLogSize a step).
    static float SlipstreamFactor(const qvPhysVehicle& leader, qvPhysVehicle& follower, const qvMathVec& position);
    // The matrix that places the chassis body from a base matrix (the chassis matrix when null):
    // the body's roll about the reference wheel's contact line, its pitch about the wheel, its yaw, and
    // the lift along the up axis.
    void ComputeGroundOffset(qvMathMatrix& out, const qvMathMatrix* base) const;
    // The turn of the body before the base matrix: drop, roll, pitch and yaw about their pivots.
    void ComputeBodyTurn(qvMathMatrix& out) const;
    void ComputeGroundOffset(qvMathMatrix& out, const qvMathMatrix& base) const { ComputeGroundOffset(out, &base); }
    // In chassis axes: the motorbike's lean about its contact line, its wheelie about the wheel that stays
    // down and its wheelie yaw, with the chassis origin kept where it is upright; the identity for a car.
    // The display model poses the bike with it times the chassis matrix.
    void ComputeLeanPose(qvMathMatrix& out) const;
    // Whether the streamed world under the vehicle is loaded (asked of the area source at the chassis'
    // world position) and the chassis stands above -3; false without an area source.
    bool IsGroundLoaded() const;
    // A car whose streamed sector went away under it would fall through where its ground was: while the
    // sector source says the sector at the chassis is not loaded, the body stands keyframed where it is,
    // and once the sector is back it moves on with the velocities it had. True while held, when the step
    // leaves the vehicle alone. A body that does not fall (keyframed, fixed, out of the world) is not
    // held; without a sector source nothing is known and nothing is held. The player's car waits for the
    // world otherwise (its car state's recovery): for it the step passes mayHold false, which only lets
    // go of a hold it had as another's car.
    bool HoldWhileGroundAway(bool mayHold = true);
    // Lets go of the memory block the record owns (Term).
    void ReleaseMemory();

    // Each wheel's grip factors from its axle's friction (drivetrain.axleFriction), the axle's tuning
    // values and the vehicle's capacities: with o the overturn capacity, g = gripCoef x 0.001, A and B
    // the acceleration and brake capacities and F the axle's friction:
    //   surfaceGrip = F x (o front, 1/o rear) x g x A, lateralGrip = lateral friction / A,
    //   brakeLongGrip = long brake friction x B / g / A, brakeLatGrip = slow lateral brake coef / A,
    //   reactionScale = resistive x resistVsGrip / A.
    // The surface and lateral grip also become the wheel state's ground friction, which the grip help
    // starts from each step. Nothing changes while A, g or o is 0: the factors would be infinite.
    bool RefreshWheelGrip(float resistVsGrip);
    // The tyre each wheel copied takes its axle's slip limits and lateral loss from the tuning; a
    // motorbike's tyres lose the coefficients that push without slip or camber.
    void ApplyTyreOverrides();
    void ResetDynamicState(uint8_t frozen);

    // The set-up from the display model's physics (or null): chassis box, centre of mass, wheel hubs
    // and rest heights, the player's driving-help level, the mailbox cleared, the chassis at the
    // identity. aiDrivenFlag and secondFlag choose the driving codes (the AI's, or the player's and a
    // network peer's); frozen starts the vehicle paused.
    void SetupFromModel(qvPhysPackage* package, uint8_t aiDrivenFlag, uint8_t secondFlag, uint8_t frozen);
    // The two driving codes and the variant of a driver: a player's (10, 4), a peer's (1, 10), the AI's
    // (1, 4) on a car sized from its row or (5, 4) otherwise, the AI's variant the slot mod 4.
    void SetDrivingCodes(uint8_t aiDrivenFlag, uint8_t secondFlag);
    // Each wheel state as a set-up leaves it: the rest and extension heights less the axle's
    // suspension offset, the attachment point, the radius, no ground yet (up normal, no contact).
    void SetupWheelStates();
    // The differentials' defaults (bias, coupling, inertia, full torque), the one that takes the
    // drive made viscous.
    void SetupDifferentials();
    // The steering lock from the first wheel's tyre: 1.57 less the slip angle of its peak lateral grip
    // at a load of mass x 0.005, signed as that angle.
    void SetupSteeringLock();

    // ---- bodies ----
    // Builds the chassis body (from the package's "BODY" body, or from boxes without a package), its
    // list shape with one sphere per wheel, the package's other bodies, the phantom, and puts them into
    // the world under lock unless doNotAdd is set. The package is loaded, out of the world, at the
    // identity. descriptor (or null) is kept in the chassis's property 0x0FFFFFEB. A package without
    // a "BODY" body gets the boxes (logged). False when no body could be made.
    bool BuildBodies(qvPhysPackage* package, RbWorld* world, qvSysMutex* lock, const void* descriptor,
                     bool doNotAdd);
    // Takes everything BuildBodies made out of the world and lets go of it; the slot becomes free.
    void ReleaseBodies(qvSysMutex* lock);
    // Clears the install state and empties the arena (the second uninstall step).
    void ResetBodies();
    // ---- placement ----
    // ApplyTransform in world space with ground argument 1.
    void ApplyTransform(const qvMathMatrix& matrix, uint8_t placeOnGround) { ApplyTransform(matrix, placeOnGround, 1, 0); }
    // Before install: stored as the pending transform (a full reset at the first step). After: a full
    // reset at the matrix at once.
    void SetTransform(const qvMathMatrix& matrix, uint8_t resetWheels);
    void ResetAtTransform(const qvMathMatrix& matrix, uint8_t resetWheels, uint8_t pickGear);
    // SetTransform under the physics lock, choosing the gear: main-thread teleports.
    void SetTransformLocked(const qvMathMatrix& matrix, uint8_t resetWheels);

    // ---- queries (no lock: they read what the last step published) ----
    // Leaves out untouched for a null, free or uninstalled vehicle.
    static void GetWorldMatrix(const qvPhysVehicle* vehicle, qvMathMatrix& out) {
        if (!vehicle || vehicle->slotIndex == -1 || !vehicle->isInstalled) {
            return;
        }
        // Straight into out: a retry overwrites it, and a copy through a local would cost a stall.
        vehicle->snapshot.Read(&out, kSnapshotMatrixWords);
        qvMathVec origin;
        if (originSource && originSource(origin)) {
            out.row[3].x += origin.x;
            out.row[3].y += origin.y;
            out.row[3].z += origin.z;
        }
    }
    float GetSpeed() const;
    bool IsBelowGround() const;
    float GetRoofHeightAt(const qvMathVec& point, float lengthFactor, float widthFactor, float heightFactor) const;
    // Per-wheel readers; an index outside the wheels gives 0 (the drop: -1).
    float GetWheelSpeedKmh(int32_t wheel) const;
    float GetWheelDrop(int32_t wheel) const;
    bool AreAllWheelsFree() const;
    // The step's publication of pose and velocities (the physics thread, after each step).
    void PublishSnapshot();
    // Where the world origin comes from while the position tracker is active; null: zero origin.
    using OriginSource = bool (*)(qvMathVec& origin);
    static void SetOriginSource(OriginSource source) { originSource = source; }
    static inline OriginSource originSource = nullptr;

    // ---- requests ----
    int32_t RequestTransform(const qvMathMatrix& matrix, uint8_t reset);
    void RequestVelocity(const qvMathVec& linear, const qvMathVec* angular, uint8_t matchGear, int32_t gear);
    int32_t RequestTransformAndVelocity(const qvMathMatrix& matrix, const qvMathVec& linear, const qvMathVec* angular,
                                        uint8_t reset);
    // The previous step's velocity times a factor, without angular velocity or gear choice.
    void RequestScaledVelocity(float factor);
    void RequestCollisionMode(uint8_t mode, float duration);
    void RequestPause(uint8_t takeLock);
    void RequestResume(uint8_t takeLock);

    // ---- immediate operations ----
    void SetVelocity(const qvMathVec& linear, const qvMathVec* angular, uint8_t matchGear, int32_t gear);
    void AddBodiesToWorld();
    void RemoveBodiesFromWorld();
    void AddToWorld(uint8_t takeLock);
    void RemoveFromWorld(uint8_t takeLock);
    void MakeKeyframed(uint8_t hold, uint8_t takeLock);
    void SetSimulated(uint8_t takeLock);
    void SetKeyframed(uint8_t on);
    void SetDrivingHelpLevel(int32_t level);
    // The player's options: gearbox, steering device and response, help level, shifter and clutch.
    // The gearbox starts in gear with the clutch engaged.
    void ApplyDrivingOptions(const qvPhysDrivingOptions& options);
    void Pause();
    void Resume();

    qvPhysRecoveryFlags recovery;

    // Identity.
    char vehicleName[kVehicleNameSize] = {};
    uint8_t handbrakeLatched = 0;
    float handbrakeHoldTime = 0.0f;
    float suspensionOffset[2] = {};  // front, rear (m)
    uint8_t isPaused = 0;
    float assistConstants[2] = {1.5f, 3.0f};
    int32_t odometerKm = 0;
    int32_t odometerHectometres = 0;
    VehicleTuning tuning;
    float frontWeightShare = 0.0f;
    float cgHeightRatio = 0.0f;
    float shareUnit = 1.0f;
    uint8_t* scratch = nullptr;  // 3,072 bytes of the arena, 16-byte aligned
    qvMathMatrix chassisMatrix;
    qvMathMatrix chassisMatrixInverse;
    qvMathMatrix groundOffset;
    qvMathVec accelWorld;
    qvMathVec accelLocal;
    float accelG[3] = {};
    qvMathMatrix lastPlacedMatrix;
    int32_t slotIndex = -1;
    float accelCapacity = 1.0f;
    float brakeCapacity = 1.0f;
    float overturnCapacity = 1.0f;
    uint8_t aiDriven = 0;
    uint8_t wheelSizeFromRow = 0;
    uint8_t contactMassBoost = 0;
    uint8_t networkDriven = 0;
    uint8_t released = 0;  // set when an AI driver lets go of the vehicle, cleared when one takes it
    uint8_t debugDrawForces = 0;  // the debug page's wheel-force switch
    float gearboxInertiaBase = 0.0f;
    float gripCoef = 0.0f;
    uint8_t controls[kVehicleControlSize] = {};  // the first byte is the control mode
    uint8_t savedControls[kVehicleControlSize] = {};
    qvPhysDrivetrain drivetrain;
    qvPhysWheelState* wheelStates = nullptr;
    void* listener = nullptr;
    float powerToWeightFactor = 1.0f;
    float axleSpringStiffness[2] = {};  // front and rear, before the per-wheel coefficients
    qvPhysVehicleArena arena;

    // What the physics service's step and requests keep of the vehicle.
    uint8_t isInstalled = 0;
    uint8_t pauseRequest = 0;
    uint8_t isKeyframed = 0;
    uint8_t keyframedRequested = 0;
    uint8_t holdPresentedMatrix = 0;
    uint8_t driveAtSpeedActive = 0;
    uint8_t driveAtSpeedContact = 0;  // the next drive-at-speed step counts as touching the ground
    uint8_t replayRecorded = 0;
    uint8_t collisionMode = 1;
    uint8_t collisionModeRequest = 0;
    float collisionModeRequestDuration = 0.0f;
    VehicleController* primaryController = nullptr;
    VehicleController* secondaryController = nullptr;
    int32_t primaryControllerTag = 0;
    int32_t secondaryControllerTag = 0;
    VehicleControls controlForm;
    float baseDragCoefficient = 0.0f;
    float dragCoefficient = 0.0f;
    int32_t slipstreamSampleCount = 0;
    RbBody* chassisObject = nullptr;
    RbBody* bodyObject = nullptr;
    float replayKeyPhase = 1.0f;
    float replayBlendStart = 0.0f;
    float replayKeyInterval = 0.0f;
    int32_t countA = 2;
    int32_t countB = 2;
    void* ownedMemory = nullptr;

    // What BuildBodies makes.
    uint32_t collisionFilterInfo = 0;
    RbShape** shapeParts = nullptr;
    int32_t shapeCount = 0;
    RbShape* chassisShape = nullptr;
    qvPhysPackage* modelPackage = nullptr;
    RbWorld* bodyWorld = nullptr;
    qvMathVec rimCentre;
    float rimRadius = 0.0f;
    qvMathVec hitchPoint;
    qvMathVec centreOfMassOffset;  // subtracted from the chassis body's origin
    RbPhantom* vehiclePhantom = nullptr;
    qvPhysVehiclePhantomFilter phantomFilter;  // the query phantom's own overlap filter
    RbConstraint* bikeConstraint = nullptr;
    float storedChassisInertia[3][4] = {};
    qvMathMatrix bikeBoxMatrices[3];
    uint8_t inPhysicsWorld = 0;
    uint8_t groundAwayHeld = 0;  // HoldWhileGroundAway holds the body with these velocities kept
    qvMathVec heldLinearVelocity;
    qvMathVec heldAngularVelocity;
    qvSysMutex* physicsLock = nullptr;  // the service's "PhysicsLock"
    // The mailbox.
    qvMathMatrix pendingMatrix;
    qvMathVec pendingLinearVelocity;
    qvMathVec pendingAngularVelocity;
    int32_t pendingGearHint = -1;
    uint8_t pendingReset = 0;
    uint8_t pendingFullReset = 0;
    uint8_t transformRequested = 0;
    uint8_t velocityRequested = 0;
    uint8_t pendingHasAngular = 0;
    uint8_t pendingPickGear = 0;
    uint8_t worldRequest = 0;     // kWorldRequestAdd / kWorldRequestRemove
    uint8_t keyframeRequest = 0;  // kKeyframeRequestKeyframed / kKeyframeRequestSimulated
    uint8_t keyframeRequestHold = 0;
    qvMathVec keyframeAnchor;
    qvMathMatrix keyframeTarget;
    uint8_t keyframeTargetValid = 0;
    qvMathVec parkPosition;
    qvMathVec previousLinearVelocity;
    float collisionModeDuration = 0.0f;
    float collisionModeElapsed = 0.0f;
    float physicsWarningTimer = 0.0f;
    int32_t drivingHelpCount = 0;
    int32_t drivingHelpLevel = -1;
    int32_t tyreIndex[2] = {0, -1};  // the tyre bank's records of the front and rear axle; -1: the front's
    int32_t drivingCodes[2] = {};  // the driver's two codes (set-up)
    int32_t drivingVariant = 0;
    int32_t slotCopies[2] = {-1, -1};  // the slot mod 32, for the driver's records
    float maxSteeringAngle = 0.0f;     // radians, signed as the tyre's peak slip angle
    float halfSteeringAngle = 0.0f;
    int32_t initialMotionType = kRbMotionDynamic;
    float setSpeed = 0.0f;
    float bodyRollAngle = 0.0f;   // radians
    float bodyPitchAngle = 0.0f;
    float bodyYawAngle = 0.0f;
    float groundOffsetLift = 0.0f;
    float suspensionRaise[2] = {};  // RaiseSuspension's totals: front, rear
    // The pose and velocities the last step published (sequence counter: odd while writing). Each word
    // is an atomic of its own, stored with release and loaded with acquire (plain moves on x86): a
    // reader that sees any word of a newer step also sees the odd count before it, so a torn copy is
    // always retried, and no compiler may split, merge or tear the copies of words another thread
    // writes.
    static constexpr int32_t kSnapshotWords = 12;       // float pairs: the matrix, linear and angular velocity
    static constexpr int32_t kSnapshotMatrixWords = 8;
    struct Snapshot {
        std::atomic<uint32_t> sequence{0};
        std::atomic<uint64_t> words[kSnapshotWords] = {};
        void CopyOut(void* out, int32_t count) const {
            auto* bytes = static_cast<uint8_t*>(out);
            for (int32_t i = 0; i < count; ++i) {
                const uint64_t word = words[i].load(std::memory_order_acquire);
                std::memcpy(bytes + i * sizeof word, &word, sizeof word);
            }
        }
        void CopyIn(const uint64_t* in) {
            for (int32_t i = 0; i < kSnapshotWords; ++i) {
                words[i].store(in[i], std::memory_order_release);
            }
        }
        // One consistent copy of the first count words into out; out may be written more than once.
        void Read(void* out, int32_t count) const {
            for (;;) {
                const uint32_t before = sequence.load(std::memory_order_acquire);
                if (before & 1u) {
                    continue;
                }
                CopyOut(out, count);
                if (sequence.load(std::memory_order_relaxed) == before) {
                    return;
                }
            }
        }
        void Write(const uint64_t* in) {
            const uint32_t start = sequence.load(std::memory_order_relaxed);
            sequence.store(start + 1, std::memory_order_relaxed);
            CopyIn(in);
            sequence.store(start + 2, std::memory_order_release);
        }
    };
    Snapshot snapshot;
    float steeringDeadZone = 0.0f;
    uint8_t drivingHelpOn = 0;
    float engineRowValues[3] = {};
    // Step state of the per-step update.
    float odometerMetres = 0.0f;
    float forwardSpeed = 0.0f;
    // The flat ground under the chassis that the query box found at the last cast (rays do not see
    // height fields): its height in physics space.
    uint8_t onFlatGround = 0;
    float flatGroundHeight = 0.0f;
    qvMathVec readBackVelocity;  // the chassis velocity at the last read-back  // m/s along the chassis forward axis, last step

    // ---- the driving model: pedals and gears, steering, assists, road contact, lean ----
    // Pedal shaping, engine start and stop, the drive-direction machine and the gear requests.
    void UpdatePedals(float dt);
    // Clears the gear requests the pedals took from the control form.
    void TakeShiftRequestsFromForm();
    // The steering control into the drivetrain's steering input, with the steering help of digital
    // devices.
    void UpdateSteeringInput(float dt);
    // Anti-lock, traction and oversteer control by speed band and help level; the grip help after
    // the drivetrain.
    void UpdateDrivingAids(float dt);
    void UpdateGripHelp();
    // A two-wheeler's lean, wheelie and rider posture; for cars the lean values are cleared.
    void UpdateBikeLean(float dt);
    // The shift advisor's margin, the wheels' slip levels and the accelerations of the step.
    void UpdateShiftAdvisor(float dt);
    void UpdateSlipLevels(float dt);
    // Whether a zone object (owner kind 12 with its zone flag) is among what the phantoms of the
    // model's physics overlap, while the vehicle is installed and in the world.
    void UpdateSpecialZone();
    uint8_t inSpecialZone = 0;
    void ApplyControlMode();
    float RearAbsForMass() const;
    bool CastsThisStep(float chassisSpeed);
    // The physics service's vehicle table, for the overlap test of cars passing through others.
    static inline qvPhysVehicle* fleet = nullptr;
    static inline int32_t fleetCount = 0;
    // Whether another installed car in the world lies in this one (or this one in it), by nine test
    // points of each body.
    bool OverlapsAnother() const;
    // After a placement or reset: the wheels cast at once and take the new ground without smoothing.
    void ResetRoadContact();
    // A vehicle moved by a placement casts its wheels again at the next road contact.
    void RecastSoon() { queryCountdown = -6 - queryPeriod; }
    // What the query box holds now for the wheels: the road surfaces (none while the road casts are
    // off) and the flat grounds, at most kQueryCapacity of each.
    static constexpr int32_t kQueryCapacity = 32;
    struct QueryObjects {
        RbBody* roads[kQueryCapacity];
        int32_t roadCount = 0;
        const RbBody* flatGrounds[kQueryCapacity];
        int32_t flatCount = 0;
    };
    void GatherQueryObjects(QueryObjects& out) const;
    // The highest flat ground of the query box under a point (physics space) and below maxHeight;
    // false when none.
    static bool FlatGroundUnder(const QueryObjects& objects, const qvMathVec& point, float maxHeight, float& height);
    void CastWheel(int32_t wheel, const qvMathVec& wheelPoint, const QueryObjects& objects);
    // The highest road surface under a wheel, better than best: its plane, kind and material go to
    // the wheel's state. True when one was taken.
    bool CastWheelOnRoads(qvPhysWheelStateRecord& state, const qvMathVec& from, float reach, float& best,
                          RbBody* const* roads, int32_t roadCount) const;
    void UpdateWheelShapes();
    // A wheel shape against the side of a surface of material 9 (a kerb's face) is pushed up instead
    // of back: the point moves to the chassis' height, its normal turns vertical with full weight
    // and the point is marked with the kerb-contact material. own is the side of the edit that is
    // this vehicle's chassis (0: A, 1: B). True when the point changed.
    bool FilterWheelContacts(RbContactEdit& edit, int32_t own) const;
    static constexpr uint32_t kKerbMaterial = 9;
    static constexpr uint32_t kKerbContactMaterial = 179;
    void ProbeGround();
    bool BikeFalls() const;
    // The motorbike's constraint: an angular limit against the world that keeps the chassis from
    // rolling (the lean lives in the display). A fall takes it out of the world; it comes back when
    // the bike is up again or the car state asks for it. Its frames follow the chassis each step.
    void CreateBikeConstraint();
    void UpdateBikeConstraint();
    void RebuildBikeConstraintFrames();
    bool BikeFallen() const { return bikeConstraint && !bikeConstraint->GetWorld(); }
    // The wheel state of a wheel, null outside the wheels.
    qvPhysWheelStateRecord* WheelState(int32_t wheel) const;
    // Per-wheel readers of the road contact; 0 (or -1 for the kind) outside the wheels.
    // A wheel's slip level past the vehicle's slip-level threshold, stretched to 0..1.
    float GetWheelSlipLevel(int32_t wheel) const;
    // The grip the ground gives a wheel that touches it (its wheel state's grip weight while the grip value,
    // its contact, is above one half), else 0.
    float GetWheelGrip(int32_t wheel) const;
    float GetWheelSlip(int32_t wheel, int32_t which) const;
    int32_t GetWheelContactKind(int32_t wheel) const;

    // The chronometer (run in the update after the impacts, before the odometer); the in-game menu
    // starts its tests and reads its results.
    qvPhysChronometer chronometer;
    void ResetTests() { chronometer.Reset(TotalOdometer()); }
    void StartAccelerationTest() { chronometer.StartAcceleration(TotalOdometer()); }
    void StartBrakingTest(float targetMph) { chronometer.StartBraking(TotalOdometer(), targetMph); }
    // Metres driven since set-up.
    float TotalOdometer() const {
        return static_cast<float>(odometerKm) * 1000.0f + static_cast<float>(odometerHectometres) * 100.0f +
               odometerMetres;
    }

    // Player options and driver flags.
    uint8_t hPatternShifter = 0;
    uint8_t useClutchPedal = 0;
    uint8_t noDrivingAids = 0;
    float forceFeedbackGain = 1.0f;  // the player's option, 0..1
    uint8_t absDisabled = 0;
    uint8_t digitalSteering = 0;
    uint8_t reverseAllowed = 1;
    float steeringLinearity = 0.5f;   // analog devices, 0..1
    float steeringSensitivity = 0.5f;
    float steeringScale = 1.0f;       // per-vehicle factor of the steering speed tables
    // Pedals and gears.
    int32_t fullThrottle = 0;
    int32_t fullBrake = 0;
    int32_t driveDirectionState = 0;
    int32_t gearGrind = 0;
    // Shift advisor.
    int32_t shiftState = 0;
    float shiftMargin = 0.0f;
    float previousEngineSpeed = 0.0f;
    float speed = 0.0f;  // m/s, this step
    float massRestoreTimer = 0.0f;  // s: a temporary mass change is undone when it runs out
    float baseMass = 0.0f;
    qvMathVec previousVelocity;
    float slipRiseThreshold = 3.5f;
    float slipRiseRate = 0.2f;
    float slipFallRate = 0.8f;
    float slipLevelThreshold = 0.0f;  // set-up: what the slip level's readers see starts here
    // Steering help.
    float yawRate = 0.0f;
    float slideAngle = 0.0f;
    int32_t steerHelpMode = 0;  // 0 none, 1 holding straight, 3 counter-steering
    float steerTarget = 0.0f;
    float previousSteerTarget = 0.0f;
    float steerGains[2] = {};
    float steerGainsHold[2] = {};
    float steerGainsTurn[2] = {};
    float steerOutput = 0.0f;
    // Assists and grip help.
    float helpFactor = 0.0f;
    float tcTarget = 0.0f;
    int32_t oversteerActive = 0;
    int32_t recoveryState = 0;
    float recoveryStart = 0.0f;
    float recoveryTimer = 0.0f;
    int32_t lowSpeedGrip = 0;
    float yawSlip = 0.0f;  // published for the debug display
    float torqueOverMass = 0.0f;  // the grip help's power-to-weight figures, for the debug display
    float powerOverMass = 0.0f;   // W/kg at the peak-power speed
    // Two-wheeler lean and wheelie.
    float riderHeadLean = 0.0f;
    float wheeliePitchRate = 0.0f;
    float riderPosture = 0.0f;
    uint8_t wheelieLatch = 0;
    int32_t wheelieFlipDirection = -1;
    // Road contact and the stabiliser.
    int32_t queryCountdown = 0;
    int32_t queryPeriod = 2;
    int32_t queryOffset = 0;
    uint8_t resetFlag = 1;
    int32_t lastRoadId = 0;
    float roadSum = 0.0f;
    int32_t wheelsOnRoad = 0;
    uint8_t wheelTouch = 0;
    int32_t groundProbeCountdown = 0;
    int32_t groundProbePeriod = 5;
    qvMathVec groundProbeNormal{0.0f, 1.0f, 0.0f, 0.0f};
    float groundProbeHeight = 1.0f;
    float rollError = 0.0f;
    float rollErrorPrevious = 0.0f;
    float rollRate = 0.0f;
    float pitchError = 0.0f;
    float pitchErrorPrevious = 0.0f;
    float pitchRate = 0.0f;
    uint8_t bikeConstraintRestore = 0;  // the car state asks for the hold back
    float bumpTimer[kCarWheelCount] = {};
    float bumpStrength[kCarWheelCount] = {};
    // Read-back: the speed histories of the player's car and the wheel-matrix switch.
    static constexpr int32_t kSpeedHistoryFrames = 60;
    float speedHistory[2][kSpeedHistoryFrames] = {};
    int32_t speedHistoryCount = 0;
    int32_t speedHistoryNext = 0;
    uint8_t wheelMatricesWanted = 0;
    uint8_t isPlayerCar = 0;
    uint8_t isRemoteCar = 0;
    // With an automatic gearbox the brake lights show only while this is set and the control mode is
    // 0 (the brake pedal of an automatic also reverses); set at set-up, cleared by who wants them off.
    uint8_t brakeLightFlag = 1;
    // The terrain height (and, when asked, the cell's upward normal) under a point, both in physics
    // space; at most -99990 where none is known. Where the source knows none (or there is no source)
    // the flat ground under the vehicle answers, with an upward normal.
    using TerrainHeightSource = float (*)(float x, float z, qvMathVec* normalOut);
    static inline TerrainHeightSource terrainHeightSource = nullptr;
    float TerrainHeightAt(float x, float z, qvMathVec* normalOut = nullptr) const;
    float shownSteering = 0.0f;
    float shownWheelRotation[kCarWheelCount] = {};

    // ---- motion and ground helpers ----
    struct WakeSample {
        float lateral = 0.0f;  // B: the follower's side offset over the wake's half width
        float depth = 0.0f;    // C: the follower's depth over the wake's length
        float shape = 0.0f;    // J
        float factor = 1.0f;
    };
    static constexpr int32_t kWakeLogSize = 10;
    WakeSample wakeLog[kWakeLogSize];
    // Whether the streamed world is loaded at a world position; set by the world service.
    using AreaLoadedSource = bool (*)(const qvMathVec& worldPosition);
    static inline AreaLoadedSource areaLoadedSource = nullptr;
    // Whether the streamed sector at a world position is loaded, whichever area is current; set by the
    // world service. HoldWhileGroundAway asks it.
    static inline AreaLoadedSource sectorLoadedSource = nullptr;
    // The height (world) of the first surface under a world point, 1000 down, with its normal;
    // kTerrainNoGround for none. roads picks the service's road and object set over its ground set.
    using GroundRaySource = float (*)(const qvMathVec& worldPoint, uint8_t roads, qvMathVec* normalOut);
    static inline GroundRaySource groundRaySource = nullptr;
    // Casts down from 1 above the point (world): the point moved along the hit normal onto the hit
    // plane, true; without a hit the point itself and the up normal, false.
    static bool ProjectOnGround(const qvMathVec& point, qvMathVec& pointOut, qvMathVec& normalOut, uint8_t roads);
    // Fits a matrix to the terrain and surfaces under the first three wheels (two for a motorbike).
    // out always gets the physics-space copy; with fit it becomes the fitted frame when at least two
    // wheels found ground. 0 for a null, free or uninstalled vehicle; else whether any wheel found ground.
    static uint8_t FitToTerrain(const qvPhysVehicle* vehicle, const qvMathMatrix& matrix, qvMathMatrix& out,
                                uint8_t fit, uint8_t roads, uint8_t physicsSpace);
    // The rotation of the matrix at the current chassis position becomes the chassis pose.
    void SetOrientation(const qvMathMatrix& matrix);
    uint8_t SetOrientationLocked(const qvMathMatrix& matrix);
    // Each wheel's suspension position (hubPosition.y) and its state's contact height become the
    // wheel's rest height plus its entry of heights (one float a wheel; null does nothing).
    void SetWheelHeights(const float* heights);
    void SetWheelHeightsLocked(const float* heights);
    // Raises every wheel's suspension by the value of its axle (front, rear): its top and rest height
    // move, the wheel state's limits and contact height follow, and suspensionRaise keeps the totals.
    void RaiseSuspension(float front, float rear);
    // A motorbike's fall undone: the upright hold back, the rider body gone.
    void ResetBikeFall();
    // The rider body's transform, else the identity; whether the body exists.
    bool GetRiderMatrix(qvMathMatrix& out) const;
    // The lean angle of a turn for a lateral value a and a speed value b.
    float ComputeLeanAngle(float a, float b) const;
    // The presented matrix between the replay keys (alpha) blended towards the live pose (beta), by
    // replayPoseMode: 1 live, 2 curve and interpolated rotation, 3 beta rotation at the live position.
    void InterpolateReplayPose(float alpha, float beta);
    // The world origin added to physics positions (zero without a tracker).
    static qvMathVec WorldOrigin() {
        qvMathVec origin;
        if (!originSource || !originSource(origin)) {
            origin = qvMathVec{};
        }
        origin.w = 0.0f;
        return origin;
    }

    // Replay playback: the two keys the presented pose runs between (world coordinates) and the
    // membership bytes of the recorder (Record's marks, the played keys' roles).
    struct ReplayKey {
        qvMathMatrix matrix;
        qvMathVec linear;
        qvMathVec angular;
        qvMathVec control;  // the cubic control point on this key's side
        uint8_t membership = 0;
    };
    ReplayKey replayKeyOlder;
    ReplayKey replayKeyNewer;
    uint8_t replayMembership = 0;
    uint8_t replayRole = 0;
    uint8_t replaySource = 0;
    uint8_t replayPoseMode = 1;
    uint8_t specialContact = 0;  // a contact state the recorder marks (membership 2)

    // What the network layer sees of the chassis (the car's networked object reads it).
    qvPhysVehicleNetState net;

    // ---- placement on the ground, teleports, replay state, scripted motion, impacts ----
    // Fits a matrix (physics space) to the ground under the wheels: a downward ray from each wheel's
    // rest point through the physics world (and the flat ground when one is set). A car takes a new
    // frame from its four wheels, a motorbike from its two; the matrix changes only when every wheel
    // found ground. True when any wheel did. The ground argument is passed on by the callers.
    bool FitToGround(qvMathMatrix& matrix, uint8_t groundArgument);
    // The current chassis matrix fitted to the ground and given to the body.
    void PlaceOnGround();
    // Moves an installed vehicle to a world matrix fitted to the ground, keeping the wheels' heights.
    void PlaceAtMatrixKeepWheels(const qvMathMatrix& matrix);
    // Moves the chassis of an installed vehicle (matrix in world space unless physicsSpace); with
    // placeOnGround the matrix is first fitted to the ground. Arms the 10 s warning beyond 8,000 units.
    void ApplyTransform(const qvMathMatrix& matrix, uint8_t placeOnGround, uint8_t groundArgument,
                        uint8_t physicsSpace);
    // Teleports in world space. Locked: under the physics lock, with gear choice and optional per-wheel
    // height offsets (wheel height = rest height + offset; null keeps them). The second form is the
    // same without the lock, one flag serving as ground argument and gear choice. The last form has no
    // lock, no wheel offsets and no gear choice.
    void TeleportLocked(const qvMathMatrix& matrix, const qvMathVec& linear, const qvMathVec* angular,
                        uint8_t placeOnGround, uint8_t pickGear, const float* wheelOffsets);
    void Teleport(const qvMathMatrix& matrix, const qvMathVec& linear, const qvMathVec* angular,
                  uint8_t placeOnGround, uint8_t groundAndGear, const float* wheelOffsets);
    void Teleport(const qvMathMatrix& matrix, const qvMathVec& linear, const qvMathVec* angular,
                  uint8_t placeOnGround);

    // The full-state record of the instant replay: drivetrain snapshot, 25 bytes a wheel, the 192-byte
    // motion block, the world matrix, both velocities and the chassis inertia.
    size_t GetStateSize() const;
    // Writes GetStateSize() bytes and returns the end; null (logged) when capacity is short.
    uint8_t* SaveReplayState(uint8_t* buffer, size_t capacity) const;
    // Reads a record SaveReplayState wrote and puts the chassis there; returns the end, or null
    // (logged, nothing changed) when fewer than GetStateSize() bytes are given.
    const uint8_t* LoadReplayState(const uint8_t* stream, size_t size);
    static constexpr size_t kMotionBlockSize = 192;
    static constexpr size_t kWheelRecordSize = 25;
    // Where the wheel states keep the fields the replay state and the scripted motion copy.
    static constexpr size_t kWheelStateRecordOffset = 0;    // plane normal, distance, contact kind, contact byte
    static constexpr size_t kWheelStateMatrixOffset = 160;  // two 4x4 matrices
    static void WriteWheelRecord(const qvPhysWheelState& state, uint8_t* buffer);
    static void ReadWheelRecord(qvPhysWheelState& state, const uint8_t* buffer);
    // The state's contact height goes back to its extended (lowest) position.
    static void ResetWheelHeight(qvPhysWheelState& state);

    // Scripted motion towards a target matrix (world space) for cut-scenes: velocity and steering
    // from the target's motion over dt, the chassis placed on the target. restart starts a new path.
    // The wheel-matrix lists (null, or wheelCount matrices each) go to the wheel states.
    void FollowTarget(const qvMathMatrix& target, uint8_t restart, float dt, const qvMathMatrix* wheelMatrices,
                      const qvMathMatrix* wheelMatricesSecond);

    // Impact records: one per new contact of the chassis in the last step.
    static constexpr int32_t kImpactCapacity = 128;
    struct Impact {
        uint32_t frameStamp = 0;
        int32_t otherKind = 0;  // 1 vehicle, 2 a kind-7 body, 3 a kind-8 body's owner, 0 other
        void* otherObject = nullptr;
        float normalSpeed = 0.0f;  // closing speed along the contact normal
        float impactEnergy = 0.0f;
        qvMathVec contactPoint;   // chassis coordinates
        qvMathVec localVelocity;  // chassis axes
        uint32_t otherLinks[2] = {};
        uint8_t carInfo[32] = {};
    };
    void AddImpact(const Impact& impact);
    void ClearImpacts() { impactCount = 0; }
    int32_t GetImpactCount() const { return impactCount; }
    // A new contact between the chassis (own) and another object, point and normal in physics space,
    // the normal pointing from the other object towards the chassis.
    void OnChassisContactAdded(RbWorldObject& other, const qvMathVec& point, const qvMathVec& normal);
    // The friction (1/256) and restitution (1/128) of a chassis point against a body of the kind;
    // false leaves the point as it is (kind 5 and unknown kinds).
    bool ChassisPointSurface(uint64_t otherKind, bool onWheel, float& friction, float& restitution) const;
    // Landing and bump feedback, once per step at the end of the update: a strength found over
    // the wheels is posted as an impact sound at the end of a 10-step count, then 10 steps rest.
    void UpdateLandingFeedback();
    static constexpr uint8_t kLandingSteps = 10;
    static constexpr float kBumpSpeed = 13.888889f;  // 50 km/h
    // Where landing impacts go (the physics sound); null drops them.
    using ImpactSink = void (*)(RbBody* body, float strength, int32_t materialA, int32_t materialB);
    static inline ImpactSink impactSink = nullptr;
    float landingStrength = 0.0f;
    uint8_t landingCountdown = 0;
    uint8_t landingCooldown = 0;
    uint8_t landingLatched = 0;
    float rumbleLevel = 0.0f;
    // The mass boost of a vehicle in a contact with a kind-7, 8 or 9 body.
    static constexpr float kBoostInertia = 20000.0f;
    static constexpr int32_t kBoostLevelCap = 3;
    static constexpr float kBoostRestoreSeconds = 0.05f;
    void BoostContactMass();

    // The display byte: the game shows (1) or hides (0) the car; the read-back hands a change on to
    // the car state once.
    void SetDisplayVisible(uint8_t visible) {
        visibilityRequest = visible;
        visibilityChanged = 1;
    }
    uint8_t visibilityRequest = 1;
    uint8_t visibilitySeen = 1;
    uint8_t visibilityChanged = 0;
    // Strong impacts that mark a wheel (its two friction-loss values) on a car with the row's wheel
    // sizes; a motorbike falls from a strong hit by anything but a park-kind body or a traffic car.
    static constexpr float kWheelMarkImpact = 2000000.0f;
    static constexpr float kBikeFallImpact = 50000.0f;
    void MarkWheelsFromImpacts();
    bool BikeHitHard() const;

    // The motorbike's rider: the posture and seat offset follow the lean input, the response record
    // follows the posture; while the bike lies fallen the rider is a body of his own (an 80 kg box
    // thrown from the seat), taken away once the bike stands again or is driven at a set speed.
    void UpdateRider(float dt);
    void ReleaseRiderBody();
    bool IsRiderBodyActive() const { return drivetrain.isBike && !driveAtSpeedActive && riderBody != nullptr; }
    RbBody* riderBody = nullptr;
    qvPhysRiderListener riderListener;  // on riderBody while it exists
    uint8_t touchedWorld = 0;   // the rider body touched the world's ground or objects
    float riderOffset[2] = {};  // current seat offset (along, up)
    float riderBase[2] = {};
    float riderResponse = 0.0f;  // the response value the posture selects
    static inline uint8_t trainerRunning = 0;  // the physics trainer holds the rider upright

    // Small settings and lookups of the game's side.
    uint8_t IsKeyframedRequested() const { return keyframedRequested; }
    // Drive-at-speed: the step moves the chassis at forwardSpeed, which starts from the speed it has;
    // the first step counts the wheels as touching.
    void SetSpeedMode(uint8_t on) {
        driveAtSpeedActive = on;
        driveAtSpeedContact = on;
    }
    // A parked car: neutral, control mode 2, and in the given control record no pedals, steering or
    // lean, handbrake and clutch full, the switch bytes b3 to b7, b9, b10 and b12 cleared.
    void ApplyParkedControls(uint8_t record[kVehicleControlSize]);
    // The first of count pairs whose vehicle's chassis is the body, or null.
    struct BodyEntry {
        int32_t value = 0;
        qvPhysVehicle* vehicle = nullptr;
    };
    static const BodyEntry* FindEntryByBody(const BodyEntry* table, int32_t count, const RbBody* body);

    Impact impacts[kImpactCapacity];
    int32_t impactCount = 0;
    float timeSinceCollision = 0.0f;
    qvMathVec stepStartVelocity;  // the chassis velocity before the world step
    qvMathVec followPreviousPosition;
    qvMathVec followPreviousForward;
    qvMathVec followVelocity;
    qvMathVec followAcceleration;
    float followSteering = 0.0f;
    int32_t driveDirection = 1;  // -1 while a scripted path drives backwards

private:
    bool AllocateParts();
    // Physics-space pose of the chassis: matrix, inverse, body, phantom box and the published snapshot.
    void SetChassisPose(const qvMathMatrix& matrix);
    // World space to physics space: the tracker's origin taken off the position; and back.
    qvMathMatrix ToPhysicsSpace(const qvMathMatrix& matrix) const;
    qvMathMatrix ToWorldSpace(const qvMathMatrix& matrix) const;
};

// The rigid inverse of a matrix of rows (axes, then position): transposed rotation, negated rotated
// translation.
qvMathMatrix qvPhysVehicleRigidInverse(const qvMathMatrix& m);

// The height y at which (p.x, y, p.z) lies on the plane n . x + d = 0; -1000 for a near-vertical plane.
float qvPhysPlaneHeightAt(const qvMathVec& n, float d, const qvMathVec& p);

#pragma once
// The figure at the controls of a car or a motorbike ("DrivEr"): it follows the vehicle every frame, sits
// on the driver's seat of the display model, holds the vehicle's IK points (SCIKOffsetDB), turns the
// steering wheel and the gear lever, and steps a machine of two states (1 riding a motorbike, 2 driving a
// car) from the vehicle's steering and gear changes. What it reads of the car and the camera comes
// through the scenaric hooks. Main thread only.
//
// The figure's body is its SCAvatarBase's avatar model, placed on the seat each frame and posed by the
// car-state animations of its bank element, one a channel; its limb controllers (two-bone chains) then
// hold its hands and feet on the vehicle's hand and foot points.

#include <cstdint>

#include "frame/CStateMachine.h"
#include "qvAnim/qvAnimBoneController.h"
#include "qvMath/qvMathTypes.h"
#include "scenaric/SCAvatarBase.h"
#include "scenaric/SCHooks.h"
#include "scenaric/SCIKOffsetDB.h"

class CarState;
class qvRenderInstanceNode;

constexpr int32_t kSCDriverRiding = 1;
constexpr int32_t kSCDriverDriving = 2;
constexpr int32_t kSCSeatBike = 99;
constexpr int32_t kSCSeatCar = 100;
// The gear hand: on the wheel, moving to shift towards an even or an odd gear, shifting.
constexpr int32_t kSCGearHandWheel = 999;
constexpr int32_t kSCGearHandToEven = 1000;
constexpr int32_t kSCGearHandToOdd = 1001;
constexpr int32_t kSCGearHandShifting = 1002;
// The substitute models' rows, and the driving postures' texts (posture 0 to 3).
constexpr int32_t kSCSubstituteBikeRow = 666;
constexpr int32_t kSCSubstituteCarRow = 999;
constexpr uint64_t kSCPostureTextIds[4] = {543531, 553531, 563531, 573531};
constexpr int32_t kDbCarPostureText = 152;  // the vehicle row's driving-posture text
constexpr float kSCSteerTilt = 0.26f;
constexpr float kSCSteerTurn = 1.15f;
constexpr uint32_t kSCCameraCockpit = kSCCameraSeat;
constexpr uint32_t kSCCameraStatic = 0x20000;     // a camera that stays where it is put
constexpr uint32_t kSCCameraShowDriver = 0x4;     // the view shows the driver
constexpr int32_t kSCDriverLayerOther = 40;
constexpr uint32_t kSCDriverReferenceSize = 16;  // a name key and its resolved pointer
constexpr uint32_t kSCDriverSingleReferences = 7;
constexpr uint32_t kSCVersionDriverBikeList = 23;
constexpr uint32_t kSCVersionDriverWordGone = 25;
constexpr uint32_t kSCVersionDriverCarList = 27;
constexpr uint32_t kSCVersionDriverSingles = 30;  // above it
// How high the hips of a figure standing in its unposed model are.
constexpr float kSCStandingHipHeight = 0.9f;
constexpr float kSCLodDefault[3] = {150.0f, 10.0f, 0.0f};
constexpr float kSCLodCar[3] = {20.0f, 10.0f, 0.0f};
constexpr float kSCLodBike[3] = {150.0f, 15.0f, 0.0f};

// The limbs held on the vehicle's points: the point (a car point; the bike point of the same limb) and the
// bones of the two-bone chain reaching it (upper limb, lower limb, hand or foot).
constexpr int32_t kSCDriverLimbs = 4;
struct SCDriverLimb {
    int32_t carPoint;
    int32_t bikePoint;
    const char* bones[3];
};
constexpr SCDriverLimb kSCDriverLimbTable[kSCDriverLimbs] = {
    {kIKRightHand, kIKBikeRightHand, {"ArmR", "ForeArmR", "HandR"}},
    {kIKLeftHand, kIKBikeLeftHand, {"ArmL", "ForeArmL", "HandL"}},
    {kIKRightFoot, kIKBikeRightFoot, {"ThighR", "LegR", "FootR"}},
    {kIKLeftFoot, kIKBikeLeftFoot, {"ThighL", "LegL", "FootL"}},
};

// A node of the vehicle and its local matrix as it was before the figure moved it.
struct SCDriverNode {
    qvRenderInstanceNode* node = nullptr;
    qvMathMatrix saved;
};

class SCAvatarDriver : public SCAvatarBase, public CStateMachine {
public:
    SCAvatarDriver();
    ~SCAvatarDriver() override;

    const char* GetTypeName() override { return "DrivEr"; }
    SCAvatarDriver* AsDriver() override { return this; }
    using CStateMachine::Update;
    // The vehicle step (Step with the schedule's word), the figure placed on its seat, the LOD distances
    // of where it sits, then the base update.
    void Update(void* context, float dt, float t) override;
    // With a camera: the player's head hidden in the cockpit views, nothing drawn for the player's
    // figure in a view from inside the car other than the cockpit; then the base draw.
    bool Draw(qvRenderScene* scene) override;
    // 40 for another driver, the player's figure in the near world (43) or, in a cockpit view, over the
    // cockpit (60); without a camera the base rule.
    int32_t GetRenderLayer() override;
    bool IsDisplayable() const override;
    void ReleasePhysics() override;
    // The actor's element, then the figure's animation references: the bike-state list (from bank
    // version 23), the car-state list (from 27), a word before version 25, and above version 30 the seven
    // single references. Each reference is a 64-bit name key and its resolved pointer; a list is a count
    // and its references. False when the element is cut short.
    bool Load(SCBankReader& reader) override;
    void CopyTo(MngActor* manager, Entity* instance) override;
    // The actor's, then the car-state list's animations found in the bank's animation table.
    void ResolveReferences(SCBank* bank) override;
    // The base, then the animations start again at the next step.
    void RebuildPlayer(const uint8_t* skeletonEntry, uint32_t size) override;

    // The vehicle driven, or none: the previous car's nodes get their saved matrices back and its built-in
    // driver is shown; the new car's row gives the seat kind and the posture, its IK points are bound, its
    // seat, wheel and lever nodes found, and its built-in driver hidden while the figure is seated.
    void SetCar(CarState* car);
    CarState* GetCar() const { return car; }
    void RebindIK();
    // The seat node moved by the seat offsets and the seat position taken from the driver seat point.
    void PlaceOnSeat();
    // The wheel at its 0.26 rad tilt, turned by -(v x 2.3 - 1.15) rad about its own axis (v from 0 to 1),
    // raised in the cockpit view by the view's seat byte.
    void UpdateSteeringWheel(float v);
    // Posture 3 only: the lever's saved matrix turned about x by the angle.
    void UpdateGearLever(float angle);
    void SetSeated(bool seated);
    // Light set B in a convertible, C on a motorbike or without a row, else A.
    void ChooseLightSet();
    void UpdateDisplay() override;
    void SetScripted(bool scripted);

    // The vehicle's frame: `animate` is the avatar bank's schedule's word for this figure; a frame it
    // skips adds its time to the next animated frame.
    void Step(float dt, bool animate);
    // The figure's matrix: the car's with the seat position taken through it (relative to the origin).
    void FollowCar();
    bool StateProcess(int32_t state, uintptr_t argument, uint32_t event) override;

    // The steering value of this frame (the ring of four, the averaging and the smoothing) as the wheel's
    // parameter from 0 to 1.
    float StepSteering(const SCCarDriving& drive, float dt);
    // The gear hand's state for this frame of a car with a controller.
    void StepGearHand(const SCCarDriving& drive, float dt);
    // The hand-on-lever blend one step towards the hand pose: towards 1 while the pose is 2 (the hand on the
    // lever), else towards 0, at 1 / 0.3 s a second.
    void StepHandOnLever(float dt);
    float GetLeverBlend() const { return leverBlend; }
    // The lean one step towards the vehicle's lateral lean value (at most 2.5 a second), clamped to
    // [-1, 1], and its channel parameter (lean + 1) x 0.4999975; both in a car and on a motorbike.
    void StepLean(float target, float dt);
    float GetLean() const { return lean; }
    float GetLeanParameter() const { return leanParameter; }

    void GetLodDistances(float (&out)[3]) const;
    int32_t GetSeatKind() const { return seatKind; }
    int32_t GetPosture() const { return posture; }
    void SetPosture(int32_t p) { posture = p; }
    bool IsSeated() const { return seated; }
    int32_t GetGearHand() const { return gearHand; }
    int32_t GetHandPose() const { return handPose; }
    float GetLeverAngle() const { return leverAngle; }
    float GetSteering() const { return steering; }
    float GetStepTime() const { return lastStepTime; }
    const qvMathVec& GetSeatPosition() const { return seatPosition; }
    const SCDriverNode& GetWheel() const { return wheel; }
    const SCIKBinding& GetCarBinding(int32_t point) const { return carPoints[point]; }
    // The car-state animation of a channel (detached when the element names none there).
    const qvAnimClip& GetCarClip(int32_t channel) const { return carClips[channel]; }

    // Each limb's goal from its bound point, in the figure's own space (the point's place in the vehicle
    // model taken from the seat, the figure standing with its hips on the seat); in a car the right hand's
    // goal moves from the wheel to the gear lever's point by the hand-on-lever blend. A limb without a
    // node, or every limb while the IK is off, lets go of its goal.
    void UpdateLimbTargets();
    const qvAnimIKController& GetLimb(int32_t limb) const { return limbs[limb]; }
    bool IsIKOn() const { return ikOn; }

    // The IK database the figure reads (the scenaric service's by default).
    void SetIKDatabase(const SCIKOffsetDB* db) { ik = db; }

private:
    void RestoreNodes();
    void Reset();
    // The car-state animations started on their channels.
    void StartCarAnimations();
    float AnimationStep(float dt) const override;

    const SCIKOffsetDB* ik = nullptr;
    // The animation references of the bank element (in the bank image).
    uint32_t bikeStateCount = 0;
    const uint8_t* bikeStates = nullptr;
    uint32_t carStateCount = 0;
    const uint8_t* carStates = nullptr;
    const uint8_t* singleReferences = nullptr;
    CarState* car = nullptr;
    int32_t seatKind = 0;
    int32_t posture = 0;
    bool seated = false;
    bool scripted = false;
    bool ikOn = true;
    bool restart = false;
    bool reposition = false;
    bool detail = false;  // the car's display model showed its high-detail tree when its nodes were bound
    SCIKBinding carPoints[kIKCarPoints];
    SCIKBinding bikePoints[kIKBikePoints];
    // The car-state animations (one a channel, looped); an unresolved reference stays detached.
    qvAnimClip carClips[kAvatarBoneChannels];
    const IKCarRecord* carRecord = nullptr;
    const IKBikeRecord* bikeRecord = nullptr;
    SCDriverNode seat;
    SCDriverNode wheel;
    SCDriverNode lever;
    qvMathVec wheelRest{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec seatPosition{0.0f, 0.0f, 0.0f, 1.0f};
    // The steering history and its smoothing.
    float ring[4] = {};
    int32_t ringAt = 0;
    float smoothed = 0.0f;
    float steering = 0.5f;
    float lean = 0.0f;
    float leanParameter = 0.5f;
    // The gear hand.
    int32_t gearHand = kSCGearHandWheel;
    int32_t handPose = 1;
    int32_t lastGear = 0;
    float shiftTime = 0.0f;
    float leverAngle = 0.0f;
    float leverPitch = 0.3f;
    float leverBlend = 0.0f;  // 0 the right hand on the wheel, 1 on the gear lever
    bool paddles[2] = {};
    // Time of frames the schedule skipped, and the time the last step ran with.
    float skippedTime = 0.0f;
    float lastStepTime = 0.0f;
    SCCarDriving drive;
    // The limb controllers and the set they are chained into, which bends each evaluated pose.
    qvAnimControllerSet limbSet;
    qvAnimIKController limbs[kSCDriverLimbs];
};

#pragma once
// A figure that can sit in a car as its passenger: the base of the passenger classes (the convoy and
// transport clients here, the shopping girl and the hitch-hiker with their voices). It binds the car's
// passenger seat ("Seat_HR_R", else "Seat_LR_R") and the car's IK points, follows the car while seated,
// leans with the car, takes its light set from the car, and hides the car's built-in passenger figure
// while it sits there. Main thread only.

#include <cstdint>

#include "scenaric/SCAvatarBase.h"
#include "scenaric/SCIKOffsetDB.h"

class CarState;
class qvRenderInstanceNode;

// Seat modes.
constexpr int32_t kSCSeatFree = 0;
constexpr int32_t kSCSeatCommand = 1;
constexpr int32_t kSCSeatPassenger = 2;
constexpr int32_t kSCSeatIdle = 3;
constexpr float kSCLeanRate = 2.5f;  // the lean follows the car at most this much a second
constexpr uint32_t kSCPoseReferenceSize = 16;  // a name key and its resolved pointer
constexpr int32_t kSCPoseReferences = 2;       // the seated and the lean animations

class SCAvatar : public SCAvatarBase {
public:
    SCAvatar();
    ~SCAvatar() override;

    SCAvatar* AsPassenger() override { return this; }
    // The base, then "avm1" to "avm4"; false for any other command.
    bool HandleCommand(const char* text, void* argument) override;
    // Not yet commanded: free at once (default distances, the car's passenger figure shown), then the base.
    void Start(void* state, void* player) override;
    void ReleasePhysics() override;
    // The base, then the pose-reference list (a count and its references); false when cut short.
    bool Load(SCBankReader& reader) override;
    void CopyTo(MngActor* manager, Entity* instance) override;
    // The base, the figure on its seat, the lean, the light set.
    void Update(void* context, float dt, float t) override;
    // Not drawn without a camera, nor while seated in a view from inside the car other than the cockpit.
    bool Draw(qvRenderScene* scene) override;
    // Over the cockpit (60) while seated in the cockpit view.
    int32_t GetRenderLayer() override;
    bool IsDisplayable() const override;

    virtual void ResetVoice() {}
    virtual void SetPose(int32_t index) {}
    virtual void ResetPose() {}

    // The previous mode; see the seat modes above. The car's passenger figure shows unless the mode is
    // 1 or 2.
    int32_t SetSeatMode(int32_t mode);
    int32_t GetSeatMode() const { return seatMode; }
    // Binds the seat of the car (or none): the previous seat node gets its matrix back and the previous
    // car's passenger figure shows; the IK points and the passenger-seat offsets of the new car's record.
    void SetCar(CarState* next);
    CarState* GetCar() const { return car; }
    const qvMathVec& GetSeatPosition() const { return seatPosition; }
    float GetLean() const { return lean; }
    // The lean one step towards the car's lean value (at most 2.5 a second), clamped to [-1, 1].
    void StepLean(float target, float dt);
    void SetIKDatabase(const SCIKOffsetDB* db) { ik = db; }

    // The seat points, the passenger seat's height and depth offsets (null without an IK record).
    SCIKBinding seatPoints[kIKCarPoints];
    const float* seatHeight = nullptr;
    const float* seatDepth = nullptr;
    uint32_t poseReferenceCount = 0;
    const uint8_t* poseReferences = nullptr;
    float seatedWeight = 1.0f;
    float seatedSpeed = 2.0f;
    float leanWeight = 1.0f;
    float leanParameter = 0.5f;
    uint8_t poseRestart = 1;
    uint8_t playerRebuilt = 0;
    uint8_t detached = 0;

protected:
    void ShowCarPassenger(bool show) const;
    void PlaceSeat();
    void ChooseLightSet();

    const SCIKOffsetDB* ik = nullptr;
    CarState* car = nullptr;
    qvRenderInstanceNode* seatNode = nullptr;
    qvMathMatrix seatSaved;
    qvMathVec seatPosition{0.0f, 0.0f, 0.0f, 1.0f};
    uint8_t carDetail = 0;
    int32_t seatMode = kSCSeatFree;
    float lean = 0.0f;
};

// The convoy ("AVCO") and transport ("AVTR") clients: two more animation references (the custom pose and
// a second animation) from bank versions 29 and 30, and a pose index.
class SCAvatarPosed : public SCAvatar {
public:
    explicit SCAvatarPosed(uint32_t version) : poseVersion(version) {}
    bool Load(SCBankReader& reader) override;
    void CopyTo(MngActor* manager, Entity* instance) override;
    // 0 the default pose, 1 the custom pose, any other index only stored; nothing for the current index.
    void SetPose(int32_t index) override;
    void ResetPose() override { poseIndex = -1; }

    int32_t poseIndex = -1;
    const uint8_t* customPose = nullptr;
    const uint8_t* secondAnimation = nullptr;

private:
    uint32_t poseVersion;
};

class SCAvatarConvoy : public SCAvatarPosed {
public:
    SCAvatarConvoy() : SCAvatarPosed(29) {}
};

class SCAvatarTransport : public SCAvatarPosed {
public:
    SCAvatarTransport() : SCAvatarPosed(30) {}
};

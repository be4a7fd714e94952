// The main thread reads a vehicle's world matrix while the physics thread steps it: every matrix read
// is whole (the rows of one step) and the reads follow the steps in order. The physics thread keeps
// its timer's pace whatever the reader gets of the processor: on a busy machine a spinning reader may
// be off it for most of the steps, so the reads go on until they saw enough steps go by, not for a
// number of steps, and the spin is slow enough that a long wait between two reads cannot look like a
// turn backwards (half a turn takes 3 s).

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "physics/GServicePhysics.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysWheel.h"
#include "qvSys/qvSysTime.h"

#include "PhysicsTestSupport.h"

namespace {

constexpr int32_t kSlot = 3;
constexpr float kSpin = 1.0f;  // rad/s about the vertical: 0.001 rad a step at 1,000 steps a second
constexpr int32_t kWantedChanges = 50;
constexpr std::chrono::seconds kGiveUpAfter{20};  // the steps never showed: the check below fails

TEST(VehiclePoseStress, ReadersSeeWholeMatricesOfSuccessiveSteps) {
    auto s = std::make_unique<GServicePhysics>();
    s->physicsThreadMode = kPhysicsThreadNormal;
    s->physicsFrequency = 1000;
    ASSERT_TRUE(s->Init(nullptr));
    qvPhysWheel wheels[4];
    qvPhysVehicle& v = s->vehicles[kSlot];
    s->Lock();
    v.slotIndex = kSlot;
    physics_test::SetUpFourWheelCar(v, wheels);
    const bool built = v.BuildBodies(nullptr, s->world, nullptr, nullptr, false);
    v.isInstalled = 1;
    v.isPaused = 1;  // the world steps the body; the vehicle's own stages stay out
    if (built) {
        v.bodyObject->SetAngularVelocity(RbVec3{0.0f, kSpin, 0.0f});
        v.bodyObject->SetDamping(0.0f, 0.0f);
    }
    s->paused = 0;
    s->Unlock();
    ASSERT_TRUE(built);

    int32_t torn = 0;
    int32_t backwards = 0;
    int32_t changes = 0;
    float lastYaw = 0.0f;
    bool first = true;
    const auto giveUpAt = std::chrono::steady_clock::now() + kGiveUpAfter;
    for (uint32_t i = 0; changes < kWantedChanges && ((i & 1023) != 0 || std::chrono::steady_clock::now() < giveUpAt);
         ++i) {
        qvMathMatrix m;
        qvPhysVehicle::GetWorldMatrix(&v, m);
        const qvMathVec& x = m.row[0];
        const qvMathVec& z = m.row[2];
        const float dot = x.x * z.x + x.y * z.y + x.z * z.z;
        const float lengthX = std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z);
        if (std::fabs(dot) > 1e-4f || std::fabs(lengthX - 1.0f) > 1e-4f) {
            ++torn;
        }
        const float yaw = std::atan2(z.x, z.z);
        if (!first && yaw != lastYaw) {
            ++changes;
            float delta = yaw - lastYaw;
            if (delta < -3.14159265f) {
                delta += 2.0f * 3.14159265f;  // past the half turn
            }
            backwards += delta < 0.0f ? 1 : 0;
        }
        lastYaw = yaw;
        first = false;
        if ((i & 1023) == 0) {
            qvSysSleep(0);
        }
    }
    s->Lock();
    v.ReleaseBodies(nullptr);
    v.isInstalled = 0;
    v.isPaused = 0;
    v.drivetrain.wheels = nullptr;
    v.drivetrain.wheelCount = 0;
    s->Unlock();
    s->Term();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(backwards, 0);
    EXPECT_GE(changes, kWantedChanges);  // the reads saw the steps go by
}

}  // namespace

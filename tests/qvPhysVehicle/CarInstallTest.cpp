// Installing cars into the physics service: now, through the car queue, cancelled before the step, the
// player's car, refusals; on rows of the sample database.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "SampleCarFixture.h"
#include "../support/TestLog.h"
#include "data/GServiceDatabase.h"
#include "dbwriter/DatabaseWriter.h"
#include "physics/GServicePhysics.h"
#include "qvPhys/qvPhysLibrary.h"
#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysVehicleLibrary.h"
#include "vehicledatawriter/TyreRecordWriter.h"
#include "qvPhysVehicle/qvPhysWheel.h"
#include "vehicle/VehicleDatabaseTexts.h"

namespace {

class CarInstall : public samplecar::SampleCarTest {
protected:
    CarInstall() : SampleCarTest(false) {}
};

TEST_F(CarInstall, NowBuildsTheBodiesAndPlacesTheCar) {
    qvPhysCarRecord car;
    CarInstallDesc d = Desc(car, 3);
    d.hasMatrix = 1;
    d.matrix.row[0].x = d.matrix.row[1].y = d.matrix.row[2].z = d.matrix.row[3].w = 1.0f;
    d.matrix.row[3].x = 40.0f;
    d.keyframeRequest = 1;
    qvPhysVehicle* v = physics->InstallCar(d, true);
    ASSERT_EQ(v, &physics->vehicles[3]);
    EXPECT_EQ(v->isInstalled, 1);
    ASSERT_NE(v->bodyObject, nullptr);
    EXPECT_EQ(v->bodyObject->GetWorld(), physics->world);
    EXPECT_FLOAT_EQ(v->bodyObject->GetPosition().x, 40.0f);
    EXPECT_FLOAT_EQ(v->lastPlacedMatrix.row[3].x, 40.0f);
    EXPECT_EQ(v->collisionModeRequest, 2);
    EXPECT_FLOAT_EQ(v->collisionModeRequestDuration, 1.0f);
    EXPECT_EQ(v->bodyObject->GetMotionType(), kRbMotionKeyframed);
    EXPECT_EQ(v->isKeyframed, 1);
    EXPECT_FLOAT_EQ(v->steeringDeadZone, 0.2f);
    EXPECT_EQ(car.physVehicle, v);
    EXPECT_EQ(car.wheelCount, 4);
    EXPECT_EQ(std::string(car.name), "toto");
    EXPECT_NE(car.networkId, 0u);
    EXPECT_EQ(physics->dictionaryHead, &car);
    EXPECT_EQ(pool.firstTable[3], v);
    EXPECT_EQ(physics->playerVehicle, nullptr);

    physics->UninstallCar(&car);
    EXPECT_EQ(v->bodyObject, nullptr);
    EXPECT_EQ(v->slotIndex, -1);
    EXPECT_EQ(physics->world->GetBodyCount(), 0);
    EXPECT_EQ(pool.firstTable[3], nullptr);
    EXPECT_EQ(car.networkId, 0u);
    EXPECT_EQ(physics->dictionaryHead, nullptr);
    EXPECT_EQ(car.physVehicle, nullptr);
}

TEST_F(CarInstall, QueuedCarIsBuiltAfterTheFlipAndOneStep) {
    qvPhysCarRecord car;
    qvPhysVehicle* v = physics->InstallCar(Desc(car, 5), false);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->bodyObject, nullptr);
    physics->ProcessRequests();  // the posting buffer is not the step's yet
    EXPECT_EQ(v->bodyObject, nullptr);
    physics->FlipRequestBuffers();
    physics->ProcessRequests();
    ASSERT_NE(v->bodyObject, nullptr);
    EXPECT_EQ(v->isInstalled, 1);
    EXPECT_EQ(v->bodyObject->GetWorld(), physics->world);
    physics->UninstallCar(&car);
}

TEST_F(CarInstall, UninstalledBeforeTheStepNeverBuildsBodies) {
    qvPhysCarRecord car;
    qvPhysVehicle* v = physics->InstallCar(Desc(car, 5), false);
    ASSERT_NE(v, nullptr);
    physics->UninstallCar(&car);
    physics->FlipRequestBuffers();
    physics->ProcessRequests();
    EXPECT_EQ(v->bodyObject, nullptr);
    EXPECT_EQ(physics->world->GetBodyCount(), 0);
    EXPECT_EQ(v->slotIndex, -1);
}

TEST_F(CarInstall, PlayerVehicleOutlivesTheUninstall) {
    qvPhysCarRecord car;
    qvPhysVehicle* v = physics->InstallCar(Desc(car, 0, 1), true);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(physics->playerVehicle, v);
    physics->UninstallCar(&car);
    EXPECT_EQ(physics->playerVehicle, v);
}

TEST_F(CarInstall, RefusalsAnswerNullAndLog) {
    ScopedLogCapture log(g_qvPhys);
    qvPhysCarRecord cars[kRequestQueueCapacity + 1];
    for (int32_t i = 0; i < kRequestQueueCapacity; ++i) {
        ASSERT_NE(physics->InstallCar(Desc(cars[i], i), false), nullptr) << i;
    }
    // The 17th car of the frame is dropped before anything is set up.
    EXPECT_EQ(physics->InstallCar(Desc(cars[kRequestQueueCapacity], kRequestQueueCapacity), false), nullptr);
    EXPECT_EQ(physics->vehicles[kRequestQueueCapacity].slotIndex, -1);
    // A queued car is not installed twice.
    EXPECT_EQ(physics->InstallCar(Desc(cars[0], 0), true), nullptr);
    const size_t before = log.channel.lines.size();
    qvPhysCarRecord stranger;
    physics->UninstallCar(&stranger);
    EXPECT_GT(log.channel.lines.size(), before);
    for (int32_t i = 0; i < kRequestQueueCapacity; ++i) {
        physics->UninstallCar(&cars[i]);
    }
}

TEST_F(CarInstall, TermReleasesCarsStillInstalled) {
    qvPhysCarRecord car;
    ASSERT_NE(physics->InstallCar(Desc(car, 7), true), nullptr);
    physics->Term();  // the leak check of the sanitizer build fails when the bodies stay
    ASSERT_TRUE(physics->Init(nullptr));
}

TEST_F(CarInstall, TyrePastTheBankFallsBackToTheFirst) {
    qvPhysVehicle& v = physics->vehicles[0];
    v.tyreIndex[0] = v.tyreIndex[1] = 5;
    physics->tyreCount = 6;
    EXPECT_EQ(physics->TyreIndexFor(v, 0), 5);
    EXPECT_EQ(physics->TyreIndexFor(v, 1), 5);
    physics->tyreCount = 2;
    ScopedLogCapture log(g_qvPhys);
    EXPECT_EQ(physics->TyreIndexFor(v, 0), 0);
    EXPECT_FALSE(log.channel.lines.empty());
    physics->tyreCount = 0;
}

// A vehicle above 3,500 kg takes tyre record 5 front and rear; a lighter one record 0 front and no rear
// record of its own; each wheel then takes its axle's record, the rear one where the rear has one.
TEST_F(CarInstall, EachAxleTakesItsTyreRecordAndTheHeavyTakeRecordFive) {
    qvPhysVehicle& v = physics->vehicles[0];
    qvPhysWheel wheels[4];
    v.drivetrain.wheels = wheels;
    v.drivetrain.wheelCount = 4;
    // Six records told apart by their first coefficient.
    const int32_t savedCount = physics->tyreCount;
    const uint8_t* saved[6];
    std::vector<std::vector<uint8_t>> records(6);
    for (int32_t r = 0; r < 6; ++r) {
        saved[r] = physics->tyres[r];
        TyreRecordSpec spec = SampleTyres()[0];
        spec.b[0] = 1.0f + static_cast<float>(r);
        const ByteBuffer bytes = SerialiseTyreRecord(spec);
        records[static_cast<size_t>(r)].assign(bytes.begin(), bytes.end());
        physics->tyres[r] = records[static_cast<size_t>(r)].data();
    }
    physics->tyreCount = 6;
    struct Case {
        float mass;
        int32_t rearIndex;  // set after the choice, before the copy; -1 keeps it
        float front, rear;  // b0 of the wheels' tyres
    };
    for (const Case& c : {Case{3500.0f, -1, 1.0f, 1.0f}, Case{3501.0f, -1, 6.0f, 6.0f}}) {
        SCOPED_TRACE(c.mass);
        v.drivetrain.mass = c.mass;
        physics->AssignTyres(v);
        EXPECT_EQ(v.tyreIndex[0], c.mass > 3500.0f ? 5 : 0);
        EXPECT_EQ(v.tyreIndex[1], c.mass > 3500.0f ? 5 : -1);
        for (int32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(wheels[i].tyre.b[0], i < 2 ? c.front : c.rear) << i;
        }
    }
    // A refused record (a NaN coefficient) leaves no wheel without a model: record 0 stands in, with a
    // warning beside the refusal.
    {
        TyreRecordSpec spec = SampleTyres()[0];
        spec.b[0] = 6.0f;
        spec.a[3] = std::nanf("");
        const ByteBuffer bytes = SerialiseTyreRecord(spec);
        records[5].assign(bytes.begin(), bytes.end());
        physics->tyres[5] = records[5].data();
        ScopedLogCapture log(g_qvPhys);
        ScopedLogCapture decodeLog(g_qvPhysVehicle);
        for (qvPhysWheel& w : wheels) {
            w.tyre = qvPhysTyre{};
        }
        v.drivetrain.mass = 3501.0f;
        physics->AssignTyres(v);
        for (int32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(wheels[i].tyre.b[0], 1.0f) << i;
        }
        EXPECT_TRUE(log.channel.Contains("tyre record 5 refused, record 0 taken"));
        EXPECT_TRUE(decodeLog.channel.Contains("a[3] = nan is not a finite number"));
    }
    // A rear record of its own goes to the rear wheels only.
    v.drivetrain.mass = 1000.0f;
    v.tyreIndex[0] = 2;
    v.tyreIndex[1] = 4;
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t index = physics->TyreIndexFor(v, v.drivetrain.WheelAxle(i));
        EXPECT_EQ(index, i < 2 ? 2 : 4) << i;
    }
    for (int32_t r = 0; r < 6; ++r) {
        physics->tyres[r] = saved[r];
    }
    physics->tyreCount = savedCount;
    v.drivetrain.wheels = nullptr;
    v.drivetrain.wheelCount = 0;
}

}  // namespace

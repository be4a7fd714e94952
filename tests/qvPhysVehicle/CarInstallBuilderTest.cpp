// The tools' install description builder: a car of the sample database installed with the display
// model's package it wrote, placed, keyframed or left out of the world.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "../data/DataTestSupport.h"
#include "carinstallbuilder/CarInstallDescBuilder.h"
#include "data/GServiceDatabase.h"
#include "dbwriter/DatabaseWriter.h"
#include "physics/GServicePhysics.h"
#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "vehicle/VehicleDatabaseTexts.h"

namespace {

namespace fs = std::filesystem;
const fs::path kSampleFolder = fs::path(MRV_SAMPLE_SOURCES) / "database";
constexpr int32_t kSampleCar = 101;

// Each test gets its own database, compiled from a copy of the sample sources under DataRoot(),
// and its own physics service. gtest calls TearDown even when an ASSERT in SetUp fails, so the
// cleanup can meet a half-built fixture, for instance with texts still null.
class InstallBuilder : public FileServiceTest {
protected:
    void SetUp() override {
        FileServiceTest::SetUp();
        // The driving globals and both handling tunings outlive a fixture, so they are reset here
        // and again in TearDown; otherwise values changed by one test would carry over into the
        // next.
        GetDrivingGlobals() = DrivingGlobals{};
        GetHandlingTuning().car = VehicleTuning{};
        GetHandlingTuning().bike = VehicleTuning{};
        const std::string source = DataRoot() + "source";
        fs::copy(kSampleFolder, source, fs::copy_options::recursive);
        DatabaseWriter writer;
        std::string error;
        ASSERT_TRUE(LoadDatabaseSources(source, writer, nullptr, &error)) << error;
        fs::create_directories(DataRoot() + "DataBase");
        ASSERT_TRUE(writer.WriteFolder(DataRoot() + "DataBase", &error)) << error;
        ASSERT_TRUE(db->Init(nullptr));
        // The texts are built over *db, so the database must outlive them. SetCarTexts then
        // receives only a raw pointer, while the fixture keeps ownership.
        texts = std::make_unique<VehicleDatabaseTexts>(*db);
        qvPhysVehicle::SetCarTexts(texts.get());
        ASSERT_TRUE(physics->Init(nullptr));
    }
    void TearDown() override {
        builder.reset();  // the package goes before the world
        physics->Term();
        physics.reset();
        // The shared pointer is cleared before the texts it refers to are destroyed, and the texts
        // go before the database they were built on.
        qvPhysVehicle::SetCarTexts(nullptr);
        texts.reset();
        db.reset();
        GetDrivingGlobals() = DrivingGlobals{};
        GetHandlingTuning().car = VehicleTuning{};
        GetHandlingTuning().bike = VehicleTuning{};
        FileServiceTest::TearDown();
    }

    // Members are destroyed in reverse order, so even without the resets in TearDown the builder
    // would go before physics, and the texts before db.
    std::unique_ptr<GServiceDatabase> db = std::make_unique<GServiceDatabase>();
    std::unique_ptr<VehicleDatabaseTexts> texts;
    std::unique_ptr<GServicePhysics> physics = std::make_unique<GServicePhysics>();
    std::unique_ptr<CarInstallDescBuilder> builder = std::make_unique<CarInstallDescBuilder>();
};

TEST_F(InstallBuilder, InstallsTheCarWithItsPackage) {
    qvPhysCarRecord car;
    std::string error;
    VehiclePackageSpec spec;
    spec.withHitch = true;
    ASSERT_TRUE(builder->Package(spec, physics->world, &error)) << error;
    builder->Car(car, 6).Row(db->FindVehicle(kSampleCar)).At(12.0f, 3.0f, -4.0f).CollisionMode(2).Keyframed(true, false);
    const CarInstallDesc d = builder->Build();
    EXPECT_EQ(car.slot, 6);
    // The description carries the same package pointer that the builder hands out, so the builder
    // has to stay alive while the car is installed.
    EXPECT_EQ(d.modelData, builder->GetPackage());

    qvPhysVehicle* v = physics->InstallCar(d, true);
    // The slot given to Car() picks the element of the vehicles array: slot 6 lands in
    // vehicles[6].
    ASSERT_EQ(v, &physics->vehicles[6]);
    ASSERT_NE(v->bodyObject, nullptr);
    EXPECT_EQ(v->modelPackage, builder->GetPackage());
    // The chassis is the package's body: the rims' mass is taken off the vehicle's.
    EXPECT_FLOAT_EQ(v->bodyObject->GetMass(), v->drivetrain.mass - 4 * spec.rimMass);
    EXPECT_FLOAT_EQ(v->hitchPoint.z, spec.hitchPivot[2]);
    EXPECT_EQ(v->bodyObject->GetWorld(), physics->world);
    EXPECT_FLOAT_EQ(v->bodyObject->GetPosition().x, 12.0f);
    EXPECT_EQ(v->isKeyframed, 1);
    EXPECT_EQ(v->collisionModeRequest, 2);

    // A teleport shows in the car state before the next read-back.
    qvMathMatrix place;
    // Unit diagonal and a translation in row 3: the car is moved without being turned.
    place.row[0].x = place.row[1].y = place.row[2].z = 1.0f;
    place.row[3] = qvMathVec{-30.0f, 2.0f, 8.0f, 1.0f};
    v->SetTransformLocked(place, 0);
    EXPECT_FLOAT_EQ(car.motionMatrix.row[3].x, -30.0f);
    EXPECT_FLOAT_EQ(car.motionMatrix.row[3].z, 8.0f);
    // With the world origin moved, the place is given in world space and shown, as the read-back shows
    // it, in physics space.
    const qvPhysVehicle::OriginSource saved = qvPhysVehicle::originSource;
    // The origin is subtracted from the given place: x is -30 - 1000 = -1030 and z is 8 - 500 =
    // -492.
    qvPhysVehicle::SetOriginSource([](qvMathVec& o) {
        o = qvMathVec{1000.0f, 0.0f, 500.0f, 1.0f};
        return true;
    });
    v->SetTransformLocked(place, 0);
    // The origin source is static, so it is put back before the checks and does not leak into
    // other tests.
    qvPhysVehicle::SetOriginSource(saved);
    EXPECT_FLOAT_EQ(car.motionMatrix.row[3].x, -1030.0f);
    EXPECT_FLOAT_EQ(car.motionMatrix.row[3].z, -492.0f);
    // The saved source is already back, yet the result is still -1030, so the body itself was
    // moved to the shifted place and not just the car state.
    v->ReadBack(car, 0.0f);
    EXPECT_FLOAT_EQ(car.motionMatrix.row[3].x, -1030.0f) << "the read-back agrees";
    // The car record is a local of the test, so the car is uninstalled before the record goes out
    // of scope. The body count of 0 shows that the chassis left the world as well.
    physics->UninstallCar(&car);
    EXPECT_EQ(physics->world->GetBodyCount(), 0);
}

TEST_F(InstallBuilder, LeftOutOfTheWorldAndWithoutPackage) {
    qvPhysCarRecord car;
    // Neither Package() nor At() is called, which is why the description has a null modelData and
    // hasMatrix 0.
    builder->Car(car, 2).Row(db->FindVehicle(kSampleCar)).NotAdded();
    const CarInstallDesc d = builder->Build();
    EXPECT_EQ(d.modelData, nullptr);
    EXPECT_EQ(d.hasMatrix, 0);
    qvPhysVehicle* v = physics->InstallCar(d, true);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->bodyObject, nullptr);  // the fall-back boxes
    // NotAdded() still lets the install create a body; it just belongs to no world.
    EXPECT_EQ(v->bodyObject->GetWorld(), nullptr);
    EXPECT_EQ(v->inPhysicsWorld, 0);
    physics->UninstallCar(&car);
}

TEST_F(InstallBuilder, ARefusedPackageLeavesNone) {
    std::string error;
    VehiclePackageSpec spec;
    EXPECT_FALSE(builder->Package(spec, nullptr, &error));  // no world to load into
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(builder->GetPackage(), nullptr);
    // Build() still works after the refusal, and its description has the same null modelData as
    // one for which no package was requested.
    EXPECT_EQ(builder->Build().modelData, nullptr);
}

}  // namespace

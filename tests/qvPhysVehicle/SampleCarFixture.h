#pragma once
// The physics service over the sample database: a car-state pool that records the slot tables, and the
// sample car's row ready to install. Tests derive from SampleCarTest.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../data/DataTestSupport.h"
#include "data/GServiceDatabase.h"
#include "dbwriter/DatabaseWriter.h"
#include "physics/GServicePhysics.h"
#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/VehicleTuning.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "vehicle/VehicleDatabaseTexts.h"

std::vector<uint8_t> SampleTyreBankBytes();

namespace samplecar {

namespace fs = std::filesystem;
inline const fs::path kSampleFolder = fs::path(__FILE__).parent_path() / "../../sample/database";
constexpr int32_t kSampleCar = 101;

class TablePool : public PhysicsCarStatePool {
public:
    void SetSlotVehicles(int32_t slot, qvPhysVehicle* first, qvPhysVehicle* second) override {
        firstTable[slot] = first;
        secondTable[slot] = second;
    }
    qvPhysVehicle* firstTable[kPhysicsVehicleCount] = {};
    qvPhysVehicle* secondTable[kPhysicsVehicleCount] = {};
};

// withTyres writes the sample tyre bank before the service starts (driving needs it).
class SampleCarTest : public FileServiceTest {
protected:
    explicit SampleCarTest(bool tyres = true) : withTyres(tyres) {}
    void SetUp() override {
        FileServiceTest::SetUp();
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
        texts = std::make_unique<VehicleDatabaseTexts>(*db);
        qvPhysVehicle::SetCarTexts(texts.get());
        if (withTyres) {
            const ByteBuffer tyres = SampleTyreBankBytes();
            ASSERT_FALSE(tyres.empty());
            Write(DataRoot() + "Physics/tires.bnk", tyres);
        }
        BeforeInit();
        ASSERT_TRUE(physics->Init(nullptr));
        if (withTyres) {
            ASSERT_GT(physics->tyreCount, 0);
        }
        physics->carStatePool = &pool;
    }
    void TearDown() override {
        physics->Term();
        physics.reset();
        qvPhysVehicle::SetCarTexts(nullptr);
        texts.reset();
        db.reset();
        GetDrivingGlobals() = DrivingGlobals{};
        GetHandlingTuning().car = VehicleTuning{};
        GetHandlingTuning().bike = VehicleTuning{};
        FileServiceTest::TearDown();
    }
    virtual void BeforeInit() {}
    CarInstallDesc Desc(qvPhysCarRecord& car, int32_t slot, int32_t kind = 2, int32_t row = kSampleCar) {
        car.slot = slot;
        CarInstallDesc d;
        d.row = db->FindVehicle(row);
        d.carState = &car;
        d.controllerKind = kind;
        d.collisionMode = 2;
        return d;
    }

    bool withTyres;
    std::unique_ptr<GServiceDatabase> db = std::make_unique<GServiceDatabase>();
    std::unique_ptr<VehicleDatabaseTexts> texts;
    std::unique_ptr<GServicePhysics> physics = std::make_unique<GServicePhysics>();
    TablePool pool;
};

}  // namespace samplecar

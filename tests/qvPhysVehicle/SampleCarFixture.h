/*
 * Builds a physics service on a temporary data folder, so that a test can install and drive
 * vehicles from the sample database. SampleCarTest resets the global tuning, compiles copied
 * database sources, opens the result, optionally writes the tyre bank and then starts the service;
 * each step needs the ones before it. Desc turns a database row into an install request, Pedals
 * feeds fixed driver input into the control form, and TablePool keeps what the service reports for
 * each slot. The driving globals and the car texts pointer are shared by the whole process, so
 * TearDown puts them back.
 */
#pragma once
// The physics service over the sample database: a car-state pool that records the slot tables, and the
// sample car's row ready to install. Tests derive from SampleCarTest.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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

// Declared at global scope, outside samplecar. SetUp writes these bytes as the tyre bank and stops
// if they are empty.
std::vector<uint8_t> SampleTyreBankBytes();

namespace samplecar {

// A controller that writes fixed pedals into the control form each step: the throttle turns the key,
// or `ignition` holds it.
class Pedals : public VehicleController {
public:
    // The record starts zeroed at each call, so a control not written here counts as released. The
    // floats go in through memcpy because the record is a plain byte array addressed by offset.
    void Control(VehicleControls& form, qvPhysVehicle&, float, int32_t) override {
        uint8_t record[kVehicleControlSize] = {};
        std::memcpy(record + kControlThrottle, &throttle, 4);
        std::memcpy(record + kControlBrake, &brake, 4);
        std::memcpy(record + kControlSteering, &steering, 4);
        std::memcpy(record + kControlHandbrake, &handbrake, 4);
        // The comparison and the flag are joined before the choice: a throttle of 0.05 leaves the
        // key off unless ignition is set.
        record[kControlIgnition] = throttle > 0.1f || ignition ? 1 : 0;
        record[kControlShiftUp] = shiftUpTaps > 0 ? 1 : 0;  // a tap counts at one step, as a player's press
        shiftUpTaps = shiftUpTaps > 0 ? shiftUpTaps - 1 : 0;
        qvPhysVehicle::PackControls(form.bytes, record);
    }
    float throttle = 0.0f;
    float brake = 0.0f;
    float steering = 0.0f;
    float handbrake = 0.0f;
    bool ignition = false;
    // Counts down by one per Control call: a value of 2 presses shift-up in two successive calls,
    // after which it stays at zero.
    int32_t shiftUpTaps = 0;
};

namespace fs = std::filesystem;
inline const fs::path kSampleFolder = fs::path(MRV_SAMPLE_SOURCES) / "database";
constexpr int32_t kSampleCar = 101;

// Each call overwrites the slot's two entries, so the tables show the latest state and not a
// history. The slot indexes the arrays directly and must be below kPhysicsVehicleCount.
class TablePool : public PhysicsCarStatePool {
public:
    void SetSlotVehicles(int32_t slot, qvPhysVehicle* first, qvPhysVehicle* second) override {
        firstTable[slot] = first;
        secondTable[slot] = second;
    }
    qvPhysVehicle* firstTable[kPhysicsVehicleCount] = {};
    qvPhysVehicle* secondTable[kPhysicsVehicleCount] = {};
};

// The car class tuning of the game's physics script: steering tables, anti-lock, traction control.
inline void SetSampleTuning(VehicleTuning& t) {
    // The tables take speeds in m/s: 80 km/h is stored as 22.2.
    constexpr float kKmh = 1.0f / 3.6f;
    const float speeds[3] = {20.0f * kKmh, 80.0f * kKmh, 180.0f * kKmh};
    // One row per steering curve, with its values at the three speeds above. Each row falls as the
    // speed rises.
    const float curves[kSteeringCurveCount][3] = {
        {1.0f, 0.5f, 0.25f}, {3.0f, 2.0f, 1.5f}, {4.0f, 3.0f, 2.5f}, {2.0f, 1.5f, 1.0f}, {5.0f, 4.0f, 3.0f}};
    for (int c = 0; c < kSteeringCurveCount; ++c) {
        for (int i = 0; i < 3; ++i) {
            t.steering[c].speed[i] = speeds[i];
            t.steering[c].value[i] = curves[c][i];
        }
    }
    const float straight[4] = {1.25f, -0.5f, 0.5f, 0.25f};
    for (int i = 0; i < 4; ++i) {
        t.straightHelp[i] = straight[i];
    }
    t.turnHelp[0] = t.turnHelp[1] = 0.5f;
    const float abs[3] = {10.0f * kKmh, 50.0f * kKmh, 150.0f * kKmh};
    const float absValue[3] = {0.9f, 0.8f, 0.7f};
    const float tcSpeed[3] = {10.0f * kKmh, 40.0f * kKmh, 100.0f * kKmh};
    const float tcTrigger[3] = {0.2f, 0.3f, 0.4f};
    const float tcValue[3] = {0.8f, 0.6f, 0.5f};
    const float tcStraight[3] = {0.9f, 0.7f, 0.5f};
    for (int i = 0; i < 3; ++i) {
        t.absSpeed[i] = abs[i];
        t.absValue[i] = absValue[i];
        t.tcTrigger[i] = tcTrigger[i];
        t.tcValue[i] = tcValue[i];
        t.tcStraightValue[i] = tcStraight[i];
        // Every row of tcStraightTrigger gets the same three speeds, 2.78, 11.1 and 27.8 m/s.
        for (auto& copy : t.tcStraightTrigger) {
            copy[i] = tcSpeed[i];
        }
    }
    t.electronicPower[0][0] = 0.0f;
    t.electronicPower[0][1] = 1.0f;
    t.electronicPower[1][0] = 0.5f;
    t.electronicPower[1][1] = 1.0f;
    t.electronicPower[2][0] = 1.0f;
    t.electronicPower[2][1] = 1.0f;
}

// withTyres writes the sample tyre bank before the service starts (driving needs it).
class SampleCarTest : public FileServiceTest {
protected:
    // A derived fixture that passes false gets no tyre bank, and SetUp then skips the tyre count
    // check too.
    explicit SampleCarTest(bool tyres = true) : withTyres(tyres) {}
    void SetUp() override {
        FileServiceTest::SetUp();
        // These objects outlive a test, so they are reset before the sample values go in; fields
        // that SetSampleTuning doesn't touch then hold their defaults.
        GetDrivingGlobals() = DrivingGlobals{};
        GetHandlingTuning().car = VehicleTuning{};
        GetHandlingTuning().bike = VehicleTuning{};
        SetSampleTuning(GetHandlingTuning().car);
        SetSampleTuning(GetHandlingTuning().bike);
        const std::string source = DataRoot() + "source";
        // The loader works on a copy under the test's data folder, so the sample folder itself is
        // left as it was.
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
            // The bank has to be on disk before physics->Init, and the tyre count checked
            // afterwards shows that it was read.
            Write(DataRoot() + "Physics/tires.bnk", tyres);
        }
        BeforeInit();
        ASSERT_TRUE(physics->Init(nullptr));
        if (withTyres) {
            ASSERT_GT(physics->tyreCount, 0);
        }
        physics->carStatePool = &pool;
    }
    // The order matters: the service goes first, while the database and texts still exist. The
    // static texts pointer is cleared before its object is freed, and the database goes after the
    // texts that were built on it. GoogleTest runs this even when an ASSERT ended SetUp early.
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
    // The last chance to change the tuning or the files before the service starts. At this point
    // the database is open and the sample tuning is set.
    virtual void BeforeInit() {}
    // The request keeps a pointer to car, so the record must outlive the request. The slot is
    // written into the record, not the request, and the row is looked up in the database, which
    // must already be open.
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
    // The service holds a raw pointer to this pool. Member order would destroy the pool first,
    // which is why TearDown resets the service explicitly.
    TablePool pool;
};

}  // namespace samplecar

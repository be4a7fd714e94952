// The vehicle set-up on rows of the sample database, built by the row builder and loaded by the
// database service: kinds, names, drive and gearbox codes, weights, suspension, engine, limits and
// the simulation tuning; rows that cannot give a vehicle and arenas too small fail the install.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../data/DataTestSupport.h"
#include "../support/TestLog.h"
#include "data/GServiceDatabase.h"
#include "dbwriter/DatabaseWriter.h"
#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysVehicleLibrary.h"
#include "vehicle/VehicleDatabaseTexts.h"
#include "qvSys/qvSysBytes.h"
#include "vehicledatawriter/CarPhysicsRowBuilder.h"
#include "vehicledatawriter/TorqueCurveBuilder.h"

namespace {

namespace fs = std::filesystem;
// Builds vehicle rows by editing copies of a sample row, converts them with the sample texts into
// a binary database, loads it, then installs vehicles from the raw row bytes and compares the
// results with values worked out by hand. Rows have to be added before Load, which writes the
// builder's table out, and vehicles are set up after it, because they are looked up in the loaded
// database. The driving globals, the handling tuning and the car texts are process-wide, so the
// fixture resets them around each of its tests. The last two tests need no database: one checks
// the default tuning block by float position, the other the torque curve builder.
const fs::path kSampleFolder = fs::path(MRV_SAMPLE_SOURCES) / "database";
constexpr uint64_t kPlainText = 4003;       // "Standard": no code
// The texts of ids 4201 to 4203 are appended to the language files in SetUp, so an id changed here
// has to be changed there too.
constexpr uint64_t kLongBrandText = 4201;   // 15 characters
constexpr uint64_t kModelText = 4202;
constexpr uint64_t kGasText = 4203;         // "g"
// Radians per second in one revolution per minute, 2 pi / 60: 6,000 rpm is about 628.3 rad/s.
constexpr float kRpm = 0.10471976f;

// Reads in binary mode so that line ends stay as stored. A file that cannot be opened gives an
// empty string rather than an error.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Holds the rows being built, the loaded database and the memory blocks the vehicles are installed
// in. Tests add rows, call Load once, then call SetUpVehicle as often as they like.
class VehicleSetup : public FileServiceTest {
protected:
    void SetUp() override {
        FileServiceTest::SetUp();
        GetDrivingGlobals() = DrivingGlobals{};
        HandlingTuning& tuning = GetHandlingTuning();
        tuning.car = VehicleTuning{};
        // With both coefficients at 1, the spring rates that the tests work out by hand need no
        // tuning factor.
        tuning.car.springCoef = 1.0f;
        tuning.car.reboundCoef = 1.0f;
        tuning.bike = tuning.car;
        source = DataRoot() + "source";
        // The sources are copied because this function appends to the text files and Load
        // overwrites the table; the shared sample folder stays unchanged.
        fs::copy(kSampleFolder, source, fs::copy_options::recursive);
        for (const char* language : {"us", "fr"}) {
            // Append mode keeps the sample texts. Both languages get the same lines, and the
            // temporary stream closes its file at the end of the statement, before anything reads
            // it.
            std::ofstream(source + "/" + language + "/MRV_CarPhysicsData." + language, std::ios::app | std::ios::binary)
                << "{FIFTEENCHARBRND} 4201\n{Roadster} 4202\n{g} 4203\n";
        }
        std::string error;
        // A fatal failure here makes the test framework skip the test body, so no test runs on a
        // builder without rows.
        ASSERT_TRUE(builder.Open(ReadText(source + "/MRV_CarPhysicsData.db"), &error)) << error;
    }
    // The order matters: the static text pointer is cleared before the texts it points to are
    // freed, and the texts go before the database they were built from. Resetting the globals
    // afterwards keeps one test's tuning out of the next.
    void TearDown() override {
        qvPhysVehicle::SetCarTexts(nullptr);
        texts.reset();
        db.reset();
        GetDrivingGlobals() = DrivingGlobals{};
        GetHandlingTuning().car = VehicleTuning{};
        GetHandlingTuning().bike = VehicleTuning{};
        FileServiceTest::TearDown();
    }

    // A copy of the first sample car (rear drive, manual, six gears, 1,350 kg) changed by `edit`.
    int32_t AddCar(const std::function<void(CarPhysicsRowBuilder&)>& edit = {}) {
        // The id follows the row count, so successive cars get different ids: with 10 rows present
        // the new one is 510, the next 511. They stay below the sample id 901 while the table has
        // fewer than 401 rows.
        const int32_t id = 500 + builder.RowCount();
        EXPECT_TRUE(builder.StartFrom(0));
        // The id is stored twice, as the row's key and as its vehicle id. `edit` runs after both,
        // so an edit can override anything set here.
        builder.SetRow(0, static_cast<uint64_t>(id));
        builder.SetInt(CarRow::kVehicleId, id);
        if (edit) {
            edit(builder);
        }
        builder.AddRow();
        return id;
    }
    // Turns the builder's rows into a loaded database: table text, binary files, service, then
    // texts. A row added after this call is not in the database. An ASSERT that fails in here ends
    // only this helper, and the calling test goes on.
    void Load() {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the loader below opens it.
        std::ofstream(source + "/MRV_CarPhysicsData.db", std::ios::binary) << builder.TableText();
        DatabaseWriter writer;
        std::string error;
        ASSERT_TRUE(LoadDatabaseSources(source, writer, nullptr, &error)) << error;
        fs::create_directories(DataRoot() + "DataBase");
        ASSERT_TRUE(writer.WriteFolder(DataRoot() + "DataBase", &error)) << error;
        ASSERT_TRUE(db->Init(nullptr));
        ASSERT_TRUE(db->IsLoaded());
        texts = std::make_unique<VehicleDatabaseTexts>(*db);
        qvPhysVehicle::SetCarTexts(texts.get());
    }
    // Gives the vehicle a new memory block, then installs it from the stored row. Returns the
    // engine, or null when the install fails. `count` is the number of speed and torque pairs, so
    // `points` holds twice as many floats.
    qvPhysEngine* SetUpVehicle(qvPhysVehicle& vehicle, int32_t id, const float* points = nullptr, int32_t count = 0,
                        const qvPhysCarModifiers* modifiers = nullptr, uint8_t flagA = 0, size_t arenaSize = 0) {
        // An arena size of 0 asks for the normal size plus 16 bytes, enough to round any start
        // address up to a 16-byte boundary. When the outer vector grows it moves the inner ones,
        // which keeps their buffers, so vehicles installed earlier still point to valid memory.
        arenas.emplace_back(arenaSize ? arenaSize : qvPhysVehicle::ArenaSizeFor(count) + 16);
        std::vector<uint8_t>& block = arenas.back();
        vehicle.AttachArena(block.data(), block.size());
        const uint8_t* row = db->FindVehicle(id);
        // EXPECT is used because ASSERT returns without a value and so cannot stand in a function
        // that returns a pointer.
        EXPECT_NE(row, nullptr) << id;
        return vehicle.SetupFromPhysicsData(points, count, row, modifiers, flagA, 0);
    }

    CarPhysicsRowBuilder builder;
    std::string source;
    std::unique_ptr<GServiceDatabase> db = std::make_unique<GServiceDatabase>();
    std::unique_ptr<VehicleDatabaseTexts> texts;
    // Blocks are kept until the fixture is destroyed, so engine pointers and vehicles stay usable
    // through the whole test, even after a later install.
    std::vector<std::vector<uint8_t>> arenas;
};

// The island's traffic cars size their wheels from their own rows (a 740 mm wheel), not from a tyre row.
TEST_F(VehicleSetup, TheSampleTrafficCarsTakeTheirRowsWheelDiameters) {
    Load();
    for (int32_t id : {901, 902}) {
        qvPhysVehicle car;
        ASSERT_NE(SetUpVehicle(car, id), nullptr) << id;
        EXPECT_EQ(car.wheelSizeFromRow, 1) << id;
        for (int32_t wheel = 0; wheel < car.drivetrain.wheelCount; ++wheel) {
            // Half the 740 mm diameter, in metres.
            EXPECT_NEAR(car.drivetrain.wheels[wheel].radius, 0.37f, 1e-6f) << id << " wheel " << wheel;
        }
    }
}

TEST_F(VehicleSetup, TheSampleCarsGetTheirDriveGearboxAndShares) {
    Load();
    qvPhysVehicle car;
    qvPhysEngine* engine = SetUpVehicle(car, 101);
    ASSERT_NE(engine, nullptr);
    const qvPhysDrivetrain& d = car.drivetrain;
    EXPECT_EQ(d.isBike, 0);
    EXPECT_EQ(d.wheelCount, 4);
    // Three entries for two pairs of wheels, since the axles array also has a centre entry
    // (kAxleCentre). A motorbike has none.
    EXPECT_EQ(d.axleCount, 3);
    EXPECT_EQ(d.antiRollBarCount, 2);
    EXPECT_EQ(d.gearCount, 8);  // six forward gears, reverse and neutral
    // Slot 0 is reverse and slot 1 neutral, so forward gear n sits in slot n + 1 and the first
    // gear's 3.5 is in slot 2.
    EXPECT_EQ(d.gearRatios[0], -4.0f);
    EXPECT_EQ(d.gearRatios[1], 0.0f);
    EXPECT_FLOAT_EQ(d.gearRatios[2], 3.5f);
    EXPECT_EQ(d.manualGearbox, 1);
    EXPECT_EQ(d.frontDriven, 0);
    EXPECT_EQ(d.rearDriven, 1);
    EXPECT_EQ(d.allWheelDrive, 0);
    EXPECT_FLOAT_EQ(car.frontWeightShare, 0.55f);
    EXPECT_FLOAT_EQ(d.mass, 1300.0f);
    EXPECT_EQ(d.engine, engine);
    EXPECT_EQ(car.wheelSizeFromRow, 0);
    // Rim 17 inches, 225/45 tyres: 0.2159 + 0.10125 m.
    EXPECT_NEAR(d.wheels[0].radius, 17 * 0.0127f + 225 * 45 * 0.01f * 0.001f, 1e-6f);
    EXPECT_FLOAT_EQ(d.wheels[3].width, 0.245f);
    // Wheels 0 and 1 are the front pair, 2 and 3 the rear pair; the steered, driven and handbrake
    // checks below rely on that order.
    EXPECT_EQ(d.wheels[1].isSteered, 1);
    EXPECT_EQ(d.wheels[2].isSteered, 0);
    EXPECT_EQ(d.wheels[2].isDriven, 1);
    EXPECT_EQ(d.wheels[0].isDriven, 0);
    EXPECT_EQ(d.wheels[3].hasHandbrake, 1);
    EXPECT_EQ(d.wheels[3].side, 1);
    EXPECT_EQ(d.wheels[3].axle, 1);
    // The block itself may start at any address, so this checks that the install aligned the
    // scratch area within it.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(car.scratch) % 16, 0u);
    EXPECT_LE(car.arena.used, car.arena.capacity);

    qvPhysVehicle bike;
    ASSERT_NE(SetUpVehicle(bike, 202), nullptr);  // the sample motorbike: all-wheel code, sequential, 0.45
    EXPECT_EQ(bike.drivetrain.isBike, 1);
    EXPECT_EQ(bike.drivetrain.manualGearbox, 0);
    EXPECT_FLOAT_EQ(bike.frontWeightShare, 0.45f);
}

TEST_F(VehicleSetup, AMotorbikeHasTwoWheelsNoDifferentialsAndItsOwnValues) {
    // Only the class text differs from the sample car, so the differences checked below come from
    // the class and not from other row values.
    const int32_t id = AddCar([](CarPhysicsRowBuilder& b) { b.SetText(CarRow::kClass, CarPhysicsText::kMotorbikeClass); });
    Load();
    qvPhysVehicle bike;
    qvPhysEngine* engine = SetUpVehicle(bike, id);
    ASSERT_NE(engine, nullptr);
    const qvPhysDrivetrain& d = bike.drivetrain;
    EXPECT_EQ(d.isBike, 1);
    EXPECT_EQ(d.wheelCount, 2);
    EXPECT_EQ(d.axleCount, 0);
    EXPECT_EQ(d.antiRollBarCount, 0);
    EXPECT_EQ(d.gearRatios[0], -2.0f);
    EXPECT_EQ(d.wheels[0].isSteered, 1);
    EXPECT_EQ(d.wheels[0].isDriven, 0);
    // On two wheels, index 1 is the rear wheel; on a car it is the second front wheel.
    EXPECT_EQ(d.wheels[1].isDriven, 1);
    EXPECT_EQ(d.wheels[1].hasHandbrake, 1);
    EXPECT_EQ(d.wheels[0].hasHandbrake, 0);
    EXPECT_EQ(d.rearDriven, 1);
    EXPECT_FLOAT_EQ(engine->powerCoef, 0.1f);
    EXPECT_FLOAT_EQ(d.frontBrakeShare, 0.7f);
    EXPECT_EQ(d.groundClearance[0], 0.0f);
    // Read from the process-wide globals after the install, not from a field of the bike.
    EXPECT_EQ(GetDrivingGlobals().springFrequency, 40.0f);
}

TEST_F(VehicleSetup, HeavyVehicleLevelsAndStiffnessFollowTheMass) {
    struct Case {
        int32_t mass;
        int32_t level;
        float stiffnessFactor;  // against the same car without the heavy rule
    };
    // The masses sit on both sides of two strict limits: above 3,250 the level goes from 1 to 5,
    // and above 3,500 the springs also become 2.5 times as stiff. The front rate is 138,600 at
    // 3,500 kg but 346,599 at 3,501 kg.
    const Case cases[] = {{3250, 1, 1.0f}, {3251, 5, 1.0f}, {3500, 5, 1.0f}, {3501, 5, 2.5f}};
    std::vector<int32_t> ids;
    for (const Case& c : cases) {
        ids.push_back(AddCar([&](CarPhysicsRowBuilder& b) { b.SetInt(CarRow::kMass, c.mass); }));
    }
    Load();
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(cases[i].mass);
        qvPhysVehicle car;
        ASSERT_NE(SetUpVehicle(car, ids[i]), nullptr);
        EXPECT_EQ(car.drivetrain.heavyAssistLevel[0], cases[i].level);
        EXPECT_EQ(car.drivetrain.heavyAssistLevel[1], cases[i].level);
        // Front: spring 100 %, 2 x 30 x mass x 0.55, stiffness 100 %, load 1.0 x 1.2.
        const float plain = 2.0f * 30.0f * static_cast<float>(cases[i].mass) * 0.55f * 1.2f;
        // The tolerance grows with the expected rate, because a fixed one would be finer than
        // float precision at values above 100,000.
        EXPECT_NEAR(car.drivetrain.wheels[0].springRate, plain * cases[i].stiffnessFactor, plain * 1e-5f);
    }
}

// The assist and response state: the three switches on and their flag, the factors at 1, the limit
// 1.2 and blend 0.5; the steering angle is the row's value times the steering angle factor; the three
// response records take the row's first value (times the modifier's response factor) and its second,
// the first record a fifth of the second; a motorbike's second and third records x 0.7 and x 1/0.7.
TEST_F(VehicleSetup, TheAssistAndResponseStateComesFromTheRowAndTheModifiers) {
    const auto edit = [](CarPhysicsRowBuilder& b) {
        b.SetFloat(CarRow::kResponse, 0.4f);
        // Row offsets are in bytes, so the second float of the pair lies 4 further on.
        b.SetFloat(CarRow::kResponse + 4, 2.0f);
        b.SetInt(CarRow::kSteerAngle, 30);
    };
    const int32_t carId = AddCar(edit);
    const int32_t bikeId = AddCar([&](CarPhysicsRowBuilder& b) {
        edit(b);
        b.SetText(CarRow::kClass, CarPhysicsText::kMotorbikeClass);
    });
    Load();
    // Set after SetUp has reset the globals and before the install that reads it; the row's 30
    // degrees then give 45.
    GetDrivingGlobals().steeringAngleFactor = 1.5f;
    qvPhysCarModifiers modifiers;
    modifiers.response = 25.0f;  // x 1.25
    struct Case {
        int32_t id;
        const qvPhysCarModifiers* modifiers;
        float value;
        float scale[3];
    };
    // The modifier case raises 0.4 to 0.5 and keeps the scales at 1. The motorbike case expects
    // values of 0.4, 0.28 and about 0.571.
    const Case cases[] = {
        {carId, nullptr, 0.4f, {1.0f, 1.0f, 1.0f}},
        {carId, &modifiers, 0.5f, {1.0f, 1.0f, 1.0f}},
        {bikeId, nullptr, 0.4f, {1.0f, 0.7f, 1.4285715f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        qvPhysVehicle v;
        ASSERT_NE(SetUpVehicle(v, c.id, nullptr, 0, c.modifiers), nullptr);
        const qvPhysDrivetrain& d = v.drivetrain;
        for (int32_t s : d.assistSwitch) {
            EXPECT_EQ(s, 1);
        }
        EXPECT_EQ(d.assistFlag, 1);
        for (float f : d.assistFactor) {
            EXPECT_EQ(f, 1.0f);
        }
        EXPECT_EQ(d.assistExtra[0], 1.0f);
        EXPECT_EQ(d.assistExtra[1], 1.0f);
        EXPECT_FLOAT_EQ(d.assistLimit, 1.2f);
        EXPECT_FLOAT_EQ(d.assistBlend, 0.5f);
        EXPECT_FLOAT_EQ(d.steeringAngle, 45.0f);
        // These rates serve the modifier case too, so the response modifier must change the values
        // and leave the rates alone. For the motorbike they become 0.4, 1.4 and about 2.857.
        const float rates[3] = {2.0f * 0.2f, 2.0f, 2.0f};
        for (int32_t r = 0; r < 3; ++r) {
            EXPECT_FLOAT_EQ(d.response[r].value, c.value * c.scale[r]) << r;
            EXPECT_FLOAT_EQ(d.response[r].rate, rates[r] * c.scale[r]) << r;
        }
    }
}

// A car's engine power coefficient: 0.25 less 0.15 / 350 per metric horsepower above 250, between
// 0.1 and 0.25, the horsepower read from its full-throttle curve at the speed of maximum power.
TEST_F(VehicleSetup, ACarsEnginePowerCoefficientFallsWithItsPower) {
    // In rising order, because the loop checks that the coefficient does not go up from one car to
    // the next.
    const int32_t powers[] = {100, 300, 400, 900};
    std::vector<int32_t> ids;
    for (int32_t p : powers) {
        ids.push_back(AddCar([p](CarPhysicsRowBuilder& b) { b.SetInt(CarRow::kPower, p); }));
    }
    Load();
    float previous = 1.0f;
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(powers[i]);
        qvPhysVehicle car;
        qvPhysEngine* e = SetUpVehicle(car, ids[i]);
        ASSERT_NE(e, nullptr);
        // Speed times torque is power in watts, and 0.0013596193 turns watts into metric
        // horsepower. It is taken from the built curve, which need not give exactly the row's
        // figure.
        const float hp = e->peakPowerSpeed * e->GetTorque(1.0f, false, e->peakPowerSpeed) * 0.0013596193f;
        // 0.0028571428 is 1 / 350. An engine of 400 hp gets 0.25 - 0.15 x 150 / 350 = 0.186; at
        // 900 hp the formula falls below zero and the clamp gives 0.1.
        const float want = std::clamp(0.25f - 0.15f * 0.0028571428f * (hp - 250.0f), 0.1f, 0.25f);
        EXPECT_NEAR(e->powerCoef, want, 1e-5f);
        // Equality is allowed because engines up to 250 hp share 0.25 and those from 600 hp share
        // 0.1.
        EXPECT_LE(e->powerCoef, previous);
        previous = e->powerCoef;
    }
    EXPECT_LT(previous, 0.25f);  // the strongest is past the top of the band
}

TEST_F(VehicleSetup, TheLimiterWeightCodesAndMissingTextsGiveTheirDefaults) {
    const int32_t noLimiter = AddCar([](CarPhysicsRowBuilder& b) { b.SetFloat(CarRow::kLimiterRpm, 0.0f); });
    const int32_t limiter = AddCar([](CarPhysicsRowBuilder& b) { b.SetFloat(CarRow::kLimiterRpm, 6000.0f); });
    const int32_t rearHeavy = AddCar([](CarPhysicsRowBuilder& b) { b.SetText(CarRow::kWeightCode, CarPhysicsText::kRearHeavy); });
    // Writes a front share in whole percent at byte 320. The copied weight code stays in the row,
    // and the expected share is still 0.62.
    const int32_t rowShare = AddCar([](CarPhysicsRowBuilder& b) { b.SetInt(320, 62); });
    // The text exists but is not one of the known codes, which has to give the same defaults as
    // having no text: half the weight in front, all wheels driven, not manual.
    const int32_t uncoded = AddCar([](CarPhysicsRowBuilder& b) {
        b.SetText(CarRow::kWeightCode, kPlainText);
        b.SetText(CarRow::kDriveCode, kPlainText);
        b.SetText(CarRow::kGearboxCode, kPlainText);
    });
    const int32_t frontDrive = AddCar([](CarPhysicsRowBuilder& b) {
        b.SetText(CarRow::kDriveCode, CarPhysicsText::kFrontDrive);
        b.SetText(CarRow::kGearboxCode, CarPhysicsText::kManualGearbox2);
    });
    Load();
    qvPhysVehicle a, b, c, d, e, f;
    qvPhysEngine* engine = SetUpVehicle(a, noLimiter);
    ASSERT_NE(engine, nullptr);
    // A limiter of 0 rpm means none is given, so the limiter takes the engine's top speed instead
    // of stopping the engine at zero.
    EXPECT_EQ(engine->revLimiterSpeed, engine->maxSpeed);
    ASSERT_NE(SetUpVehicle(b, limiter), nullptr);
    EXPECT_FLOAT_EQ(b.drivetrain.engine->revLimiterSpeed, 6000.0f * kRpm);
    ASSERT_NE(SetUpVehicle(c, rearHeavy), nullptr);
    EXPECT_FLOAT_EQ(c.frontWeightShare, 0.45f);
    ASSERT_NE(SetUpVehicle(d, rowShare), nullptr);
    EXPECT_FLOAT_EQ(d.frontWeightShare, 0.62f);
    ASSERT_NE(SetUpVehicle(e, uncoded), nullptr);
    EXPECT_FLOAT_EQ(e.frontWeightShare, 0.5f);
    EXPECT_EQ(e.drivetrain.allWheelDrive, 1);
    EXPECT_EQ(e.drivetrain.frontDriven, 1);
    EXPECT_EQ(e.drivetrain.rearDriven, 1);
    EXPECT_EQ(e.drivetrain.manualGearbox, 0);
    // Works out to 1.5 x 1,300 x 20 / 4 = 9,750.
    EXPECT_FLOAT_EQ(e.drivetrain.maxBrakeTorque, 1.5f * 1300.0f * 20.0f / 4.0f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(e.drivetrain.wheels[i].isDriven, 1);
    }
    ASSERT_NE(SetUpVehicle(f, frontDrive), nullptr);
    EXPECT_EQ(f.drivetrain.frontDriven, 1);
    EXPECT_EQ(f.drivetrain.rearDriven, 0);
    EXPECT_EQ(f.drivetrain.manualGearbox, 1);
    EXPECT_EQ(f.drivetrain.wheels[0].isDriven, 1);
    EXPECT_EQ(f.drivetrain.wheels[2].isDriven, 0);

    // Without the database's texts every code is missing.
    qvPhysVehicle::SetCarTexts(nullptr);
    // Row 101 gives rear drive, a manual gearbox and a share of 0.55 while the texts are set, so
    // the defaults below can only come from their absence.
    qvPhysVehicle g;
    ASSERT_NE(SetUpVehicle(g, 101), nullptr);
    EXPECT_EQ(g.drivetrain.allWheelDrive, 1);
    EXPECT_EQ(g.drivetrain.manualGearbox, 0);
    EXPECT_FLOAT_EQ(g.frontWeightShare, 0.5f);
}

TEST_F(VehicleSetup, TheNameIsTheBrandAndAsMuchOfTheModelAsFits) {
    const int32_t longBrand = AddCar([](CarPhysicsRowBuilder& b) {
        b.SetText(CarRow::kBrandText, kLongBrandText);
        b.SetText(CarRow::kModelText, kModelText);
    });
    const int32_t shortBrand = AddCar([](CarPhysicsRowBuilder& b) {
        b.SetText(CarRow::kBrandText, kGasText);
        b.SetText(CarRow::kModelText, kModelText);
    });
    Load();
    qvPhysVehicle a, b;
    ASSERT_NE(SetUpVehicle(a, longBrand), nullptr);
    // A brand of 15 characters fills the name, so nothing of the model is added; the one-letter
    // brand below leaves room for all of "Roadster".
    EXPECT_STREQ(a.vehicleName, "FIFTEENCHARBRND");
    ASSERT_NE(SetUpVehicle(b, shortBrand), nullptr);
    EXPECT_STREQ(b.vehicleName, "gRoadster");
}

// A traffic car's wheels take their size from its row's diameters in millimetres; an axle the row
// leaves at 0 (as the sample traffic rows do) takes the tyre row's size. A wheel of radius 0 rolled
// at 0/0 rad/s and took the car's physics to NaN as soon as it coasted.
TEST_F(VehicleSetup, TrafficWheelsTakeTheRowDiametersOrElseTheTyreSize) {
    constexpr uint64_t kTrafficBrandRow = 3;  // "TRAFFIC" in the sample brands
    // The rim's radius, 12.7 mm per inch of diameter, plus the sidewall, 45 % of the 225 mm width:
    // 0.2159 + 0.10125 = 0.31715 m.
    const float tyreRadius = 17 * 0.0127f + 225 * 45 * 0.01f * 0.001f;
    // Each axle is decided by itself: a diameter above 0 is halved and turned into metres (650 mm
    // gives 0.325 m), while 0 or a negative one falls back to the tyre size.
    const struct {
        const char* name;
        int32_t front, rear;
        float frontRadius, rearRadius;
    } cases[] = {
        {"both given", 650, 700, 0.325f, 0.35f},
        {"none given", 0, 0, tyreRadius, tyreRadius},
        {"rear missing", 650, 0, 0.325f, tyreRadius},
        {"negative", -650, 700, tyreRadius, 0.35f},
    };
    std::vector<int32_t> ids;
    for (const auto& c : cases) {
        ids.push_back(AddCar([&c](CarPhysicsRowBuilder& b) {
            b.SetRow(CarRow::kBrandRow, kTrafficBrandRow);
            b.SetInt(CarRow::kFrontWheelDiameter, c.front);
            b.SetInt(CarRow::kRearWheelDiameter, c.rear);
        }));
    }
    Load();
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        qvPhysVehicle car;
        ASSERT_NE(SetUpVehicle(car, ids[i]), nullptr);
        const qvPhysDrivetrain& d = car.drivetrain;
        // The flag marks the kind of car and not the source of the radius: it is 1 even when both
        // axles fell back to the tyre size.
        EXPECT_EQ(car.wheelSizeFromRow, 1);
        ASSERT_EQ(d.wheelCount, 4);
        for (int32_t w = 0; w < d.wheelCount; ++w) {
            const float expected = d.wheels[w].axle == 0 ? cases[i].frontRadius : cases[i].rearRadius;
            EXPECT_NEAR(d.wheels[w].radius, expected, 1e-6f) << "wheel " << w;
        }
    }
}

TEST_F(VehicleSetup, RowsThatCannotGiveAVehicleFailTheInstallWithALogLine) {
    const int32_t noGears = AddCar([](CarPhysicsRowBuilder& b) { b.SetByte(CarRow::kForwardGears, 0); });
    const int32_t eightGears = AddCar([](CarPhysicsRowBuilder& b) { b.SetByte(CarRow::kForwardGears, 8); });
    const int32_t sevenGears = AddCar([](CarPhysicsRowBuilder& b) {
        b.SetByte(CarRow::kForwardGears, 7);
        // The copied car has six gears, so the seventh ratio, 6 x 4 = 24 bytes in, has to be
        // filled for this row to be valid.
        b.SetFloat(CarRow::kGearRatios + 24, 0.7f);
    });
    const int32_t noTopSpeed = AddCar([](CarPhysicsRowBuilder& b) { b.SetInt(CarRow::kTopSpeed, 0); });
    Load();
    // Opened after Load, so it captures only what the installs log. Lines add up over the whole
    // test, which is why each check looks for wording specific to its own failure.
    ScopedLogCapture log(g_qvPhysVehicle);
    qvPhysVehicle car;
    EXPECT_EQ(SetUpVehicle(car, noGears), nullptr);
    EXPECT_TRUE(log.channel.Contains("0 forward gears"));
    EXPECT_EQ(SetUpVehicle(car, eightGears), nullptr);
    EXPECT_TRUE(log.channel.Contains("8 forward gears"));
    // The same vehicle has just failed twice. A failed install must not spoil a later one, given a
    // new arena and a good row.
    ASSERT_NE(SetUpVehicle(car, sevenGears), nullptr);
    EXPECT_EQ(car.drivetrain.gearCount, 9);
    EXPECT_EQ(SetUpVehicle(car, noTopSpeed), nullptr);
    EXPECT_TRUE(log.channel.Contains("top speed of 0 km/h"));

    // Two pairs of speed and torque, both with zero torque, so no scale factor could bring the
    // curve to the row's power.
    const float powerless[4] = {100.0f, 0.0f, 600.0f, 0.0f};
    EXPECT_EQ(SetUpVehicle(car, 101, powerless, 2), nullptr);
    EXPECT_TRUE(log.channel.Contains("give no power"));

    EXPECT_EQ(SetUpVehicle(car, 101, nullptr, 0, nullptr, 0, 4096), nullptr);  // the scratch does not fit
    EXPECT_TRUE(log.channel.Contains("too small") || log.channel.Contains("no room"));
    // Exactly one engine short of the normal size, without the 16 spare bytes, so the earlier
    // allocations fit and the engine is the one that fails.
    const size_t tight = qvPhysVehicle::ArenaSizeFor(0) - sizeof(qvPhysEngine);
    EXPECT_EQ(SetUpVehicle(car, 101, nullptr, 0, nullptr, 0, tight), nullptr);  // no room for the engine
    EXPECT_TRUE(log.channel.Contains("cannot hold the engine"));
}

// A NaN or an infinity in a float of the row the set-up computes with (each of the six gear ratios,
// both response values, the limiter) or in any torque point fails the install with a log line.
TEST_F(VehicleSetup, ANaNOrAnInfinityInTheRowOrTheTorquePointsFailsTheInstall) {
    Load();
    const uint8_t* stored = db->FindVehicle(101);
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored[CarRow::kForwardGears], 6);
    // A copy of the stored bytes, because the test damages one field at a time and the database's
    // row is read-only.
    const std::vector<uint8_t> whole(stored, stored + kCarPhysicsRowSize);
    const float points[8] = {100.0f, 150.0f, 400.0f, 250.0f, 600.0f, 220.0f, 700.0f, 150.0f};
    // Stands in for SetUpVehicle, which takes its row from the database by id; here the row is a
    // changed copy. Returns whether the install gave an engine.
    const auto install = [&](const std::vector<uint8_t>& row, const float* p) {
        qvPhysVehicle car;
        arenas.emplace_back(qvPhysVehicle::ArenaSizeFor(4) + 16);
        car.AttachArena(arenas.back().data(), arenas.back().size());
        return car.SetupFromPhysicsData(p, 4, row.data(), nullptr, 0, 0) != nullptr;
    };
    // The unchanged row and points must install first, so that a later failure can be put down to
    // the one value changed.
    ASSERT_TRUE(install(whole, points));
    struct RowField {
        std::string name;
        size_t offset;
    };
    std::vector<RowField> fields;
    for (size_t g = 0; g < 6; ++g) {
        fields.push_back({"gear ratio[" + std::to_string(g) + "]", CarRow::kGearRatios + 4 * g});
    }
    fields.push_back({"response[0]", CarRow::kResponse});
    fields.push_back({"response[1]", CarRow::kResponse + 4});
    fields.push_back({"limiter rpm", CarRow::kLimiterRpm});
    // NaN needs its own case: every ordered comparison with it is false, so a plain range test
    // could let it through where an infinity would be caught.
    for (float value : {std::nanf(""), INFINITY, -INFINITY}) {
        for (const RowField& field : fields) {
            SCOPED_TRACE(field.name + " = " + std::to_string(value));
            std::vector<uint8_t> row = whole;
            std::memcpy(row.data() + field.offset, &value, 4);
            ScopedLogCapture log(g_qvPhysVehicle);
            EXPECT_FALSE(install(row, points));
            // The field names in the list above are matched against the log text, so they must be
            // spelled as the install writes them.
            EXPECT_TRUE(log.channel.Contains(field.name + " = "));
            EXPECT_TRUE(log.channel.Contains("is not a finite number"));
        }
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE("torque point " + std::to_string(i) + " = " + std::to_string(value));
            float bad[8];
            std::memcpy(bad, points, sizeof bad);
            // Even positions are speeds and odd ones torques, so the loop damages both halves of
            // each of the four points.
            bad[i] = value;
            ScopedLogCapture log(g_qvPhysVehicle);
            EXPECT_FALSE(install(whole, bad));
            EXPECT_TRUE(log.channel.Contains("torque point[" + std::to_string(i) + "] = "));
        }
    }
}

TEST_F(VehicleSetup, TorquePointsAreScaledToTheRowPower) {
    const int32_t powerless = AddCar([](CarPhysicsRowBuilder& b) { b.SetInt(CarRow::kPower, 0); });
    Load();
    // Peak power at 600 rad/s x 220 N.m = 132 kW = 179.47 hp; the row asks for 150 hp.
    const float points[8] = {100.0f, 150.0f, 400.0f, 250.0f, 600.0f, 220.0f, 700.0f, 150.0f};
    qvPhysVehicle car;
    qvPhysEngine* engine = SetUpVehicle(car, 101, points, 4);
    ASSERT_NE(engine, nullptr);
    // The factor that brings the curve to the row's power: 150 / 179.47 = 0.836, which turns the
    // 250 N.m peak into about 209.
    const float L = 150.0f / (600.0f * 220.0f * 0.0013596193f);
    EXPECT_EQ(engine->fullCurveCount, 4);
    EXPECT_NEAR(engine->fullCurve[3], 250.0f * L, 1e-3f);
    EXPECT_FLOAT_EQ(engine->peakTorqueSpeed, 400.0f);
    // Power is speed times torque: 100,000 W at 400 rad/s, 132,000 at 600 and 105,000 at 700, so
    // the power peak comes after the torque peak.
    EXPECT_FLOAT_EQ(engine->peakPowerSpeed, 600.0f);
    EXPECT_NEAR(engine->maxTorque, 250.0f * L, 1e-3f);
    // About 754 rad/s, beyond the last torque point at 700: the top speed is the row's, not the
    // curve's.
    EXPECT_FLOAT_EQ(engine->maxSpeed, 7200.0f * kRpm);
    EXPECT_FLOAT_EQ(engine->inertia, 0.4f);
    const float B = 0.5f;  // engine brake power
    EXPECT_FLOAT_EQ(engine->engineBrakeTorque, -220.0f * B);
    EXPECT_FLOAT_EQ(engine->closedCurve[1], -B / 4.0f * (220.0f / 250.0f) * 150.0f * L);  // before the torque peak
    // The closed-throttle torque at the power peak uses the unscaled 220 N.m and gives -110, while
    // the point before the torque peak does include the scale and comes to about -13.8.
    EXPECT_FLOAT_EQ(engine->closedCurve[5], -220.0f * B);
    EXPECT_EQ(engine->temperature, 20.0f);
    EXPECT_EQ(engine->state, kEngineOff);
    EXPECT_TRUE(engine->fromTorquePoints);
    // The ratio at which 90 % of the top engine speed turns the rear wheels at 80 % of the car's
    // top speed: 225 km/h is 62.5 m/s, of which 80 % is 50 m/s.
    EXPECT_NEAR(car.drivetrain.finalDrive, 7200.0f * kRpm * 0.9f * car.drivetrain.wheels[2].radius / (225.0f / 3.6f * 0.8f),
                1e-4f);

    qvPhysVehicle flat;
    qvPhysEngine* zero = SetUpVehicle(flat, powerless, points, 4);
    // A row power of 0 scales the torques to zero but still gives an engine, unlike points that
    // have no torque of their own, which fail the install.
    ASSERT_NE(zero, nullptr);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(zero->fullCurve[2 * i + 1], 0.0f);
    }
}

TEST_F(VehicleSetup, AComputedEngineKeepsItsMarginsAndDropsItsTopSpeed) {
    const int32_t low = AddCar([](CarPhysicsRowBuilder& b) {
        b.SetInt(CarRow::kPowerRpm, 6500);
        // The top speed is raised to 500 rpm above the power speed, so 6,700 becomes 7,000.
        b.SetInt(CarRow::kMaxRpm, 6700);  // below 6,500 + 500
        b.SetText(CarRow::kEngineKind, kGasText);
    });
    Load();
    qvPhysVehicle car;
    qvPhysEngine* engine = SetUpVehicle(car, low);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->fullCurveCount, 30);
    // 104.71976 rad/s is 1,000 rpm, so the engine ends with 6,000 rpm.
    EXPECT_NEAR(engine->maxSpeed, 7000.0f * kRpm - 104.71976f, 1e-3f);
    EXPECT_FALSE(engine->fromTorquePoints);
    EXPECT_EQ(engine->powerCoef, 0.0f);  // engine kind "g"
    EXPECT_EQ(engine->torqueScale, 1.0f);
    EXPECT_EQ(engine->maxBoost, 99999.0f);  // no turbo
}

TEST_F(VehicleSetup, SimulationTuningGivesItsOwnValues) {
    // Text without a drive code gives all-wheel drive, which the centre split checked below calls
    // for.
    const int32_t awd = AddCar([](CarPhysicsRowBuilder& b) { b.SetText(CarRow::kDriveCode, kPlainText); });
    Load();
    // Deliberately not the 1.5 that the simulation sets, so the check below shows the script's
    // value being replaced, and the plain install further down shows it being kept.
    GetHandlingTuning().car.front.friction = 2.0f;
    GetHandlingTuning().car.electronicParamValues[0] = 10.0f;
    GetDrivingGlobals().simulationMode = true;
    qvPhysVehicle sim;
    const qvPhysCarModifiers modifiers;
    ASSERT_NE(SetUpVehicle(sim, awd, nullptr, 0, &modifiers), nullptr);
    const VehicleTuning& t = sim.tuning;
    EXPECT_EQ(t.simulationTuning, 1);
    EXPECT_EQ(sim.noDrivingAids, 1);
    EXPECT_EQ(t.gravityCoef, 1.0f);
    EXPECT_EQ(t.pullDownGravity, 0.0f);
    EXPECT_EQ(t.front.friction, 1.5f);
    EXPECT_EQ(t.rear.latBrakeCoefFast, 1.0f);
    EXPECT_EQ(t.rear.latBrakeValue13, 1.0f);
    EXPECT_EQ(t.front.lateralFriction, 0.8f);  // the boost went with the reset tyre block
    EXPECT_EQ(t.aeroDensity, 1.7f);
    EXPECT_EQ(t.aeroWidth[2], 2.0f);
    EXPECT_EQ(t.aeroDensity2, 0.7f);
    EXPECT_EQ(t.cgHeightCoef, 0.75f);
    EXPECT_EQ(t.engineBrakePower, 0.25f);
    EXPECT_FLOAT_EQ(t.electronicParamValues[0], 4.0f);
    EXPECT_EQ(t.vehicleBytes[2], 1);
    EXPECT_EQ(sim.drivetrain.steeringAngle, 45.0f);
    EXPECT_EQ(sim.drivetrain.rearHandbrakeTorque, 1000.0f);
    EXPECT_FLOAT_EQ(sim.drivetrain.frontBrakeShare, 0.72f);
    EXPECT_FLOAT_EQ(sim.drivetrain.axles[kAxleCentre].split, 0.4f);
    // 3,250, against the 9,750 that the same mass gives outside the simulation tuning.
    EXPECT_FLOAT_EQ(sim.drivetrain.maxBrakeTorque, 1300.0f * 10.0f / 4.0f);
    EXPECT_EQ(GetDrivingGlobals().aiCurveLateralFactor, 1.0f);
    EXPECT_EQ(GetDrivingGlobals().aiCurveSpeedFactor, 1.4f);

    // Either install flag keeps the simulation tuning off.
    GetDrivingGlobals().aiCurveSpeedFactor = 1.0f;
    qvPhysVehicle plain;
    ASSERT_NE(SetUpVehicle(plain, awd, nullptr, 0, &modifiers, 1), nullptr);
    EXPECT_EQ(plain.tuning.simulationTuning, 0);
    EXPECT_EQ(plain.noDrivingAids, 0);
    EXPECT_EQ(plain.tuning.front.friction, 2.0f);
    EXPECT_FLOAT_EQ(plain.tuning.front.lateralFriction, 0.8f * 1.05f);
    EXPECT_EQ(plain.drivetrain.steeringAngle, 35.0f);
    EXPECT_EQ(GetDrivingGlobals().aiCurveSpeedFactor, 1.0f);
}

TEST(VehicleTuningDefaults, BothBlocksHoldTheDefaultsBeforeAnyScript) {
    const VehicleTuning fresh;
    // The block is read as a plain row of floats, so each index is a byte offset divided by 4:
    // position 79 is byte 316. Moving or inserting a field shifts the indices after it.
    float positions[kVehicleTuningSize / 4];
    static_assert(sizeof positions == sizeof fresh);
    memcpy(positions, &fresh, sizeof positions);
    const float head[5] = {1.0f, 1.0f, 1.5f, 1.0f, 1.0f};
    const float axle[15] = {5.0f, 5.0f, 0.5f, 0.1f, 1.5f, 0.8f, 1.0f, 0.8f, 0.1f, 0, 0, 0, 0, 0, 0};
    const float middle[7] = {0.0f, 1.0f, 0.5f, 0.0f, 0.0f, 0.25f, 0.0f};
    const float aero[9] = {1.2f, 400.0f, 10000.0f, 5.0f, 50.0f, 7.5f, 35.0f, 20.0f, 0.7f};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(positions[i], head[i]) << i;
    for (int i = 0; i < 15; ++i) {
        // Front and rear blocks are 15 floats each, at 5 to 19 and 20 to 34, and start out equal.
        // The addition binds tighter than the stream operator, so a failure prints the position.
        EXPECT_EQ(positions[5 + i], axle[i]) << 5 + i;
        EXPECT_EQ(positions[20 + i], axle[i]) << 20 + i;
    }
    for (int i = 0; i < 7; ++i) EXPECT_EQ(positions[35 + i], middle[i]) << 35 + i;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(positions[79 + i], aero[i]) << 79 + i;
    for (int i : {42, 71, 72, 88, 89, 90, 107, 108, 125, 127, 229, 230, 234}) EXPECT_EQ(positions[i], 0.0f) << i;
}

}  // namespace

namespace {

TEST(TorqueCurve, RpmTablesBecomeRisingPointsInRadiansPerSecond) {
    TorqueCurveBuilder curve;
    EXPECT_TRUE(curve.Add(1000.0f, 150.0f));
    EXPECT_TRUE(curve.Add(4000.0f, 250.0f));
    std::string error;
    // Speeds must rise strictly. A repeated one is refused with a message, and the count below
    // shows that the refused point was not stored.
    EXPECT_FALSE(curve.Add(4000.0f, 260.0f, &error));
    EXPECT_FALSE(error.empty());
    ASSERT_EQ(curve.Count(), 2);
    // 1,000 rpm in rad/s; torques are stored unchanged, in the odd slots.
    EXPECT_FLOAT_EQ(curve.Points()[0], 104.71976f);
    EXPECT_FLOAT_EQ(curve.Points()[3], 250.0f);
    const ByteBuffer bytes = curve.Serialise();
    // Two points of two 4-byte floats, speed then torque, little-endian and with no header, so the
    // first torque is at byte 4 and the second speed at byte 8.
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(qvSysReadLEFloat(bytes.data(), 4), 150.0f);
    EXPECT_EQ(qvSysReadLEFloat(bytes.data(), 8), curve.Points()[2]);
}

}  // namespace

#pragma once
// A small world for the car services: the sample database with the default vehicles and rims added,
// generated vehicle banks in the data folder, and the physics, car-state and car display services of
// the test, each made and ended around it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../data/DataTestSupport.h"
#include "../support/TestLog.h"
#include "cars/CarDisplayTuning.h"
#include "cars/CarHooks.h"
#include "cars/GServiceCarDisplay.h"
#include "cars/GServiceCarState.h"
#include "data/GServiceDatabase.h"
#include "dbwriter/DatabaseWriter.h"
#include "frame/GGameLibrary.h"
#include "frame/GSIntroPool.h"
#include "physics/GServicePhysics.h"
#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/qvPhysCarRow.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "vehicle/VehicleDatabaseTexts.h"
#include "vehiclebankwriter/VehicleBankWriter.h"
#include "vehicledatawriter/CarPhysicsRowBuilder.h"
#include "qvSys/qvSysTime.h"

// The sample tyre bank (its writer's names clash with the physics service's).
std::vector<uint8_t> CarsTyreBankBytes();

namespace cars_test {

// A level rectangle of one colour, half-widths hx and hz, at `height`: the flat meshes of the GL tests' banks.
inline MeshDesc LevelRectangle(float hx, float hz, float height, uint32_t argb) {
    MeshDesc mesh;
    mesh.positions = {-hx, height, -hz, hx, height, -hz, hx, height, hz, -hx, height, hz};
    mesh.indices = {0, 1, 2, 0, 2, 3};
    mesh.colours.assign(4, argb);
    return mesh;
}

namespace fs = std::filesystem;

inline const fs::path kSampleDatabase = fs::path(MRV_SAMPLE_SOURCES) / "database";

constexpr int32_t kSampleCar = 101;        // bank "forge_falcon"
constexpr int32_t kSampleBike = 202;
constexpr int32_t kSampleTraffic = 901;
constexpr int32_t kDisabledBike = 1600;
constexpr int32_t kDisabledCar = 103;
constexpr int32_t kOpenTopCar = 777;
constexpr float kRow223Mass = 2222.0f;
constexpr float kRow1502Mass = 333.0f;

inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The table text without the rows of those vehicles (the id is the row's last field but one), each
// dropped row's key (its first field) kept by id: the fixture's own rows of them, with masses of their
// own, stand in for the sample's under the same keys, which other tables link to.
inline std::string WithoutVehicles(const std::string& table, std::initializer_list<int32_t> ids,
                                   std::map<int32_t, uint64_t>& keys) {
    std::string out;
    std::istringstream in(table);
    std::string line;
    bool inRows = false;
    while (std::getline(in, line)) {
        std::string bare = line;
        if (!bare.empty() && bare.back() == '\r') {
            bare.pop_back();
        }
        bool keep = true;
        if (inRows && !bare.empty() && bare.compare(0, 2, "//") != 0) {
            std::vector<std::string> fields;
            std::istringstream row(bare);
            for (std::string f; std::getline(row, f, ';');) {
                fields.push_back(f);
            }
            if (fields.size() >= 2) {
                const std::string& id = fields[fields.size() - 2];
                for (int32_t drop : ids) {
                    if (id == std::to_string(drop)) {
                        keep = false;
                        keys[drop] = std::stoull(fields[0]);
                    }
                }
            }
        }
        inRows = inRows || bare.compare(0, 9, "// items:") == 0;
        if (keep) {
            out += line + "\n";
        }
    }
    return out;
}

class CarWorld : public FileServiceTest {
protected:
    void SetUp() override {
        FileServiceTest::SetUp();
        GetDrivingGlobals() = DrivingGlobals{};
        ResetCarDisplayTuning();
        SetCarHooks(CarHooks{});
        BuildDatabase();
        const ByteBuffer tyres = CarsTyreBankBytes();
        ASSERT_FALSE(tyres.empty());
        Write(DataRoot() + "Physics/tires.bnk", tyres);
        ASSERT_TRUE(physics->Init(nullptr));
        display->SetBankMemory(bankMemory.data(), bankMemory.size());
        ASSERT_TRUE(display->Init(nullptr));
        service->SetPhysics(physics.get());
        ASSERT_TRUE(service->Init(nullptr));
    }
    void TearDown() override {
        files.WaitPendingLoads();
        service->Term();
        display->Term();
        service.reset();
        display.reset();
        physics->Term();
        physics.reset();
        SetCarHooks(CarHooks{});
        qvPhysVehicle::SetCarTexts(nullptr);
        texts.reset();
        GetDatabaseService().Term();
        GetDrivingGlobals() = DrivingGlobals{};
        ResetCarDisplayTuning();
        FileServiceTest::TearDown();
    }

    void BuildDatabase() {
        const std::string source = DataRoot() + "source";
        fs::copy(kSampleDatabase, source, fs::copy_options::recursive);
        CarPhysicsRowBuilder b;
        std::string error;
        std::map<int32_t, uint64_t> keys;
        ASSERT_TRUE(b.Open(WithoutVehicles(ReadText(source + "/MRV_CarPhysicsData.db"),
                                           {kCarDefaultVehicle, kCarDefaultVehiclePhysics, kCarDefaultBike,
                                            kCarDefaultBikePhysics, kDisabledBike},
                                           keys),
                           &error))
            << error;
        auto add = [&](int from, int32_t id, float mass, bool enabled) {
            ASSERT_TRUE(b.StartFrom(from));
            b.SetRow(0, keys.count(id) ? keys[id] : static_cast<uint64_t>(id));
            b.SetInt(CarRow::kVehicleId, id);
            if (mass > 0.0f) {
                b.SetInt(CarRow::kMass, static_cast<int32_t>(mass));
            }
            if (!enabled) {
                b.SetInt(500, 0);
            }
            b.AddRow();
        };
        add(0, kCarDefaultVehicle, 0.0f, true);
        add(0, kCarDefaultVehiclePhysics, kRow223Mass, true);
        add(3, kCarDefaultBike, 0.0f, true);
        add(3, kCarDefaultBikePhysics, kRow1502Mass, true);
        add(3, kDisabledBike, 0.0f, false);
        ASSERT_TRUE(b.StartFrom(0));  // an open-top model
        b.SetRow(0, static_cast<uint64_t>(kOpenTopCar));
        b.SetInt(CarRow::kVehicleId, kOpenTopCar);
        b.SetText(112, 5666317);
        b.AddRow();
        for (const char* lang : {"us", "fr"}) {
            const fs::path carTexts = fs::path(source) / lang / (std::string("MRV_CarPhysicsData.") + lang);
            if (fs::exists(carTexts)) {
                std::ofstream(carTexts, std::ios::binary | std::ios::app) << "{roadster} 5666317\n";
            }
        }
        std::ofstream(source + "/MRV_CarPhysicsData.db", std::ios::binary) << b.TableText();
        // Rim names: rim 1 has its own front and rear banks, rim 2 one bank for both, rim 3 none.
        std::string rims = ReadText(source + "/MRV_Rims.db");
        auto replaceRow = [&](const std::string& from, const std::string& to) {
            const size_t at = rims.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            rims.replace(at, from.size(), to);
        };
        replaceRow("1;5001;1;9.2;0.35;0;225;45;17;245;0;0;1200;0;0;0;0;0;",
                   "1;5001;1;9.2;0.35;0;225;45;17;245;0;0;1200;0;5101;5102;5103;0;");
        replaceRow("2;5002;2;10.1;0.4;0;235;40;18;265;0;0;2500;0;0;0;0;0;",
                   "2;5002;2;10.1;0.4;0;235;40;18;265;0;0;2500;0;5101;5104;5104;0;");
        std::ofstream(source + "/MRV_Rims.db", std::ios::binary) << rims;
        for (const char* lang : {"us", "fr"}) {
            const fs::path texts = fs::path(source) / lang / (std::string("MRV_Rims.") + lang);
            if (fs::exists(texts)) {
                std::ofstream(texts, std::ios::binary | std::ios::app)
                    << "{Sport} 5101\n{Star_F} 5102\n{Star_R} 5103\n{Mesh_FR} 5104\n";
            }
        }
        DatabaseWriter writer;
        ASSERT_TRUE(LoadDatabaseSources(source, writer, nullptr, &error)) << error;
        fs::create_directories(DataRoot() + "DataBase");
        ASSERT_TRUE(writer.WriteFolder(DataRoot() + "DataBase", &error)) << error;
        ASSERT_TRUE(GetDatabaseService().Init(nullptr));
        ASSERT_TRUE(GetDatabaseService().IsLoaded());
        texts = std::make_unique<VehicleDatabaseTexts>(GetDatabaseService());
        qvPhysVehicle::SetCarTexts(texts.get());
    }

    // A vehicle bank under "Vehicules".
    void WriteBank(const std::string& name, const ByteBuffer& bytes) {
        std::string file = name;
        for (char& c : file) {
            c = c == '\\' ? '/' : c;
        }
        Write(DataRoot() + "Vehicules/" + file + ".bnk", bytes);
    }
    void WriteBody(const std::string& name, const VehicleBankSpec& spec = VehicleBankSpec{}) {
        std::string error;
        const ByteBuffer bytes = BuildMinimalBodyBank(spec, &error);
        ASSERT_FALSE(bytes.empty()) << error;
        WriteBank(name, bytes);
    }
    void WritePart(const std::string& name) {
        std::string error;
        const ByteBuffer bytes = BuildMinimalPartBank("D_RIM", &error);
        ASSERT_FALSE(bytes.empty()) << error;
        WriteBank(name, bytes);
    }
    void WriteInterior(const std::string& name, const InteriorBankSpec& spec = InteriorBankSpec{}) {
        std::string error;
        const ByteBuffer bytes = BuildInteriorBank(spec, &error);
        ASSERT_FALSE(bytes.empty()) << error;
        WriteBank(name, bytes);
    }
    // The banks of the sample car: body, interior and the rims of rim 1.
    void WriteSampleCarBanks() {
        WriteBody("forge_falcon");
        WriteInterior("forge_falcon_I");
        WritePart("rim/Sport/Star_F");
        WritePart("rim/Sport/Star_R");
        WritePart("rim/Sport/Mesh_FR");
    }

    std::unique_ptr<VehicleDatabaseTexts> texts;
    std::unique_ptr<GServicePhysics> physics = std::make_unique<GServicePhysics>();
    // One region for the whole run (the display service fills it again at each Init): 51 MiB made
    // once instead of once a test.
    static std::vector<uint8_t>& SharedBankMemory() {
        static std::vector<uint8_t> memory(kIntroPoolExtraSize);
        return memory;
    }
    std::vector<uint8_t>& bankMemory = SharedBankMemory();
    std::unique_ptr<GServiceCarDisplay> display = std::make_unique<GServiceCarDisplay>();
    std::unique_ptr<GServiceCarState> service = std::make_unique<GServiceCarState>();
};

}  // namespace cars_test

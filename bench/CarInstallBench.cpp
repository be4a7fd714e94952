// Installing a car of the sample database with its display model's package into the physics service
// at once, then uninstalling it (goal: under 10% of the 10 ms physics period, period_share_pct below 10).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "carinstallbuilder/CarInstallDescBuilder.h"
#include "data/GSFile.h"
#include "data/GServiceDatabase.h"
#include "dbwriter/DatabaseWriter.h"
#include "physics/GServicePhysics.h"
#include "qvPhysVehicle/qvPhysCarRecord.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "vehicle/VehicleDatabaseTexts.h"

namespace {

// Derived from the source path the compiler recorded, so the source tree must still be there at
// run time.
const std::string kSampleFolder = (std::filesystem::path(__FILE__).parent_path() / "../sample/database").string();
constexpr int32_t kSampleCar = 101;
constexpr int32_t kSlot = 3;
constexpr double kPeriodSeconds = 0.01;
constexpr double kPercent = 100.0;

// The data root hook returns this string's c_str(), so the string has to outlive the hook's use
// and stay unchanged once the hook is set.
std::string& DataRoot() {
    static std::string root;
    return root;
}

// The sample banks in a data folder of their own, and the file service started over it.
bool PrepareSample() {
    // The benchmark library may call the benchmark function several times while it settles on an
    // iteration count. Only a complete success sets this flag, so a failed preparation is tried
    // again on the next call.
    static bool ready = false;
    if (ready) {
        return true;
    }
    // The process id keeps concurrent runs apart, and the empty last component leaves a trailing
    // separator, giving for example /tmp/bench_carinstall_1234/ to which "DataBase" is appended
    // directly.
    DataRoot() = (std::filesystem::temp_directory_path() / ("bench_carinstall_" + std::to_string(getpid())) / "").string();
    std::filesystem::create_directories(DataRoot() + "DataBase");
    DatabaseWriter writer;
    std::string error;
    if (!LoadDatabaseSources(kSampleFolder, writer, nullptr, &error) || !writer.WriteFolder(DataRoot() + "DataBase", &error)) {
        return false;
    }
    GSFileHooks hooks;
    hooks.dataRoot = [] { return DataRoot().c_str(); };
    GSFile::SetHooks(hooks);
    ready = GetFileService().Init(nullptr);
    return ready;
}

void BM_InstallAndUninstallCar(benchmark::State& state) {
    if (!PrepareSample()) {
        state.SkipWithError("the sample database could not be written");
        return;
    }
    GServiceDatabase db;
    if (!db.Init(nullptr)) {
        state.SkipWithError("the sample database did not load");
        return;
    }
    VehicleDatabaseTexts texts(db);
    // The address of a local is handed over here, so both later ways out of the function pass
    // nullptr before it is destroyed.
    qvPhysVehicle::SetCarTexts(&texts);
    GServicePhysics physics;
    if (!physics.Init(nullptr)) {
        state.SkipWithError("the physics service did not start");
        qvPhysVehicle::SetCarTexts(nullptr);
        return;
    }
    {
        // Declared before the builder so that it is destroyed after it.
        qvPhysCarRecord car;
        CarInstallDescBuilder builder;  // unloads its package before the service ends
        VehiclePackageSpec spec;
        if (!builder.Package(spec, physics.world)) {
            state.SkipWithError("the vehicle package did not load");
        } else {
            builder.Car(car, kSlot).Row(db.FindVehicle(kSampleCar)).At(0.0f, 1.0f, 0.0f).CollisionMode(1);
            // Built once outside the loop, so the timing covers installing and uninstalling but
            // not the building.
            const CarInstallDesc desc = builder.Build();
            double seconds = 0.0;
            for (auto _ : state) {
                const auto start = std::chrono::steady_clock::now();
                qvPhysVehicle* vehicle = physics.InstallCar(desc, true);
                physics.UninstallCar(&car);
                seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (!vehicle) {
                    state.SkipWithError("the car was not installed");
                    break;
                }
            }
            // Mean seconds per pass as a share of the period: 0.0005 s over 0.01 s gives 5. The
            // lower bound of 1 avoids dividing by zero iterations.
            state.counters["period_share_pct"] =
                seconds / static_cast<double>(std::max<int64_t>(state.iterations(), 1)) / kPeriodSeconds * kPercent;
        }
    }
    physics.Term();
    qvPhysVehicle::SetCarTexts(nullptr);
}
BENCHMARK(BM_InstallAndUninstallCar);

}  // namespace

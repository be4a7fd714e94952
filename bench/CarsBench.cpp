// The car-state service's frame for 32 cars with installed physics vehicles (read-back, controllers,
// lighting and listeners under "PhysicsLock"; the goal is under 2% of a 16.6 ms frame, 332 us), and
// loading one car's banks into the display service's slots, with the allocations it makes counted
// (the goal is none: the banks go into the preallocated slots and the file layer finds them without
// allocating; a bank's collision package is made in its physics slot's tables and arena, which the
// physics service readies for a car package at its Init, so the slot's first load allocates nothing
// either); and the display models' lights and
// effects of 32 models per frame (the goal is under 1% of a 16.6 ms frame, 166 us, without allocation);
// and the per-frame update of 32 car models built on the null device (wheels, node placement, needles,
// level of detail; the goal is under 2% of a 16.6 ms frame, 332 us, without allocation); and the frame of
// 32 traffic models (view update, lights, light bar, contact damage, part clones, level of detail and
// drawing; the same goal).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "BenchSampleData.h"
#include "FrameBudget.h"
#include "cars/CarDisplayModel.h"
#include "cars/GServiceCarDisplay.h"
#include "cars/GServiceCarState.h"
#include "cars/TrafficDisplayModel.h"
#include "cars/VehicleDisplayModel.h"
#include "effects/GSParticles.h"
#include "data/GSFile.h"
#include "data/GServiceDatabase.h"
#include "dbwriter/DatabaseWriter.h"
#include "frame/GSIntroPool.h"
#include "nullrender/NullRenderLibrary.h"
#include "physics/GServicePhysics.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderSceneList.h"
#include "vehiclebankwriter/VehicleBankWriter.h"
#include "world/WorldRenderScene.h"

namespace {

namespace fs = std::filesystem;
constexpr int32_t kSampleCar = 101;
constexpr int32_t kSampleTraffic = 901;  // bank "Traffic/TR_Van"
constexpr int32_t kTrafficBuiltMax = kSharedImageCount;  // a built traffic model holds a shared block of each kind

// The sample database, the tyres and the sample car's body bank in a data folder, and the services.
struct World {
    bool Prepare() {
        if (!BenchWriteSampleDatabase("cars") || !BenchWriteDataFile("Physics/tires.bnk", BenchTyreBankBytes()) ||
            !BenchWriteDataFile("Vehicules/forge_falcon.bnk", BuildMinimalBodyBank(VehicleBankSpec{}))) {
            return false;
        }
        VehicleBankSpec bare;
        bare.withCollision = false;
        if (!BenchWriteDataFile("Vehicules/Default.bnk", BuildMinimalBodyBank(bare)) || !BenchStartFileService() ||
            !GetDatabaseService().Init(nullptr) || !physics.Init(nullptr)) {
            return false;
        }
        display.SetBankMemory(bankMemory.data(), bankMemory.size());
        service.SetPhysics(&physics);
        return display.Init(nullptr) && service.Init(nullptr);
    }
    ~World() {
        service.Term();
        display.Term();
        physics.Term();
        GetDatabaseService().Term();
        GetFileService().Term();
        fs::remove_all(BenchDataRoot());
    }
    GServicePhysics physics;
    std::vector<uint8_t> bankMemory = std::vector<uint8_t>(kIntroPoolExtraSize);
    GServiceCarDisplay display;
    GServiceCarState service;
};

World& TheWorld() {
    static World* world = [] {
        auto* w = new World;
        if (!w->Prepare()) {
            delete w;
            return static_cast<World*>(nullptr);
        }
        return w;
    }();
    return *world;
}

void BM_CarStateUpdate32(benchmark::State& state) {
    World* world = &TheWorld();
    if (!world) {
        state.SkipWithError("the car world could not be prepared");
        return;
    }
    GServiceCarState& service = world->service;
    std::vector<CarState*> cars;
    for (int32_t i = 0; i < kCarStateCount; ++i) {
        CarCreateRequest request;
        request.hasTransform = 1;
        request.transform.row[0].x = request.transform.row[1].y = request.transform.row[2].z = 1.0f;
        request.transform.row[3] = qvMathVec{static_cast<float>(i) * 10.0f, 1.0f, 0.0f, 1.0f};
        CarState* car = service.CreateCar(kSampleCar, -1, -1, 0, false, kCarLoadNoBanks | kCarLoadNoSound, false,
                                          &request, kCarCreateAiOpponent, -1, true);
        if (!car) {
            state.SkipWithError("a car could not be created");
            return;
        }
        car->wheelCount = 4;
        cars.push_back(car);
    }
    for (auto _ : state) {
        service.Update(1.0f / 60.0f, 0.0f);
    }
    state.counters["cars"] = static_cast<double>(cars.size());
    for (CarState* car : cars) {
        service.ReleaseCarStateEx(car, false, false);
    }
}
BENCHMARK(BM_CarStateUpdate32)->Unit(benchmark::kMicrosecond);

void BM_LoadCarBanks(benchmark::State& state) {
    World* world = &TheWorld();
    if (!world) {
        state.SkipWithError("the car world could not be prepared");
        return;
    }
    GServiceCarState& service = world->service;
    // Car 999 has no record in the sample: it loads "Default", the bank without collision data.
    const int32_t car = state.range(0) ? kSampleCar : 999;
    auto loadOnce = [&](uint64_t& allocations) {
        CarResources* set = service.pool.Acquire();
        const uint64_t before = BenchAllocationCount();
        const bool loaded = set->Load(car, -1, -1, 0, false, 0, false);
        allocations += BenchAllocationCount() - before;
        benchmark::DoNotOptimize(loaded);
        service.ReleaseResources(set);
    };
    // The first load into the physics slot (whose room the service's Init reserved) is counted apart
    // from the later loads, which reuse what it took.
    static uint64_t firstLoadAllocations[2] = {};
    static bool firstLoaded[2] = {};
    if (!firstLoaded[state.range(0)]) {
        firstLoaded[state.range(0)] = true;
        loadOnce(firstLoadAllocations[state.range(0)]);
    }
    uint64_t allocations = 0;
    for (auto _ : state) {
        loadOnce(allocations);
    }
    state.counters["allocations/load"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.counters["allocations/first load"] = static_cast<double>(firstLoadAllocations[state.range(0)]);
}
// Argument 1: the body bank holds a collision package, which the physics layer loads into its slot's
// arena (shapes, bodies and the package's records).
BENCHMARK(BM_LoadCarBanks)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One bound car model's frame of lights (its switch bytes change every frame, so all seven switch
// functions run over its light materials), lighting items (the side turned away from the light) and
// effects (the wheels' ground turns from road to gravel every other frame, so burn and the three dusts
// start and stop on the rear wheels, and the exhausts run), for 32 models: the models of the display service share the same banks, so one stands for each.
void BM_DisplayLightsAndEffects32(benchmark::State& state) {
    World* world = &TheWorld();
    if (!world) {
        state.SkipWithError("the car world could not be prepared");
        return;
    }
    GSParticles particles;
    particles.Init(nullptr);
    CarState* car = world->service.CreateCar(kSampleCar, -1, -1, 0, false, kCarLoadNoSound | kCarLoadNoPhysics, false,
                                             nullptr, kCarCreateAiOpponent, -1, true);
    VehicleDisplayModel* model = car ? car->displayModel : nullptr;
    if (!model || model->banks[0].materialCount == 0) {
        state.SkipWithError("no bound display model");
        particles.Term();
        return;
    }
    qvPhysVehicle vehicle;  // stands for the physics vehicle: the effects read the car's read-back
    car->phys.physVehicle = &vehicle;
    car->phys.inWorld = 1;
    car->phys.engineRunning = 1;
    car->wheelCount = 4;
    car->motion.matrices[1].row[0] = qvMathVec{0.6f, 0.0f, -0.8f, 0.0f};  // turned from the default sun
    for (int32_t i = 0; i < 4; ++i) {
        car->phys.wheelTemperature[i] = 1.0f;
        car->phys.wheelAngularSpeed[i] = 20.0f;
        car->phys.wheelRadius[i] = 0.3f;
    }
    uint8_t frame = 0;
    RunFrameBudget(state, "the display models' lights and effects", [&] {
        for (int32_t m = 0; m < kCarStateCount; ++m) {
            car->motion.lights[kCarLightBrake] = frame & 1;
            car->motion.lights[kCarLightLeft] = (frame >> 1) & 1;
            for (int32_t i = 0; i < 4; ++i) {
                car->phys.wheelOnRoad[i] = frame & 1;
                car->phys.wheelLoose[i] = 1;
                car->phys.wheelMaterial[i] = 2;
            }
            model->RefreshLights();
            model->AttenuateSideLighting();
            model->UpdateWheelEffects(1.0f / 60.0f);
            ++frame;
        }
    });
    model->ReleaseModelEffects(true);
    car->phys.physVehicle = nullptr;
    world->service.ReleaseCarStateEx(car, false, false);
    particles.Term();
}
BENCHMARK(BM_DisplayLightsAndEffects32)->Unit(benchmark::kMicrosecond);

// One car model built with its hierarchies, interior and needles on the null device, its frame run 32
// times: the wheels spin and the nodes follow the car's pose, the needles turn, the level of detail
// changes every frame (so ApplyLod shows and hides), and the lights refresh.
void BM_CarModelFrame32(benchmark::State& state) {
    World* world = &TheWorld();
    NullRenderLibrary library;
    if (!world || !library.ready ||
        !BenchWriteDataFile("Vehicules/forge_falcon_I.bnk", BuildInteriorBank(InteriorBankSpec{}))) {
        state.SkipWithError("the car world or the null renderer could not be prepared");
        return;
    }
    CarState* car = world->service.CreateCar(kSampleCar, -1, -1, 0, false, kCarLoadNoSound | kCarLoadNoPhysics, true,
                                             nullptr, kCarCreateAiOpponent, -1, true);
    auto* model = car ? dynamic_cast<CarDisplayModel*>(car->displayModel) : nullptr;
    if (!model || !model->nodes[0].node || !model->cockpit) {
        state.SkipWithError("no built car model");
        if (car) {
            CarResources* set = car->bankSet;
            world->service.ReleaseCarStateEx(car, false, false);
            world->service.ReleaseResources(set);
        }
        return;
    }
    car->wheelCount = 4;
    for (int32_t i = 0; i < 4; ++i) {
        car->wheels[i].values[0] = 40.0f;
    }
    car->motion.speed = 30.0f;
    car->phys.engineSpeed = 400.0f;
    int32_t frame = 0;
    RunFrameBudget(state, "the car models' frame", [&] {
        for (int32_t m = 0; m < kCarStateCount; ++m) {
            car->motion.matrices[1].row[3].z += 0.01f;
            model->lod = (frame++ >> 3) % 5;
            model->UpdateWheels(*car, 0.016f);
            model->Update(0.016f, 0.0f);
        }
    });
    // The banks go before the renderer they are installed in.
    CarResources* set = car->bankSet;
    world->service.ReleaseCarStateEx(car, false, false);
    world->service.ReleaseResources(set);
}
BENCHMARK(BM_CarModelFrame32)->Unit(benchmark::kMicrosecond);

// 32 traffic cars of one bank on the null device, as the traffic pool makes them: one shared bank set, a
// model each; the first 16 built with their shared blocks, colour copies and material buffers (the shared
// blocks hold 16), the others in use unbuilt. They stand from 8 to 608 units before the world camera
// (every level of detail, the farthest culled), one in four forced visible and one in four hit hard on
// its front left every frame. A frame is the display's own: each car's view update (wheels, trailer,
// culling, lighting), then the display service's update (lights from the switches, light bar, contact
// damage, clone refresh, level of detail) and draw (posting into the world scene), whose per-frame lists
// are then emptied as the renderer's frame would. The goal: under 2% of a 16.6 ms frame, no allocation.
void BM_TrafficModels32(benchmark::State& state) {
    World* world = &TheWorld();
    NullRenderLibrary library;
    if (!world || !library.ready || !BenchWriteDataFile("Vehicules/Traffic/TR_Van.bnk", BuildTrafficBank(TrafficBankSpec{}))) {
        state.SkipWithError("the car world or the null renderer could not be prepared");
        return;
    }
    qvRenderCamera camera;
    qvRenderViewportClear viewport;
    qvRenderScene scene;
    camera.SetProjection(kRenderCameraFov, 4.0f / 3.0f);
    camera.SetFromEyeTarget(qvMathVec{0.0f, 2.0f, 0.0f, 1.0f}, qvMathVec{0.0f, 2.0f, 100.0f, 1.0f});
    std::vector<CarState*> cars;
    std::vector<qvPhysVehicle> vehicles(kCarStateCount);
    // One bank set for all, as the traffic pool shares its banks among its cars.
    CarResources* set = world->service.LoadCarResources(kSampleTraffic, -1, -1, 0, false,
                                                        kCarLoadNoSound | kCarLoadNoPhysics, 0);
    bool built = set && scene.Setup(&camera, &viewport, nullptr, 0, "Traffic", 0, true, nullptr);
    int32_t builtModels = 0;
    for (int32_t i = 0; built && i < kCarStateCount; ++i) {
        CarState* car = world->service.CreateCarState(set, nullptr, kCarCreateTraffic, -1, true);
        auto* model = car ? dynamic_cast<TrafficDisplayModel*>(car->displayModel) : nullptr;
        built = car && model;
        if (!built) {
            break;
        }
        cars.push_back(car);
        builtModels += model->installed && model->partClones[0].Valid() && model->gyroMaterial.Valid() ? 1 : 0;
        vehicles[static_cast<size_t>(i)].inPhysicsWorld = 1;
        car->phys.physVehicle = &vehicles[static_cast<size_t>(i)];
        car->motion.matrices[1].row[3] = qvMathVec{static_cast<float>(i % 5) * 3.0f - 6.0f, 0.0f,
                                                   8.0f + 40.0f * static_cast<float>(i % kTrafficBuiltMax), 1.0f};
        car->motion.forceVisible = i % 4 == 0 ? 1 : 0;
        car->motion.lights[kCarLightHeadlight] = 1;
        car->motion.lights[kCarLightGyro] = 1;
        car->wheelCount = 4;
        if (i % 4 == 1) {
            car->contactCount = 1;
            car->contacts[0].impulse = 800.0f;
            car->contacts[0].localisation.flags = 21;
        }
        model->colourApplied = 1;
    }
    if (built && builtModels == kTrafficBuiltMax) {
        SetWorldRenderScene(&scene);
        int32_t frame = 0;
        RunFrameBudget(state, "the traffic models' frame", [&] {
            const uint8_t brake = static_cast<uint8_t>((++frame >> 3) & 1);
            for (CarState* car : cars) {
                car->motion.lights[kCarLightBrake] = brake;
                car->displayModel->UpdateView(*car, 0.016f, 0);
            }
            world->display.Update(0.016f, 0.016f * static_cast<float>(frame));
            world->display.Draw();
            qvRenderGetSceneList().ClearFrameLists(scene);
        });
        SetWorldRenderScene(nullptr);
        state.counters["built_models"] = builtModels;
    } else {
        state.SkipWithError("not 32 traffic cars with 16 built models");
    }
    // The banks go before the renderer they are installed in.
    for (CarState* car : cars) {
        car->phys.physVehicle = nullptr;
        world->service.ReleaseCarStateEx(car, false, false);
    }
    if (set) {
        world->service.ReleaseResources(set);
    }
    scene.Destroy();
}
BENCHMARK(BM_TrafficModels32)->Unit(benchmark::kMicrosecond);

}  // namespace

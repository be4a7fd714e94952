// FREE RIDE's own work in a frame of the headless island drive, each part measured against the island
// drive's frame update (the world's streaming and the cars' update) in the same run:
//   - BM_FreeRideActivityOnTheIslandDrive: the nearest of 100 passenger-mission actors to the player's
//     car, the instant-challenge candidate scan over 16 players around it and the in-game menu's update
//     with its players page open on the sample "HUD" movie ("activity_pct", goal at most 2);
//   - BM_MapViewUpdateOnTheIslandDrive: `MngCamGPS::Update` with the map camera current, flying between
//     the Medium and Space views ("mapview_pct", goal at most 2).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "IslandBenchDrive.h"
#include "camera/CCameraGPS.h"
#include "camera/GSCamera.h"
#include "cars/GServiceCarState.h"
#include "flash/GServiceFlash.h"
#include "frame/GApplication.h"
#include "frame/GameModeNames.h"
#include "hud/MngCamGPS.h"
#include "hud/MngInGameMenu.h"
#include "modes/GMFreeRide.h"
#include "modes/MngFRMeetingIC.h"
#include "scenaric/ExtraChallenge.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaricbankwriter/ExtraChallengeRecords.h"
#include "scenaricbankwriter/ScenaricBankWriter.h"
#include "vmfbank/VMFBank.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr int32_t kFrames = 600;
constexpr int32_t kMissionActors = 100;
constexpr int32_t kPlayers = 16;

// The island's frame (the world's streaming and the cars' update): its seconds without the worker's job.
double TimedIslandFrame(island_bench::IslandBenchDrive& drive) {
    const auto begin = std::chrono::steady_clock::now();
    const double job = drive.WorldFrame();
    drive.cars->Update(kFrame, drive.clock);
    drive.EndFrame();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() - job;
}

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// 100 shop-girl actors on a grid of 50 m around the start, loaded as the extra-challenge bank.
bool InstallMissionActors(const qvMathVec& around, ByteBuffer& image) {
    ScenaricBankWriter writer;
    writer.key = 0x5B0C000000000000ull;
    for (int32_t i = 0; i < kMissionActors; ++i) {
        const uint32_t code = ScenaricTypeCode("SHOG");
        ScenaricObjectSpec object = ScenaricNamedObject("Girl" + std::to_string(i), code);
        object.position[0] = around.x + 50.0f * static_cast<float>(i % 10 - 5);
        object.position[1] = around.y;
        object.position[2] = around.z + 50.0f * static_cast<float>(i / 10 - 5);
        ExtraChallengeSpec spec;
        spec.typeCode = code;
        spec.radius = 10.0f;
        spec.placePosition[0] = object.position[0];
        spec.placePosition[2] = object.position[2];
        spec.style = "style";
        spec.passengerName = "Girl";
        spec.secondStyle = "second";
        object.record = EncodeExtraChallenge(spec, writer.version);
        writer.Add(object);
    }
    std::string error;
    SCBank& bank = GetScenaricService().extraChallengesBank;
    bank.Unload();
    if (!writer.Build(image, &error) ||
        !bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), writer.key, nullptr)) {
        return false;
    }
    GetScenaricService().NumberPassengerMissions();
    return GetScenaricService().passengerMissionCount == kMissionActors;
}

// The sample "HUD" movie into the drive's data folder, pushed for FREE RIDE; its player, or null.
qvFlashHandle LoadHudMovie() {
    const std::string folder = std::string(MRV_SAMPLE_SOURCES) + "/flash";
    std::ifstream in(folder + "/HUD.vms", std::ios::binary);
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ByteBuffer bank;
    std::string error;
    const std::string target = island_drive::IslandDataRoot() + "Flash/HiRes/HUD.bnk";
    std::filesystem::create_directories(std::filesystem::path(target).parent_path());
    if (source.empty() || !VMFBuildMovieBank("HUD", source, folder, bank, &error)) {
        return nullptr;
    }
    std::ofstream out(target, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bank.data()), static_cast<std::streamsize>(bank.size()));
    out.close();
    if (GApplication* app = GetApplication()) {
        app->currentModeId = GAME_MODE_FREERIDE;  // the movies of the current mode are found by name
    }
    GServiceFlash& flash = GetFlashService();
    flash.Init(nullptr);
    flash.SetRootPath(island_drive::IslandDataRoot().c_str(), "Flash", 1024);
    const int32_t values[kFlashMovieValueCount] = {GAME_MODE_FREERIDE, 64, 8192, 4096};
    flash.AddMovie("HUD", values);
    flash.PushLayer(GAME_MODE_FREERIDE, nullptr, false);
    return flash.GetPlayerByName("HUD");
}

// Car states 1 to 16 around the player's car: every other one ahead in its lane, the others behind or
// to the side, moved with it each frame.
void PlacePlayers(const CarState& player, CarState* const* others) {
    const qvMathMatrix& frame = *player.GetWorldTransform();
    for (int32_t i = 0; i < kPlayers; ++i) {
        const float side = 4.0f * static_cast<float>(i % 4) - 6.0f;
        const float ahead = (i % 2 == 0 ? 8.0f : -8.0f) * static_cast<float>(i + 1);
        qvMathMatrix& m = others[i]->motion.matrices[1];
        m = frame;
        m.row[3].x += side * frame.row[0].x + ahead * frame.row[2].x;
        m.row[3].y += side * frame.row[0].y + ahead * frame.row[2].y;
        m.row[3].z += side * frame.row[0].z + ahead * frame.row[2].z;
    }
}

void BM_FreeRideActivityOnTheIslandDrive(benchmark::State& state) {
    island_bench::IslandBenchDrive drive(kFrame);
    if (!drive.Start(state, "mrv_freeride_activity_bench")) {
        return;
    }
    const qvMathVec start = drive.car->GetWorldTransform()->row[3];
    ByteBuffer missions;
    const bool actors = InstallMissionActors(start, missions);
    qvFlashHandle hud = actors ? LoadHudMovie() : nullptr;
    if (!actors || hud == nullptr) {
        state.SkipWithError(actors ? "the HUD movie did not load" : "the mission actors did not load");
        GetScenaricService().extraChallengesBank.Unload();
        GetFlashService().Term();
        return;
    }
    GMFreeRide mode;
    mode.CollectMissionActors();
    GServiceCarState& service = GetCarStateService();
    CarState* players[kPlayers] = {};
    int32_t taken = 0;
    for (int32_t slot = 0; slot < kCarStateCount && taken < kPlayers; ++slot) {
        if (&service.cars[slot] != drive.car) {
            players[taken++] = &service.cars[slot];
        }
    }
    MngInGameMenu menu;
    menu.SetPlayer(hud);
    const bool pageOpen = menu.OpenPage(kMenuPagePlayers);
    double framePart = 0.0, activityPart = 0.0;
    int64_t frames = 0, near = 0, candidates = 0;
    for (auto _ : state) {
        for (int32_t n = 0; n < kFrames && drive.Driving(); ++n) {
            framePart += TimedIslandFrame(drive);
            PlacePlayers(*drive.car, players);
            menu.closeTime = menu.clock + kInGameMenuOpenTime;  // the page stays open
            const auto begin = std::chrono::steady_clock::now();
            const qvMathVec at = drive.car->GetWorldTransform()->row[3];
            near += mode.FindNearestMissionActor(at, false) != nullptr ? 1 : 0;
            candidates += MngFRMeetingIC::FindCandidate(*drive.car, players, kPlayers) != nullptr ? 1 : 0;
            menu.Update(kFrame, drive.clock);
            activityPart += Since(begin);
            ++frames;
        }
    }
    for (CarState* other : players) {
        other->motion.matrices[1] = qvMathMatrix{};
    }
    mode.LeaveMissions();
    GetScenaricService().extraChallengesBank.Unload();
    GetScenaricService().NumberPassengerMissions();
    GetFlashService().Term();
    drive.Stop();
    state.counters["activity_pct"] = framePart > 0.0 ? activityPart / framePart * 100.0 : 0.0;
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["players_page_open"] = pageOpen ? 1.0 : 0.0;
    state.counters["mission_near_frames"] = static_cast<double>(near);
    state.counters["candidate_frames"] = static_cast<double>(candidates);
}
BENCHMARK(BM_FreeRideActivityOnTheIslandDrive)->Iterations(1)->Unit(benchmark::kMillisecond);

// The map camera as the service's only set, current while the bench runs.
class CurrentMapCamera {
public:
    CurrentMapCamera() {
        camera.Type = kCameraGps;
        GSCamera& cameras = GetCameraService();
        savedSets = cameras.SetTable;
        savedSetCount = cameras.SetCount;
        savedCurrent = cameras.CurrentCamera;
        cameras.SetTable = &set;
        cameras.SetCount = 1;
        cameras.CurrentCamera = &camera;
        std::copy(std::begin(kHeights), std::end(kHeights), camera.ViewDistances);
    }
    ~CurrentMapCamera() {
        GSCamera& cameras = GetCameraService();
        cameras.SetTable = savedSets;
        cameras.SetCount = savedSetCount;
        cameras.CurrentCamera = savedCurrent;
    }
    CurrentMapCamera(const CurrentMapCamera&) = delete;
    CurrentMapCamera& operator=(const CurrentMapCamera&) = delete;

    // H0 (the ground) to H5 (Space), as the globe's distances.
    static constexpr float kHeights[kGpsViewCount] = {6000000.0f, 6000300.0f, 6001500.0f,
                                                      6006000.0f, 6060000.0f, 26000000.0f};

    // A flight of two seconds between Medium and Space, one way then the other, then a second at rest;
    // the eye climbs or sinks with the flight's progress.
    void Fly(int32_t frame) {
        constexpr int32_t kLeg = 180;
        const int32_t leg = frame / kLeg;
        const int32_t within = frame % kLeg;
        qvSysMutexLock hold(camera);
        camera.PreviousView = leg % 2 == 0 ? kGpsViewMedium : kGpsViewSpace;
        camera.View = leg % 2 == 0 ? kGpsViewSpace : kGpsViewMedium;
        camera.InTransition = within < 120;
        camera.RawProgress = camera.InTransition ? static_cast<float>(within) / 120.0f : 1.0f;
        camera.Focus = qvMathVec{0.0f, 0.0f, 0.0f, 1.0f};
        const float up = leg % 2 == 0 ? camera.RawProgress : 1.0f - camera.RawProgress;
        camera.Eye = qvMathVec{0.0f, kHeights[2] + (kHeights[5] - kHeights[2]) * up, 0.0f, 1.0f};
    }

    CCameraGPS camera;

private:
    CCameraBase* cameras[1] = {&camera};
    CameraSetEntry set{kCameraSetService, 1, cameras};
    CameraSetEntry* savedSets = nullptr;
    int32_t savedSetCount = 0;
    CCameraBase* savedCurrent = nullptr;
};

void BM_MapViewUpdateOnTheIslandDrive(benchmark::State& state) {
    island_bench::IslandBenchDrive drive(kFrame);
    if (!drive.Start(state, "mrv_mapview_bench")) {
        return;
    }
    double framePart = 0.0, mapPart = 0.0;
    int64_t frames = 0, starFields = 0;
    {
        CurrentMapCamera map;
        MngCamGPS gps;
        gps.restoreWorldOnExit = 1;
        gps.Init();
        gps.Enter();
        for (auto _ : state) {
            for (int32_t n = 0; n < kFrames && drive.Driving(); ++n) {
                framePart += TimedIslandFrame(drive);
                map.Fly(n);
                const auto begin = std::chrono::steady_clock::now();
                gps.Update(kFrame, drive.clock);
                mapPart += Since(begin);
                starFields += gps.starFieldDrawn ? 1 : 0;
                ++frames;
            }
        }
        gps.Leave();
        gps.Exit();
    }
    drive.Stop();
    state.counters["mapview_pct"] = framePart > 0.0 ? mapPart / framePart * 100.0 : 0.0;
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["star_field_frames"] = static_cast<double>(starFields);
}
BENCHMARK(BM_MapViewUpdateOnTheIslandDrive)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

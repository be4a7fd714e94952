// The terrain's hot paths over seven generated sector heightmaps (the sector ring):
// - GetTerrainHeight against a plain bilinear sample of the same grid. Goal: ratio at most 3.
// - CullTiles of the seven sectors for one camera. Goal: under 1% of a 16.6 ms frame (frame_percent).
// - An origin shift of the physics world with 32 cars and 7 heightfields. Goal: under 6% of a frame.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "BenchPair.h"
#include "frame/CWorldOriginListener.h"
#include "heightmapbank/HeightmapBankWriter.h"
#include "nullrender/NullRenderLibrary.h"
#include "physics/GServicePhysics.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvPhys/qvPhysFactory.h"
#include "qvRender/qvRender.h"
#include "world/Heightmap.h"

namespace {

// Each benchmark builds a fresh Ring, which turns one sampled height grid into seven banks,
// Heightmaps and terrain slots, and then works on that. The height benchmark reads the same points
// through the physics service and through Bilinear, which needs the raw samples Ring keeps. The
// other two read the clock just around the measured call, pass that time on as manual time and
// divide the total by the frame length. The Ring is declared before the service that points into
// it, so it is destroyed after it.
constexpr int32_t kSectors = 7;
constexpr int32_t kQueries = 1024;
constexpr double kFrameSeconds = 0.0166;
// Sector corners of a ring: a centre and its six neighbours (odd rows shifted by half a sector).
const float kRing[kSectors][2] = {{0, 0}, {-768, 0}, {768, 0}, {-384, -768}, {384, -768}, {-384, 768}, {384, 768}};

// Seven installed sector heightmaps of rolling ground, registered as the physics terrain.
struct Ring {
    Ring() {
        HeightmapBankDesc desc;
        // One more sample than cells on a side, since a cell needs both its edges: 256 cells take
        // 257 samples.
        const uint32_t side = desc.tiles * desc.cellsPerTile + 1;
        desc.samples.resize(static_cast<size_t>(side) * side);
        for (uint32_t row = 0; row < side; ++row) {
            for (uint32_t col = 0; col < side; ++col) {
                // Heights stay between 15 and 25, so the camera and the car bodies placed at 30
                // and above start clear of the ground.
                desc.samples[row * side + col] = 20.0f + 5.0f * std::sin(0.05f * col) * std::cos(0.03f * row);
            }
        }
        // Kept so that Bilinear reads the very heights the bank is built from.
        samples = desc.samples;
        ByteBuffer bank;
        HeightmapBankBuild(desc, bank, nullptr);
        for (int32_t i = 0; i < kSectors; ++i) {
            // The bank buffer ends with this constructor while the maps live on, so each sector
            // gets its own copy.
            images[i] = static_cast<uint8_t*>(qvMemAllocAligned(bank.size(), 16));
            std::memcpy(images[i], bank.data(), bank.size());
            banks[i].data = images[i];
            banks[i].size = static_cast<uint32_t>(bank.size());
            // The image belongs to Ring, whose destructor frees it after Unload.
            banks[i].notOwned = 1;
            banks[i].Open();
            maps[i].Install(banks[i], qvMathVec{}, kRing[i][0], kRing[i][1], 3.0f);
            // The slot number is also the index in kRing; the height benchmark relies on this to
            // aim at the last slot.
            terrain.SetSectorMap(i, &maps[i]);
        }
    }
    // Undoes the setup backwards: the map lets go of the bank, then the bank of its image, and
    // only then is the memory freed.
    ~Ring() {
        for (int32_t i = 0; i < kSectors; ++i) {
            maps[i].Uninstall();
            banks[i].Unload();
            qvMemFree(images[i]);
        }
    }
    // Declared first, so it is constructed before the heightmaps and destroyed after them.
    NullRenderLibrary library;
    GSBankFile banks[kSectors];
    uint8_t* images[kSectors] = {};
    Heightmap maps[kSectors];
    HeightmapTerrain terrain;
    std::vector<float> samples;
};

// Takes x and z from the sector's corner and checks no bounds: both must be at least 0 and below
// 768 so that the next column and row exist. For x = 4.5 and z = 3, col is 1 with u = 0.5 and row
// is 1 with v = 0, so s starts at sample 258 and the result is the mean of samples 258 and 259.
float Bilinear(const std::vector<float>& samples, float x, float z) {
    // Must equal the side of the grid Ring builds, or rows are read at the wrong stride.
    const int32_t w = 257;
    const float fx = x / 3.0f;
    const float fz = z / 3.0f;
    const int32_t col = static_cast<int32_t>(fx);
    const int32_t row = static_cast<int32_t>(fz);
    const float u = fx - static_cast<float>(col);
    const float v = fz - static_cast<float>(row);
    const float* s = samples.data() + row * w + col;
    const float a = s[0] + (s[1] - s[0]) * u;
    const float b = s[w] + (s[w + 1] - s[w]) * u;
    return a + (b - a) * v;
}

void BM_TerrainHeightAgainstBilinear(benchmark::State& state) {
    Ring ring;
    GServicePhysics service;
    service.terrainWorld = &ring.terrain;
    // Points of the last sector in slot order, so that every other sector is tried first.
    std::vector<qvMathVec> points;
    for (int32_t i = 0; i < kQueries; ++i) {
        // Offsets run from 1 to 760, inside the 768 wide sector. For i = 21, 777 % 760 gives 17,
        // so x lies 18 from the corner.
        points.push_back(qvMathVec{kRing[6][0] + 1.0f + static_cast<float>((i * 37) % 760),
                                   0.0f, kRing[6][1] + 1.0f + static_cast<float>((i * 53) % 760), 1.0f});
    }
    float sink = 0.0f;
    bench::MeasurePair(
        state, "terrain",
        [&] {
            for (const qvMathVec& p : points) {
                sink += service.GetTerrainHeight(p, nullptr);
            }
        },
        "bilinear",
        [&] {
            for (const qvMathVec& p : points) {
                // The service takes world positions, Bilinear local ones, hence the corner of
                // sector 6 is subtracted.
                sink += Bilinear(ring.samples, p.x - kRing[6][0], p.z - kRing[6][1]);
            }
        });
    // Without a use of the sum the compiler could drop the sampling loops.
    benchmark::DoNotOptimize(sink);
    service.terrainWorld = nullptr;
}

void BM_CullTilesOfSevenSectors(benchmark::State& state) {
    Ring ring;
    qvRenderCamera camera;
    camera.SetProjection(1.0f, 16.0f / 9.0f);
    // The eye stands in the middle of the centre sector, which spans 0 to 768 on both axes.
    camera.SetFromEyeTarget(qvMathVec{384, 40, 384, 1}, qvMathVec{900, 30, 600, 1});
    double seconds = 0.0;
    for (auto _ : state) {
        const double begin = bench::ThreadSeconds();
        for (Heightmap& map : ring.maps) {
            map.CullTiles(camera, 0);
        }
        const double spent = bench::ThreadSeconds() - begin;
        seconds += spent;
        state.SetIterationTime(spent);
    }
    // For example, 1000 iterations taking 0.0332 s in total are 33.2 us each, or 0.2 percent.
    state.counters["frame_percent"] = 100.0 * seconds / static_cast<double>(state.iterations()) / kFrameSeconds;
}

void BM_OriginShiftWith32CarsAnd7Heightfields(benchmark::State& state) {
    Ring ring;
    // A copy of the global listener table, put back after Term so that changes made in between do
    // not reach later benchmarks.
    const CWorldOriginListenerTable saved = GetWorldOriginListeners();
    GServicePhysics service;
    service.Init(nullptr);
    service.terrainWorld = &ring.terrain;
    for (int32_t i = 0; i < kSectors; ++i) {
        service.AddHeightfield(reinterpret_cast<uintptr_t>(&ring.maps[i]));
    }
    for (int32_t i = 0; i < kPhysicsVehicleCount; ++i) {
        qvPhysVehicle& v = service.vehicles[i];
        v.slotIndex = i;
        v.isInstalled = 1;
        // Cars 0, 4, 8 and so on are parked: 8 out of 32.
        v.inPhysicsWorld = i % 4 != 0 ? 1 : 0;  // a quarter parked out of the world
        v.chassisObject = PhysicsCreateBoxBody(service.WorldAccess(), kPhysMotionDynamic,
                                               qvMathVec{10.0f * i, 30.0f, 5.0f * i, 1.0f},
                                               qvMathVec{1.0f, 0.7f, 2.2f, 0.0f}, 1400.0f, 2, 0.8f, 0.1f,
                                               v.inPhysicsWorld != 0, 0.05f);
        // The same position as the body's, so both start the shift in agreement.
        v.chassisMatrix.row[3] = qvMathVec{10.0f * i, 30.0f, 5.0f * i, 1.0f};
    }
    double seconds = 0.0;
    float sign = 1.0f;
    for (auto _ : state) {
        qvMathVec shift{2100.0f * sign, 0.0f, -900.0f * sign, 0.0f};
        qvMathVec oldOrigin{};
        qvMathVec newOrigin{};
        const double begin = bench::ThreadSeconds();
        service.OnOriginShift(&shift, &oldOrigin, &newOrigin);
        const double spent = bench::ThreadSeconds() - begin;
        seconds += spent;
        state.SetIterationTime(spent);
        // Alternating shifts cancel in pairs, so positions do not drift away however many
        // iterations run.
        sign = -sign;
    }
    state.counters["frame_percent"] = 100.0 * seconds / static_cast<double>(state.iterations()) / kFrameSeconds;
    for (int32_t i = 0; i < kPhysicsVehicleCount; ++i) {
        qvPhysVehicle& v = service.vehicles[i];
        // Only the bodies created outside the world are released by hand here; the pointers of all
        // cars are cleared before Term.
        if (v.chassisObject && !v.inPhysicsWorld) {
            v.chassisObject->RemoveReference();
        }
        v.chassisObject = nullptr;
        v.slotIndex = -1;
        v.isInstalled = 0;
    }
    service.Term();
    GetWorldOriginListeners() = saved;
}

}  // namespace

BENCHMARK(BM_TerrainHeightAgainstBilinear)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CullTilesOfSevenSectors)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OriginShiftWith32CarsAnd7Heightfields)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The avatar model pool's frame update with nine dressed models and nothing pending, against one plain
// pass over the same 99 parts' states and bank requests (nine clothing parts, the body and the
// low-detail body of each model).

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "BenchPair.h"
#include "BenchSampleData.h"
#include "avatar/CAvatarModel.h"
#include "avatar/GServiceAvatar.h"
#include "avatarbankwriter/AvatarBankWriter.h"
#include "data/GSFile.h"
#include "nullrender/NullRenderLibrary.h"

namespace {

// Bounds the dressing loop, so models that never settle end in a skipped benchmark instead of a
// hang.
constexpr int kDressFrames = 200;

// The least an owner can be for ApplyConfiguration to dress a model: it keeps the model pointer
// and the last body installed, answers with a default configuration, and drops skin and face
// changes.
class Figure : public CAvatarOwner {
public:
    explicit Figure(CAvatarModel* m) : model(m) {}
    CAvatarModel* GetAvatarModel() override { return model; }
    void BuildConfiguration(AvatarConfiguration& out) override { out = AvatarConfiguration{}; }
    const void* GetBodyResource() const override { return body; }
    void InstallBody(const void* resource) override { body = resource; }
    void SetSkin(const AvatarSkinEntry*) override {}
    void SetFaceParameter(int32_t, uint8_t) override {}
    void SetFaceChanged() override {}

    CAvatarModel* model;
    const void* body = nullptr;
};

bool WriteAvatarBanks() {
    std::ifstream in(std::string(MRV_SAMPLE_SOURCES) + "/avatars/avatars.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<AvatarSampleBank> banks;
    std::string error;
    if (!AvatarBuildSampleBanks(text, &banks, &error)) {
        return false;
    }
    for (const AvatarSampleBank& bank : banks) {
        // An empty image counts as a failure here too, since BenchWriteDataFile refuses to write
        // one.
        if (!BenchWriteDataFile(bank.path, bank.image)) {
            return false;
        }
    }
    return true;
}

// Every part of every model installed (or empty) and every bank request idle.
bool Settled(const CAvatarModelPool& pool) {
    for (const CAvatarModel& model : pool.models) {
        if (model.GetLoadLevel() != kAvatarPartInstalled) {
            return false;
        }
        for (const CAvatarClothingPart& part : model.parts) {
            if (part.request.state != kAvatarRequestIdle) {
                return false;
            }
        }
    }
    return true;
}

void BM_AvatarPoolUpdateVersusOnePass(benchmark::State& state) {
    // Static, so the files are written and the service started once per process, however often the
    // benchmark function is entered. The order matters: the first call names the data folder that
    // the other two use.
    static const bool ready = BenchWriteSampleDatabase("avatar") && WriteAvatarBanks() && BenchStartFileService();
    if (!ready) {
        state.SkipWithError("no sample data");
        return;
    }
    NullRenderLibrary render;
    GServiceAvatar& service = GetAvatarService();
    service.Init(nullptr);
    CAvatarModelPool& pool = service.GetModelPool();
    std::vector<Figure> figures;
    // Each figure is passed on by reference while the vector still grows; the reserve keeps
    // emplace_back from reallocating and moving the earlier ones.
    figures.reserve(kAvatarModelCount);
    for (int32_t i = 0; i < kAvatarModelCount; ++i) {
        figures.emplace_back(&pool.models[i]);
        // i % 2 alternates default configurations 0 and 1 across the models.
        pool.models[i].ApplyConfiguration(service, figures.back(), service.GetDefaultConfiguration(i % 2),
                                          AVATAR_CLOTHE_SET_CAR, false);
    }
    // Each round lets the pending loads finish before Update runs, so the pool can act on them.
    // The loop ends either settled or out of frames, which is why Settled is asked again below.
    for (int frame = 0; frame < kDressFrames && !Settled(pool); ++frame) {
        GetFileService().WaitPendingLoads();
        pool.Update();
    }
    if (!Settled(pool)) {
        state.SkipWithError("the models were not dressed");
        service.Term();
        return;
    }
    int64_t sink = 0;
    bench::MeasurePair(
        state, "pool_update", [&] { pool.Update(); }, "one_pass",
        [&] {
            // Per model this reads the body, the low-detail body and each clothing part. The sum
            // goes to DoNotOptimize so the compiler can't drop the reads.
            for (const CAvatarModel& model : pool.models) {
                sink += model.body.state + model.lod.state;
                for (const CAvatarClothingPart& part : model.parts) {
                    sink += part.state + part.request.state + (part.request.bank != nullptr ? 1 : 0);
                }
            }
            benchmark::DoNotOptimize(sink);
        });
    service.Term();
}
// Manual time is needed because MeasurePair reports through SetIterationTime. The fixed count
// gives each median 20000 timings.
BENCHMARK(BM_AvatarPoolUpdateVersusOnePass)->UseManualTime()->Iterations(20000);

}  // namespace

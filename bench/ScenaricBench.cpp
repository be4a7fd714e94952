// Scenaric banks and props. The shop spot's bank of the sample island (its board, kiosk and crates, their
// models and the crates' physics data) parsed and resolved, then unloaded, against opening its archive
// with CRC checking alone: at most 3 times as long (ratio). And 200 props whose bodies are out of the
// physics world (the player's car far away) updated, against the same 200 entities' update without
// physics: at most twice as long (ratio).

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BenchPair.h"
#include "islandbuilder/IslandBuilder.h"
#include "nullrender/NullRenderLibrary.h"
#include "qvFile/qvBank.h"
#include "qvMath/qvMathMatrix.h"
#include "scenaric/Entity.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCHooks.h"
#include "scenaric/SCPhysicsHolder.h"
#include "scenaric/SCSpotContent.h"

namespace {

constexpr int32_t kProps = 200;

// The shop spot's bank as the island builder writes it; empty when it cannot be built.
ByteBuffer ShopBank() {
    std::vector<IslandImage> images;
    std::string error;
    if (!BuildIslandImages(std::string(MRV_SAMPLE_SOURCES) + "/island", images, &error)) {
        return {};
    }
    const std::string wanted = "Spots/SHOP_1.bnk";
    for (IslandImage& image : images) {
        if (image.path.size() >= wanted.size() && image.path.compare(image.path.size() - wanted.size(), wanted.size(), wanted) == 0) {
            return std::move(image.bytes);
        }
    }
    return {};
}

void BM_ShopBankResolveVersusArchiveOpen(benchmark::State& state) {
    NullRenderLibrary render;
    const ByteBuffer image = ShopBank();
    if (!render.ready || image.empty()) {
        state.SkipWithError("the shop's bank or the null renderer is missing");
        return;
    }
    const auto size = static_cast<uint32_t>(image.size());
    bool resolved = true;
    bench::MeasurePair(
        state, "resolve",
        [&] {
            std::unique_ptr<SCSpotContent> content = SCSpotContent::Create(image.data(), size);
            resolved = resolved && content != nullptr && content->GetBank().GetModelInstanceCount() == 1;
        },
        "archive",
        [&] {
            qvBank archive;
            benchmark::DoNotOptimize(archive.Open(image.data(), size, true));
            archive.Close();
        });
    if (!resolved) {
        state.SkipWithError("the shop's bank did not resolve with its kiosk");
    }
    NullRenderLibrary::ForgetCalls();
}
BENCHMARK(BM_ShopBankResolveVersusArchiveOpen)->UseManualTime()->Iterations(400);

// The player's car far from every prop: the holders stay out of the world.
bool FarCar(qvMathVec& position) {
    position = qvMathVec{5000.0f, 0.0f, 5000.0f, 1.0f};
    return true;
}

void BM_PropsOutOfTheWorldVersusBareUpdate(benchmark::State& state) {
    SCHooks hooks;
    hooks.cars.playerCar = &FarCar;
    SCSetHooks(hooks);
    std::vector<std::unique_ptr<Entity>> props;
    std::vector<std::unique_ptr<Entity>> bare;
    for (int32_t i = 0; i < kProps; ++i) {
        auto prop = std::make_unique<Entity>();
        qvMathMatrix at;
        qvMathMat44Identity(at);
        at[3] = qvMathVec{static_cast<float>(i) * 3.0f, 0.0f, 0.0f, 1.0f};
        prop->SetMatrix(at, true);
        prop->physics = new SCPhysicsHolder();
        prop->physics->kind = kSCPhysicsFromBank;
        prop->physics->CreateBasicObject();
        prop->physics->Init(prop.get());
        props.push_back(std::move(prop));
        auto plain = std::make_unique<Entity>();
        plain->SetMatrix(at, true);
        bare.push_back(std::move(plain));
    }
    bench::MeasurePair(
        state, "props",
        [&] {
            for (auto& e : props) {
                e->Update(nullptr, 0.016f, 0.0f);
            }
        },
        "bare",
        [&] {
            for (auto& e : bare) {
                e->Update(nullptr, 0.016f, 0.0f);
            }
        });
    SCSetHooks(SCHooks{});
}
BENCHMARK(BM_PropsOutOfTheWorldVersusBareUpdate)->UseManualTime()->Iterations(20000);

}  // namespace

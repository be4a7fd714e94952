// Scenaric banks and props. The shop spot's bank of the sample island (its board, kiosk and crates, their
// models and the crates' physics data) parsed and resolved, then unloaded, against opening its archive
// with CRC checking alone: at most 3 times as long (ratio). And 200 props whose bodies are out of the
// physics world (the player's car far away) updated, against the same 200 entities' update without
// physics: at most twice as long (ratio). An actor manager's frame over 1000 inert entities against a plain
// loop over the same entities' virtual Update: at most 1.5 times as long (ratio). A sector's ".PMI" block
// of 1000 instances installed against creating the same 1000 instances from their template in a loop
// (each side first destroys what it made before): at most 1.5 times as long (ratio).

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
#include "scenaric/MngActor.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCHooks.h"
#include "scenaric/SCObjectFactory.h"
#include "scenaric/SCPhysicsHolder.h"
#include "scenaric/SCPlacedInstances.h"
#include "scenaric/SCSpotContent.h"
#include "scenaric/SCTypeCode.h"
#include "scenaricbankwriter/ScenaricBankWriter.h"
#include "worldbankwriter/WorldBankWriter.h"

namespace {

constexpr int32_t kProps = 200;
constexpr int32_t kInertEntities = 1000;
constexpr int32_t kPlacedInstances = 1000;
constexpr uint64_t kSignKey = 0x51A9000000000001ull;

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

void BM_ActorManagerFrameVersusVirtualUpdates(benchmark::State& state) {
    std::vector<std::unique_ptr<Entity>> entities;
    std::vector<Entity*> plain;
    MngActor manager;
    for (int32_t i = 0; i < kInertEntities; ++i) {
        entities.push_back(std::make_unique<Entity>());
        plain.push_back(entities.back().get());
        manager.AddObject(entities.back().get());
    }
    bench::MeasurePair(
        state, "manager", [&] { manager.Update(0.016f, 0.0f); }, "loop",
        [&] {
            for (Entity* e : plain) {
                e->Update(nullptr, 0.016f, 0.0f);
            }
        });
    for (Entity* e : plain) {
        manager.RemoveObject(e);
    }
}
BENCHMARK(BM_ActorManagerFrameVersusVirtualUpdates)->UseManualTime()->Iterations(20000);

// A bank whose one template, an entity, is keyed kSignKey; and a ".PMI" block placing 1000 of it over
// 400 cells of a sector.
ByteBuffer SignBank() {
    ScenaricBankWriter writer;
    ScenaricObjectSpec sign;
    sign.name = "Sign";
    sign.typeCode = kSCTypeEntity;
    sign.key = kSignKey;
    sign.record = EncodeEntityFields(writer.version);
    writer.Add(sign);
    ByteBuffer image;
    return writer.Build(image) ? image : ByteBuffer{};
}

ByteBuffer ThousandSigns() {
    PlacementGroupSpec group;
    group.key = kSignKey;
    for (int32_t i = 0; i < kPlacedInstances; ++i) {
        PlacementInstanceSpec at;
        at.x = static_cast<float>(i % 40) * 10.0f;
        at.z = static_cast<float>(i / 40) * 10.0f;
        at.angleY = 0.5f;
        at.cell = static_cast<uint16_t>(i % 400);
        group.instances.push_back(at);
    }
    return BuildPlacementImage({group}, 0.0f, 50.0f);
}

void BM_PlacedInstancesInstallVersusCreate(benchmark::State& state) {
    const ByteBuffer bankImage = SignBank();
    const ByteBuffer block = ThousandSigns();
    SCBank bank;
    if (bankImage.empty() || !bank.LoadFromMemory(bankImage.data(), static_cast<uint32_t>(bankImage.size()), 0, nullptr)) {
        state.SkipWithError("the template's bank did not load");
        return;
    }
    GetSCBankList().Clear();
    GetSCBankList().Add(&bank);
    Entity* templ = bank.FindItem(kSignKey);
    auto groups = std::make_unique<SCPlacedGroups>();
    std::vector<Entity*> made;
    const qvMathVec origin{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t installed = 0;
    bench::MeasurePair(
        state, "install",
        [&] { installed = InstallPlacedInstances(block.data(), static_cast<uint32_t>(block.size()), origin, *groups, nullptr); },
        "create",
        [&] {
            for (Entity* e : made) {
                MngActor::DestroyObject(e, nullptr);
            }
            made.clear();
            for (int32_t i = 0; i < kPlacedInstances; ++i) {
                made.push_back(MngActor::CreateObject(templ, nullptr, nullptr));
            }
        });
    groups->DestroyAll();
    for (Entity* e : made) {
        MngActor::DestroyObject(e, nullptr);
    }
    GetSCBankList().Clear();
    bank.Unload();
    if (installed != kPlacedInstances) {
        state.SkipWithError("the block did not install its 1000 instances");
    }
}
BENCHMARK(BM_PlacedInstancesInstallVersusCreate)->UseManualTime()->Iterations(200);

}  // namespace

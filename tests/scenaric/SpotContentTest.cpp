// A spot's scenaric content: the scenaric bank that a spot's bank carries among its entries. Its actor
// templates become actors placed at the spot and given it, started for a house, then held by the owner
// sector's free list; they go with the content.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

#include "qvMath/qvMathMatrix.h"
#include "scenaric/Entity.h"
#include "scenaric/MngActor.h"
#include "scenaric/SCHooks.h"
#include "scenaric/SCSpotContent.h"
#include "scenaric/SCTypeCode.h"
#include "scenaric/SectorActors.h"
#include "scenaricbankwriter/ScenaricBankWriter.h"
#include "scenaricbankwriter/ScenaricWorldRecords.h"
#include "worldbankwriter/SpotBankWriter.h"

namespace {

constexpr float kBoardOffset = 6.0f;

// A spot bank: an actor "Board" 6 units along the spot's z axis and a plain entity "Note" (not an
// actor: it makes none), then two logos.
ByteBuffer SpotBank(bool withContent) {
    SpotBankSpec spec;
    spec.logos = 2;
    if (withContent) {
        ScenaricBankWriter writer;
        ScenaricObjectSpec board;
        board.name = "Board";
        board.typeCode = kSCTypeActor;
        board.key = 0x5B0A000000000001ull;
        board.position[2] = kBoardOffset;
        board.record = EncodeEntityFields(writer.version);
        AppendU32(board.record, 0);                      // play mode
        board.record.resize(board.record.size() + 16, 0);  // no animation
        AppendU32(board.record, 0);                      // no skeleton
        writer.Add(board);
        ScenaricObjectSpec note;
        note.name = "Note";
        note.typeCode = kSCTypeEntity;
        note.key = 0x5B0A000000000002ull;
        note.record = EncodeEntityFields(writer.version);
        writer.Add(note);
        for (ScenaricEntrySpec& e : writer.BuildEntries()) {
            spec.content.push_back({e.kind, e.type, e.name, std::move(e.data)});
        }
    }
    ByteBuffer image;
    EXPECT_TRUE(BuildSpotContentBank(spec, image));
    return image;
}

// A quarter turn about y at (100, 5, 200).
qvMathMatrix SpotPlacement() {
    qvMathMatrix m;
    qvMathMatrixFromEuler(m, "XYZ", 0.0f, 1.5707964f, 0.0f);
    m[3] = qvMathVec{100.0f, 5.0f, 200.0f, 1.0f};
    return m;
}

int32_t CountSpotActors(const SectorActors& owner, const void* spot) {
    int32_t count = 0;
    for (int32_t i = 0; i < owner.GetPlaced().freeCount; ++i) {
        count += owner.GetPlaced().free[i]->spot == spot ? 1 : 0;
    }
    return count;
}

}  // namespace

TEST(SpotContentTest, ABankWithoutScenaricContentHasNone) {
    const ByteBuffer logosOnly = SpotBank(false);
    EXPECT_EQ(SCSpotContent::Create(logosOnly.data(), static_cast<uint32_t>(logosOnly.size())), nullptr);
    const uint8_t garbage[64] = {1, 2, 3};
    EXPECT_EQ(SCSpotContent::Create(garbage, sizeof garbage), nullptr);
    EXPECT_EQ(SCSpotContent::Create(nullptr, 0), nullptr);
}

TEST(SpotContentTest, ItsActorsStandAtTheSpotCarryItAndJoinTheOwnersFreeList) {
    const ByteBuffer image = SpotBank(true);
    std::unique_ptr<SCSpotContent> content = SCSpotContent::Create(image.data(), static_cast<uint32_t>(image.size()));
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->IsLoaded());
    SectorActors owner;
    const int spot = 0;
    content->Place(SpotPlacement());
    ASSERT_EQ(content->Install(&owner, &spot), 1) << "only the actor template makes an actor";
    content->Start();
    EXPECT_TRUE(content->Attach());
    EXPECT_EQ(owner.GetPlaced().freeCount, 0) << "taken in at the owner's next update";
    owner.Update(0.1f, 1.0f);
    ASSERT_EQ(owner.GetPlaced().freeCount, 1);
    const Entity* board = owner.GetPlaced().free[0];
    EXPECT_EQ(board->spot, &spot);
    EXPECT_EQ(board->groupSlot, nullptr) << "in no cell";
    EXPECT_NE(board->flags & kSCEntityStarted, 0u);
    EXPECT_EQ(owner.GetCount(), 0) << "held by the free list, not the manager's table";
    // The spot's frame turned a quarter about y: its z axis lies along x.
    EXPECT_NEAR(std::fabs(board->matrix[3].x - 100.0f), kBoardOffset, 0.001f);
    EXPECT_NEAR(board->matrix[3].y, 5.0f, 0.001f);
    EXPECT_NEAR(board->matrix[3].z, 200.0f, 0.001f);
    owner.Update(0.1f, 1.1f);
    EXPECT_EQ(CountSpotActors(owner, &spot), 1) << "a spot actor never returns to a cell";
    content.reset();
    EXPECT_EQ(owner.GetPlaced().freeCount, 0) << "the content's actors go with it";
}

// Actors not yet taken in by the owner, or made without an owner, go with the content too (ASan
// reports any left behind).
TEST(SpotContentTest, ActorsNotYetTakenInGoWithTheContent) {
    const ByteBuffer image = SpotBank(true);
    SectorActors owner;
    for (const bool withOwner : {true, false}) {
        std::unique_ptr<SCSpotContent> content =
            SCSpotContent::Create(image.data(), static_cast<uint32_t>(image.size()));
        ASSERT_NE(content, nullptr);
        ASSERT_EQ(content->Install(withOwner ? &owner : nullptr, nullptr), 1);
        EXPECT_EQ(content->Attach(), withOwner);
        EXPECT_EQ(content->IsAttached(), withOwner);
        content.reset();
        owner.Update(0.1f, 1.0f);
        EXPECT_EQ(owner.GetPlaced().freeCount, 0) << withOwner;
    }
}

// The spot installs on the worker while the owner sector updates on the main thread.
TEST(SpotContentTest, ASpotInstalledOnAnotherThreadReachesAnUpdatingOwner) {
    const ByteBuffer image = SpotBank(true);
    SectorActors owner;
    const int spot = 0;
    std::unique_ptr<SCSpotContent> content;
    std::thread worker([&] {
        content = SCSpotContent::Create(image.data(), static_cast<uint32_t>(image.size()));
        if (content != nullptr) {
            content->Place(SpotPlacement());
            content->Install(&owner, &spot);
            content->Start();
            content->Attach();
        }
    });
    for (int32_t i = 0; i < 2000 && CountSpotActors(owner, &spot) == 0; ++i) {
        owner.Update(0.01f, 0.01f * static_cast<float>(i));
        std::this_thread::yield();
    }
    worker.join();
    owner.Update(0.01f, 30.0f);
    EXPECT_EQ(CountSpotActors(owner, &spot), 1);
    content.reset();
    EXPECT_EQ(owner.GetPlaced().freeCount, 0);
}

// An object of the spot's bank is found by its type and exact name, placed in the world by the spot's
// placement; another letter case, another type or an unknown name finds none and leaves the matrix.
TEST(SpotContentTest, AnObjectIsFoundByTypeAndExactNameInTheWorld) {
    const ByteBuffer image = SpotBank(true);
    std::unique_ptr<SCSpotContent> content = SCSpotContent::Create(image.data(), static_cast<uint32_t>(image.size()));
    ASSERT_NE(content, nullptr);
    content->Place(SpotPlacement());
    qvMathMatrix m;
    ASSERT_TRUE(content->FindPlacedMatrix(kSCTypeActor, "Board", &m));
    EXPECT_NEAR(std::fabs(m[3].x - 100.0f), kBoardOffset, 0.001f);
    EXPECT_NEAR(m[3].y, 5.0f, 0.001f);
    EXPECT_NEAR(m[3].z, 200.0f, 0.001f);
    const struct {
        uint32_t type;
        const char* name;
    } misses[] = {{kSCTypeActor, "board"}, {kSCTypeEntity, "Board"}, {kSCTypeActor, "Boar"}, {kSCTypeActor, nullptr}};
    for (const auto& miss : misses) {
        qvMathMatrix untouched;
        untouched[3] = qvMathVec{1.0f, 2.0f, 3.0f, 1.0f};
        EXPECT_FALSE(content->FindPlacedMatrix(miss.type, miss.name, &untouched)) << (miss.name ? miss.name : "null");
        EXPECT_FLOAT_EQ(untouched[3].x, 1.0f);
    }
}

namespace {

// A spot bank whose content holds two 4-unit box volumes: "Spot_Detection" 20 along the spot's z axis
// and "spot_detection" (another name: letter case counts) 20 back.
ByteBuffer DetectionSpotBank() {
    SpotBankSpec spec;
    ScenaricBankWriter writer;
    const float box[16] = {4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
    const struct {
        const char* name;
        float z;
    } volumes[] = {{"Spot_Detection", 20.0f}, {"spot_detection", -20.0f}};
    uint64_t key = 0x5B0B000000000000ull;
    for (const auto& v : volumes) {
        ScenaricObjectSpec volume;
        volume.name = v.name;
        volume.typeCode = kSCTypeVolume;
        volume.key = ++key;
        volume.position[2] = v.z;
        volume.record = EncodeVolume(box, kVolumeShapeBox, writer.version);
        writer.Add(volume);
    }
    for (ScenaricEntrySpec& e : writer.BuildEntries()) {
        spec.content.push_back({e.kind, e.type, e.name, std::move(e.data)});
    }
    ByteBuffer image;
    EXPECT_TRUE(BuildSpotContentBank(spec, image));
    return image;
}

const SCSpotContent* g_detectionSpot = nullptr;
bool g_detectionCar = false;
qvMathVec g_detectionCarAt{};

}  // namespace

// A place is in a spot's detection when it lies in a "Spot_Detection" volume of one of the nearest
// spots' content, the volume placed with the spot; without a matrix the player's car is tested (no car:
// false).
TEST(SpotContentTest, SpotDetectionTestsTheNearestSpotsDetectionVolumes) {
    const ByteBuffer image = DetectionSpotBank();
    std::unique_ptr<SCSpotContent> content = SCSpotContent::Create(image.data(), static_cast<uint32_t>(image.size()));
    ASSERT_NE(content, nullptr);
    content->Place(SpotPlacement());
    qvMathMatrix detection, other;
    ASSERT_TRUE(content->FindPlacedMatrix(kSCTypeVolume, "Spot_Detection", &detection));
    ASSERT_TRUE(content->FindPlacedMatrix(kSCTypeVolume, "spot_detection", &other));
    g_detectionSpot = content.get();
    MngActor::SetSpotContentSource([](const SCSpotContent** out, int32_t max) {
        if (g_detectionSpot == nullptr || max < 1) {
            return 0;
        }
        out[0] = g_detectionSpot;
        return 1;
    });
    SCHooks hooks;
    hooks.cars.playerCar = [](qvMathVec& position) {
        position = g_detectionCarAt;
        return g_detectionCar;
    };
    SCSetHooks(hooks);

    const qvMathVec centre = detection[3];
    const struct {
        const char* what;
        qvMathVec at;
        bool inside;
    } cases[] = {
        {"the volume's centre", centre, true},
        {"1.5 off its centre", {centre.x + 1.5f, centre.y - 1.5f, centre.z + 1.5f, 1.0f}, true},
        {"3 off its centre", {centre.x + 3.0f, centre.y, centre.z, 1.0f}, false},
        {"the spot itself", {100.0f, 5.0f, 200.0f, 1.0f}, false},
        {"a volume of another name", other[3], false},
    };
    for (const auto& c : cases) {
        qvMathMatrix m;
        qvMathMat44Identity(m);
        m[3] = c.at;
        EXPECT_EQ(MngActor::IsInSpotDetection(&m), c.inside) << c.what;
        g_detectionCar = true;
        g_detectionCarAt = c.at;
        EXPECT_EQ(MngActor::IsInSpotDetection(nullptr), c.inside) << c.what << ", the player's car there";
        g_detectionCar = false;
        EXPECT_FALSE(MngActor::IsInSpotDetection(nullptr)) << c.what << ", no car";
    }
    g_detectionSpot = nullptr;
    EXPECT_FALSE(MngActor::IsInSpotDetection(&detection)) << "no spot loaded";
    MngActor::SetSpotContentSource(nullptr);
    SCSetHooks(SCHooks{});
}

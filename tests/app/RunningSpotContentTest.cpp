// The spot banks' scenaric content in the running game: the sample island's shop and house banks each
// carry a scenaric bank with one actor, a board beside the spot. When the world streams a spot's bank in,
// the scenaric content is made on the worker, placed at the spot and handed to the owner sector's
// actors, whose free list holds the board, given its spot; the game's end takes them all away.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app/GGameApplication.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "scenaric/Actor.h"
#include "scenaric/SCSpotContent.h"
#include "scenaric/SectorActors.h"
#include "world/CSpot.h"
#include "world/GServiceWorld.h"
#include "world/Sector.h"
#include "world/Spot.h"
#include "world/World.h"

#include "RunningGameFixture.h"
#include "SharedGameRun.h"

namespace {

constexpr int32_t kUpdatesAtMost = 900;
constexpr int32_t kSeenUpdates = 3;  // updates after the first board showed up
constexpr float kBoardOffset = 6.0f;

bool IsBoard(const Entity* e) { return e != nullptr && e->name != nullptr && std::strcmp(e->name, "SpotBoard") == 0; }

struct Boards {
    int32_t inFreeLists = 0;    // the boards held by the installed sectors' free lists
    int32_t ofLoadedSpots = 0;  // of them, those whose spot is a loaded slot with its content
    int32_t atTheirSpot = 0;    // standing 6 units from their spot's table position
    int32_t drawable = 0;       // with their bank's model
    int32_t contents = 0;       // loaded spots holding a scenaric content
};

void CountBoards(SectorActors& actors, void* user) {
    auto& boards = *static_cast<Boards*>(user);
    const SCPlacedGroups& placed = actors.GetPlaced();
    World* world = GetWorldService().GetWorld();
    for (int32_t i = 0; i < placed.freeCount; ++i) {
        const Entity* e = placed.free[i];
        if (!IsBoard(e)) {
            continue;
        }
        ++boards.inFreeLists;
        const auto* actor = dynamic_cast<const Actor*>(e);
        boards.drawable += actor != nullptr && actor->display.HasModel() ? 1 : 0;
        for (int32_t s = 0; world != nullptr && world->spots && s < kSpotSlots; ++s) {
            const Spot& slot = *world->spots->slots[s];
            if (e->spot != &slot || slot.state.load() != kSpotReady || slot.scenaricBank == nullptr) {
                continue;
            }
            ++boards.ofLoadedSpots;
            const CSpot* spot = slot.spot != nullptr ? CSpotTable::Find(CSpotDataRecord(slot.spot).Id()) : nullptr;
            if (spot != nullptr) {
                const float dx = e->matrix[3].x - spot->position.x;
                const float dz = e->matrix[3].z - spot->position.z;
                boards.atTheirSpot += std::fabs(std::sqrt(dx * dx + dz * dz) - kBoardOffset) < 0.01f ? 1 : 0;
            }
        }
    }
}

Boards CountAll() {
    Boards boards;
    World* world = GetWorldService().GetWorld();
    for (int32_t i = 0; world != nullptr && i < kSectorSlots; ++i) {
        Sector* sector = world->slots[i].unit;
        if (sector != nullptr && sector->IsInstalled()) {
            if (auto* actors = dynamic_cast<SectorActors*>(sector->content.actors.get())) {
                CountBoards(*actors, &boards);
            }
        }
    }
    for (int32_t s = 0; world != nullptr && world->spots && s < kSpotSlots; ++s) {
        const Spot& slot = *world->spots->slots[s];
        boards.contents += slot.state.load() == kSpotReady && slot.scenaricBank != nullptr ? 1 : 0;
    }
    return boards;
}

void CountLeft(SectorActors& actors, void* user);

class SpotContentService : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Spot content"; }

    void Update(float, float) override {
        ++updates;
        const Boards now = CountAll();
        if (now.inFreeLists > 0 && ++seenFor >= kSeenUpdates) {
            seen = now;
            GameModeSetQuitRequested(true);
        }
        if (updates >= kUpdatesAtMost) {
            GameModeSetQuitRequested(true);
        }
    }

    // The game's end unloads the spots and their content: the boards left in the sectors' actors.
    void AfterRun() override {
        left = 0;
        SectorActors::ForEach(&CountLeft, &left);
    }

    Boards seen;
    int32_t left = -1;
    int32_t seenFor = 0;
    int32_t updates = 0;
};

void CountLeft(SectorActors& actors, void* user) {
    const SCPlacedGroups& placed = actors.GetPlaced();
    for (int32_t i = 0; i < placed.freeCount; ++i) {
        *static_cast<int32_t*>(user) += IsBoard(placed.free[i]) ? 1 : 0;
    }
}

const int32_t kSpotContent = SampleFreeRideRun().Join<SpotContentService>();

}  // namespace

using RunningSpotContentTest = SampleGameFixture;

TEST_F(RunningSpotContentTest, AStreamedSpotBanksScenaricContentJoinsItsOwnerSectorsActors) {
    const SharedGameRun& run = SampleFreeRideRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const SpotContentService& watched = run.Seen<SpotContentService>(kSpotContent);
    const Boards& seen = watched.seen;
    ASSERT_GT(seen.inFreeLists, 0) << "no spot content reached a sector after " << watched.updates << " updates";
    EXPECT_GE(seen.contents, 1);
    EXPECT_EQ(seen.ofLoadedSpots, seen.inFreeLists) << "every board carries its loaded spot";
    EXPECT_EQ(seen.atTheirSpot, seen.inFreeLists);
    EXPECT_EQ(seen.drawable, seen.inFreeLists) << "drawn with the model its bank carries";
    EXPECT_EQ(watched.left, 0) << "the game's end unloads the spots and their content";
}

// The sample island's placed scenaric actors in the running game: when the world starts streaming, the
// scenaric service loads the world packs; the land sectors' actor entries then place signposts, made
// from the "worldlifeset" pack's template on the worker as each sector installs, standing on the ground
// beside the roads and drawn with the template's model; the tiles around the player's car are wanted
// for actors each frame. Unloading the sectors destroys them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "app/GGameApplication.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "scenaric/Actor.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/SCBank.h"
#include "scenaric/SectorActors.h"
#include "world/GServiceWorld.h"
#include "world/MngWorld.h"
#include "world/Sector.h"
#include "world/World.h"

#include "RunningGameFixture.h"
#include "SharedGameRun.h"

namespace {

constexpr int32_t kUpdatesAtMost = 900;
constexpr int32_t kDrawnUpdates = 3;  // updates after the first signpost showed up

struct Placed {
    int32_t signposts = 0;
    int32_t drawn = 0;       // with a render instance: drawn at least once
    int32_t wrongModel = 0;  // without their template's model
    int32_t offGround = 0;   // below the quantisation floor or far above the sea
};

void CountSignposts(SectorActors& actors, void* user) {
    auto& placed = *static_cast<Placed*>(user);
    const SCPlacedGroups& groups = actors.GetPlaced();
    // In their cells' slots, or out of their cells (a quantised position can fall past a tile's edge).
    std::vector<Entity*> all(groups.objects, groups.objects + groups.total);
    all.insert(all.end(), groups.free, groups.free + groups.freeCount);
    for (Entity* e : all) {
        auto* actor = dynamic_cast<Actor*>(e);
        if (actor == nullptr || actor->name == nullptr || std::strcmp(actor->name, "Signpost") != 0) {
            continue;
        }
        ++placed.signposts;
        placed.drawn += actor->display.instance != nullptr ? 1 : 0;
        placed.wrongModel += actor->display.HasModel() ? 0 : 1;
        const float y = actor->matrix[3].y;
        placed.offGround += y < -10.5f || y > 90.5f ? 1 : 0;
    }
}

// The actors of the installed sectors: the worker fills a sector's until the sector is installed.
void ForEachInstalledSector(void (*fn)(SectorActors& actors, void* user), void* user) {
    World* world = GetWorldService().GetWorld();
    for (int32_t i = 0; world != nullptr && i < kSectorSlots; ++i) {
        Sector* sector = world->slots[i].unit;
        if (sector != nullptr && sector->IsInstalled()) {
            if (auto* actors = dynamic_cast<SectorActors*>(sector->content.actors.get())) {
                fn(*actors, user);
            }
        }
    }
}

// The cells of the installed sectors wanted for actors (the car's 2 by 2 tiles), and those whose actor
// manager does not know it.
struct WantedCells {
    int32_t wanted = 0;
    int32_t unknownToActors = 0;
};

WantedCells CountWantedCells() {
    WantedCells out;
    World* world = GetWorldService().GetWorld();
    for (int32_t i = 0; world != nullptr && i < kSectorSlots; ++i) {
        Sector* sector = world->slots[i].unit;
        auto* actors = sector != nullptr && sector->IsInstalled() ? dynamic_cast<SectorActors*>(sector->content.actors.get())
                                                                  : nullptr;
        for (int32_t c = 0; actors != nullptr && c < kTileCells; ++c) {
            if ((sector->content.actorState[c] & kCellWanted) != 0) {
                ++out.wanted;
                out.unknownToActors += actors->IsCellWanted(c) ? 0 : 1;
            }
        }
    }
    return out;
}

class PlacedActorsService : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Placed actors"; }

    void Update(float, float) override {
        ++updates;
        packsLoaded = GetScenaricService().missionPackBankB.state == kSCBankLoaded;
        Placed now;
        ForEachInstalledSector(&CountSignposts, &now);
        const WantedCells nowCells = CountWantedCells();
        // Read once the player's car stands in the world (its tiles are wanted) and a signpost was drawn,
        // a few updates on; a slow start may show the sectors' signposts before the car is placed.
        const bool ready = now.signposts > 0 && now.drawn > 0 && nowCells.wanted > 0;
        if ((ready && ++seenFor >= kDrawnUpdates) || updates >= kUpdatesAtMost) {
            seen = now;
            cells = nowCells;
            GameModeSetQuitRequested(true);
        }
    }

    // The game's end unloads the sectors and the packs: what placed actors are left.
    void AfterRun() override { SectorActors::ForEach(&CountSignposts, &left); }

    Placed seen;
    Placed left;
    WantedCells cells;
    int32_t seenFor = 0;
    int32_t updates = 0;
    bool packsLoaded = false;
};

const int32_t kPlacedActors = SampleFreeRideRun().Join<PlacedActorsService>();

using RunningPlacedActorsTest = SampleGameFixture;

TEST_F(RunningPlacedActorsTest, TheLandSectorsPlaceSignpostsFromTheWorldPackAndDrawThem) {
    const SharedGameRun& run = SampleFreeRideRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const PlacedActorsService& s = run.Seen<PlacedActorsService>(kPlacedActors);
    EXPECT_TRUE(s.packsLoaded) << "the world pack \"worldlifeset\" is not loaded";
    ASSERT_GT(s.seen.signposts, 0) << "no signpost placed after " << s.updates << " updates";
    EXPECT_EQ(s.seen.wrongModel, 0);
    EXPECT_EQ(s.seen.offGround, 0);
    EXPECT_GT(s.seen.drawn, 0) << "no signpost drawn";
    // Each frame the tiles around the player's car are wanted for actors, and their managers know it.
    EXPECT_GE(s.cells.wanted, 1);
    EXPECT_LE(s.cells.wanted, 4);
    EXPECT_EQ(s.cells.unknownToActors, 0);
    // The game's end unloads the sectors and the packs: no placed actor is left behind.
    EXPECT_EQ(s.left.signposts, 0);
}

}  // namespace

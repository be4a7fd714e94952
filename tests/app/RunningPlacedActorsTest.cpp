// The sample island's placed scenaric actors in the running game: when the world starts streaming, the
// scenaric service loads the world packs; the land sectors' actor entries then place signposts, made
// from the "worldlifeset" pack's template on the worker as each sector installs, standing on the ground
// beside the roads and drawn with the template's model; the tiles around the player's car are wanted
// for actors each frame. Taken to the four-way junction, the player's car finds its four traffic lights
// placed, their lamps showing their group's state of the light cycle the traffic obeys. Unloading the
// sectors destroys them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/GGameApplication.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "cars/SCTrafficLight.h"
#include "qvRender/qvRenderInstance.h"
#include "scenaric/Actor.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/SCBank.h"
#include "scenaric/SectorActors.h"
#include "world/GServiceWorld.h"
#include "world/MngWorld.h"
#include "world/Sector.h"
#include "world/AiTrafficLights.h"
#include "world/World.h"

#include "PlayerCarPlace.h"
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

// A sector's placed actors: in their cells' slots, or out of their cells (a quantised position can
// fall past a tile's edge).
std::vector<Entity*> AllPlaced(SectorActors& actors) {
    const SCPlacedGroups& groups = actors.GetPlaced();
    std::vector<Entity*> all(groups.objects, groups.objects + groups.total);
    all.insert(all.end(), groups.free, groups.free + groups.freeCount);
    return all;
}

void CountSignposts(SectorActors& actors, void* user) {
    auto& placed = *static_cast<Placed*>(user);
    for (Entity* e : AllPlaced(actors)) {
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

// The traffic lights of the installed sectors, and how their lamps stand.
struct Lights {
    int32_t count = 0;
    int32_t groupCount[2] = {0, 0};
    int32_t drawn = 0;          // with their hierarchy made and their three lamps found
    int32_t lampsOff = 0;       // whose shown lamps are not the state they applied
    int32_t notCycle = 0;       // whose applied state is not their group's state now
    int32_t notALightState = 0; // applied state neither red, amber nor green
    float farthestDrawn = 0.0f; // the largest distance from the junction a light's post is drawn at (world)
};

// The four-way junction of the sample island.
constexpr float kJunctionX = 9400.0f;
constexpr float kJunctionZ = 10400.0f;

bool Shown(const qvRenderInstanceNode* lamp) { return lamp != nullptr && (lamp->flags & kTrafficLampHidden) == 0; }

void CountLights(SectorActors& actors, void* user) {
    auto& lights = *static_cast<Lights*>(user);
    for (Entity* e : AllPlaced(actors)) {
        auto* light = dynamic_cast<SCTrafficLight*>(e);
        if (light == nullptr) {
            continue;
        }
        ++lights.count;
        if (light->lightId == 0 || light->lightId == 1) {
            ++lights.groupCount[light->lightId];
        }
        if (light->display.root == nullptr || !light->red || !light->orange || !light->green) {
            continue;
        }
        ++lights.drawn;
        // Where the post is drawn: its instance's place plus the world origin it was placed under.
        const qvMathVec at = light->display.root->instance->matrix[3];
        const qvMathVec origin = CActorDisplay::GetOrigin();
        lights.farthestDrawn = std::max(lights.farthestDrawn, std::hypot(at.x + origin.x - kJunctionX, at.z + origin.z - kJunctionZ));
        const int32_t applied = light->lastApplied;
        const int32_t shown = (Shown(light->red) ? kTrafficLightRed : 0) | (Shown(light->orange) ? kTrafficLightAmber : 0) |
                              (Shown(light->green) ? kTrafficLightGreen : 0);
        lights.lampsOff += shown != applied ? 1 : 0;
        lights.notALightState +=
            applied != kTrafficLightRed && applied != kTrafficLightAmber && applied != kTrafficLightGreen ? 1 : 0;
        float time = -1.0f;
        lights.notCycle += applied != AiGetTrafficLightState(light->lightId, &time) ? 1 : 0;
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
        if (done || (holding && !SampleFreeRideRun().TakeCarFar(this))) {
            return;
        }
        if (holding) {
            WatchLights();
            return;
        }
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
            holding = ready;
            if (!ready) {
                Finish();
            }
        }
    }

    void Term() override {
        Finish();
        GService::Term();
    }

    // The game's end unloads the sectors and the packs: what placed actors are left.
    void AfterRun() override { SectorActors::ForEach(&CountSignposts, &left); }

    Placed seen;
    Placed left;
    WantedCells cells;
    int32_t seenFor = 0;
    int32_t updates = 0;
    bool packsLoaded = false;
    Lights lights;          // when their lamps were first all found, then the updates after
    int32_t lightUpdates = 0;
    int32_t lightsAgreeing = 0;  // of kLightUpdates updates: those whose every light showed its group's state now

private:
    // With the car held: the car by the four-way junction, still, until its lights are placed and their
    // lamps found, then kLightUpdates updates of the lamps; the car back where it was.
    void WatchLights() {
        if (!took) {
            took = true;
            startMatrix = CarWorldMatrix();
            qvMathMatrix m = startMatrix;
            m.row[3] = qvMathVec{kJunctionX - kJunctionApproach, startMatrix.row[3].y, kJunctionZ, 1.0f};
            PlayerCar()->GetPhysVehicle()->TeleportLocked(m, qvMathVec{}, nullptr, 1, 1, nullptr);
        }
        ++lightUpdates;
        Lights now;
        ForEachInstalledSector(&CountLights, &now);
        if (lightsFound == 0 && now.count > 0 && now.drawn == now.count) {
            lightsFound = lightUpdates;
            lights = now;
        } else if (lightsFound > 0) {
            lights.lampsOff += now.lampsOff;
            lights.notALightState += now.notALightState;
            lightsAgreeing += now.notCycle == 0 ? 1 : 0;
        }
        if ((lightsFound > 0 && lightUpdates >= lightsFound + kLightUpdates) || lightUpdates >= kUpdatesAtMost) {
            Finish();
        }
    }

    void Finish() {
        if (done) {
            return;
        }
        done = true;
        if (took && PlayerCar() != nullptr && PlayerCar()->GetPhysVehicle() != nullptr) {
            PlayerCar()->GetPhysVehicle()->TeleportLocked(startMatrix, qvMathVec{}, nullptr, 1, 1, nullptr);
        }
        if (holding) {
            SampleFreeRideRun().GiveCar(this);
        }
        GameModeSetQuitRequested(true);
    }

    // The car waits on the loop road west of the junction.
    static constexpr float kJunctionApproach = 40.0f;
    static constexpr int32_t kLightUpdates = 6;

    bool holding = false;
    bool took = false;
    bool done = false;
    int32_t lightsFound = 0;  // the light update that first found them all drawn
    qvMathMatrix startMatrix{};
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

TEST_F(RunningPlacedActorsTest, TheFourWayJunctionsLightsShowTheirGroupsStateOfTheCycle) {
    const SharedGameRun& run = SampleFreeRideRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const PlacedActorsService& s = run.Seen<PlacedActorsService>(kPlacedActors);
    // One light at each of the junction's four approaches: the loop's two in group 0, the cross road's
    // and the spur's (across from it) in group 1.
    ASSERT_EQ(s.lights.count, 4) << "after " << s.lightUpdates << " updates at the junction";
    EXPECT_EQ(s.lights.groupCount[0], 2);
    EXPECT_EQ(s.lights.groupCount[1], 2);
    EXPECT_EQ(s.lights.drawn, 4) << "a light without its hierarchy or one of its lamps";
    // Drawn where they stand: at the junction's corners, whatever the world origin.
    EXPECT_LT(s.lights.farthestDrawn, 20.0f);
    EXPECT_EQ(s.lights.lampsOff, 0) << "lamps shown other than the state applied";
    EXPECT_EQ(s.lights.notALightState, 0);
    // The cycle's state changes at most once in a few updates: most of them see every light agree.
    EXPECT_GE(s.lightsAgreeing, 4) << "of 6 updates";
}

}  // namespace

// The road as the island's sectors draw it: the loop's cross-section from its profile, coloured per
// vertex. In the land sector of the start it carries asphalt, the white lane markings and the concrete
// kerbs, every vertex lies on the road surface or on the kerbs' tops, and around the T junction only flat
// asphalt is laid, so that no kerb or marking of one road crosses the lanes of the other. The areas'
// distant roads are one flat asphalt strip.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>

#include "islandbuilder/IslandBuilder.h"
#include "resimagebuilder/ObjectBankWriter.h"

#include "IslandTestSupport.h"

namespace {

constexpr float kSector = 768.0f;
constexpr uint32_t kMarking = 0xFFECECE4u;
constexpr uint32_t kKerb = 0xFFB2B0AAu;
constexpr float kKerbHeight = 0.15f;  // the profile's kerb items
constexpr float kJunctionClear = 17.0f;  // the road's whole width around a junction

uint32_t Asphalt(const IslandSources& s) {
    return 0xFF000000u | uint32_t{s.colours[4][0]} << 16 | uint32_t{s.colours[4][1]} << 8 | s.colours[4][2];
}

// The sector square holding a world point (odd sector rows start half a sector further along x).
void SectorOf(float x, float z, float* x0, float* z0) {
    *z0 = std::floor(z / kSector) * kSector;
    const bool odd = static_cast<int32_t>(*z0 / kSector) % 2 != 0;
    const float shift = odd ? kSector * 0.5f : 0.0f;
    *x0 = std::floor((x - shift) / kSector) * kSector + shift;
}

TEST(IslandRoadDisplayTest, TheStartsSectorDrawsAsphaltMarkingsAndKerbsOnTheRoadSurface) {
    const IslandSources& s = island_test::Sources();
    const IslandTerrain terrain(s);
    const float level = s.roadLevel + kIslandRoadLift;
    for (const bool detailed : {true, false}) {
        SCOPED_TRACE(detailed ? "a sector's road" : "an area's road");
        float x0 = 0.0f, z0 = 0.0f;
        SectorOf(9400.0f, 8000.0f, &x0, &z0);  // the T junction's sector
        const MeshDesc mesh = IslandRoadDisplayMesh(s, terrain.RoadLine(), x0, z0, detailed);
        ASSERT_FALSE(mesh.positions.empty());
        ASSERT_EQ(mesh.colours.size() * 3, mesh.positions.size()) << "a colour for every vertex";
        ASSERT_EQ(mesh.indices.size() % 6, 0u);
        EXPECT_EQ(mesh.index16, mesh.positions.size() / 3 <= 0xFFFFu);
        std::set<uint32_t> colours;
        int32_t raisedNearJunction = 0;
        int32_t markedNearJunction = 0;
        for (size_t v = 0; v < mesh.colours.size(); ++v) {
            const float x = mesh.positions[v * 3] + x0;
            const float y = mesh.positions[v * 3 + 1];
            const float z = mesh.positions[v * 3 + 2] + z0;
            colours.insert(mesh.colours[v]);
            const bool onSurface = std::fabs(y - level) < 1e-4f;
            const bool onKerb = std::fabs(y - level - kKerbHeight) < 1e-4f;
            EXPECT_TRUE(onSurface || onKerb) << "a vertex at " << y;
            EXPECT_TRUE(onSurface || mesh.colours[v] == kKerb) << "only kerbs stand above the surface";
            // Well inside the junction's square every step lies near it.
            if (std::hypot(x - 9400.0f, z - 8000.0f) < kJunctionClear * 0.5f) {
                raisedNearJunction += onKerb ? 1 : 0;
                markedNearJunction += mesh.colours[v] == kMarking ? 1 : 0;
            }
        }
        EXPECT_EQ(raisedNearJunction, 0) << "kerbs across the junction";
        EXPECT_EQ(markedNearJunction, 0) << "markings across the junction";
        EXPECT_EQ(colours.count(Asphalt(s)), 1u);
        EXPECT_EQ(colours.count(kMarking), detailed ? 1u : 0u);
        EXPECT_EQ(colours.count(kKerb), detailed ? 1u : 0u);
        EXPECT_EQ(colours.size(), detailed ? 3u : 1u);
    }
}

// A sector no road reaches draws none.
TEST(IslandRoadDisplayTest, ASectorWithoutRoadDrawsNone) {
    const IslandSources& s = island_test::Sources();
    const IslandTerrain terrain(s);
    EXPECT_TRUE(IslandRoadDisplayMesh(s, terrain.RoadLine(), 0.0f, 0.0f, true).positions.empty());
}

}  // namespace

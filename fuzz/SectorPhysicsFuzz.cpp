// A sector bank's physics entries through the physics service, as a streamed sector hands them on:
// the sector posts its world objects, road meshes and road data, the step loads them (packages, road-
// section records, road surfaces), and the sector's uninstall lets everything go again.

#include <vector>

#include "IslandSeeds.h"
#include "WorldFuzzSupport.h"
#include "physics/GServicePhysics.h"
#include "physics/RoadSectorData.h"
#include "physpackwriter/WorldPackageWriter.h"
#include "roadsectionwriter/RoadSectionWriter.h"
#include "world/SectorContent.h"
#include "worldbankwriter/WorldBankWriter.h"

namespace {

// The game's physics service with its world, started once; the frame's work is done by hand.
GServicePhysics* Physics() {
    // The lambda runs on the first call only, and its result is kept for the whole process. A
    // failed Init is kept too, as null, and FuzzSectorPhysics then refuses every input. The thread
    // mode is set before Init, so the service starts without its thread.
    static GServicePhysics* service = [] {
        GServicePhysics& s = GetPhysicsService();
        s.physicsThreadMode = kPhysicsThreadOff;
        return s.Init(nullptr) ? &s : nullptr;
    }();
    return service;
}

// Slots in the phantom list can be null, so the list's length would count too many; only the
// filled ones are added up.
int32_t Phantoms(const GServicePhysics& s) {
    int32_t n = 0;
    for (const RoadPhantom* p : s.roadPhantoms.phantoms) {
        n += p != nullptr ? 1 : 0;
    }
    return n;
}

}  // namespace

bool FuzzSectorPhysics(const uint8_t* data, size_t size) {
    GServicePhysics* s = Physics();
    if (size > 0xFFFFFFFFu || s == nullptr) {
        return false;
    }
    FuzzBankCopy image(data, size);
    if (image.opened) {
        // The world lives on from input to input, so the body count is compared with this starting
        // value and not with zero.
        const int32_t bodies = s->world->GetBodyCount();
        {
            SectorContent content;
            content.InstallPhysics(image.bank, qvMathVec{768.0f, 0.0f, 1536.0f, 1.0f});
            // With the thread off, nothing else handles what InstallPhysics posted. The buffers
            // are flipped first, so that the requests just posted are the ones processed, and all
            // this happens before the uninstall.
            s->FlipRequestBuffers();
            s->ProcessRequests();
            content.Uninstall();
        }
        // The service outlives the image, so a slot whose key still lies in the image would refer
        // to memory that goes away with this input.
        for (const StaticObjectSlot& slot : s->staticObjects) {
            FUZZ_CHECK(!image.Holds(slot.dataKey), "a static slot outlived its sector");
        }
        for (int32_t i = 0; i < s->roadSectorCount; ++i) {
            FUZZ_CHECK(!image.Holds(s->roadSectors[i].key), "a road sector outlived its sector");
        }
        // Phantoms and section views are held to zero outright, unlike bodies: this test is the
        // service's only user here, and each input has to leave none.
        FUZZ_CHECK(Phantoms(*s) == 0, "%d road phantoms left", Phantoms(*s));
        FUZZ_CHECK(s->roadSectionViews.empty(), "road sections left");
        FUZZ_CHECK(s->world->GetBodyCount() == bodies, "%d bodies left", s->world->GetBodyCount() - bodies);
    }
    return image.opened;
}

void SeedSectorPhysics(FuzzSeeds& out) {
    RoadSectionWriter sections;
    qvMathVec curve[4];
    for (int i = 0; i < 4; ++i) {
        // The four curve points lie 10 apart in a straight line, with x at 800, 810, 820 and 830,
        // close to the origin that FuzzSectorPhysics installs at.
        curve[i] = qvMathVec{800.0f + 10.0f * static_cast<float>(i), 4.0f, 1600.0f, 1.0f};
    }
    const uint8_t bytes[6] = {1, 0, 0, 1, 0, 0};
    sections.Add(1, curve, {{-4.0f, 4.0f}, {0.0f, 0.0f}}, bytes);
    RoadMeshDesc mesh;
    mesh.name = "ROADS";
    // Four corners of a flat rectangle, 40 long and 8 wide at height 4. The two triangles share
    // the diagonal from corner 0 to corner 2 and carry different road materials, so one mesh
    // brings in both.
    mesh.vertices = {0, 4, -4, 40, 4, -4, 40, 4, 4, 0, 4, 4};
    mesh.triangles = {{0, 2, 1, kRoadMaterialTarmac}, {0, 3, 2, kRoadMaterialShoulder}};
    const PhysBytes surface = RoadMeshPackage({mesh});
    const PhysBytes kerbs = RoadMeshPackage({mesh});
    WorldObjectDesc crate;
    crate.name = "CRATE";
    const PhysBytes objects = WorldObjectPackage({crate});
    // The section records and the surface package travel together in one road sector entry, while
    // the kerbs package, built from the same mesh, goes into the bank as an entry of its own.
    const std::vector<uint8_t> road = RoadSectorData::Write(sections.Bytes(), std::vector<uint8_t>(surface.begin(), surface.end()));
    ByteBuffer bank;
    BuildWorldBank({{5, static_cast<uint16_t>(kSectorObjectsType), "OBJECTS.pkg", ByteBuffer(objects.begin(), objects.end())},
                    {5, static_cast<uint16_t>(kSectorRoadMeshType), "ROADMOPP.pkg", ByteBuffer(kerbs.begin(), kerbs.end())},
                    {5, static_cast<uint16_t>(kSectorRoadSectorType), "ROADSECT.rsec", ByteBuffer(road.begin(), road.end())}},
                   kWorldWriterSectorArena, bank);
    out.push_back({"sector_physics.bnk", FuzzBytes(bank.begin(), bank.end())});
    AddIslandFileSeed(out, "island_sector.bnk", IslandSeedSector());
}

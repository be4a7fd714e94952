// The island's placed scenaric actors: the world packs holding their templates and the actor entries of
// the land sectors placing them.

#include <cmath>

#include "islandbuilder/IslandBuilder.h"
#include "qvRender/qvRenderHash.h"
#include "resimagebuilder/ObjectBankWriter.h"
#include "scenaricbankwriter/ScenaricBankWriter.h"
#include "worldbankwriter/WorldBankWriter.h"

namespace {

constexpr const char* kSignpostName = "Signpost";
constexpr const char* kSpotBoardName = "SpotBoard";
constexpr float kSpotBoardOffset = 6.0f;  // beside the spot, along its own z axis
constexpr uint64_t kWorldActorsKey = 0x5B08000000000000ull;
constexpr uint64_t kLifeSetKey = 0x5B09000000000000ull;
constexpr float kSectorSize = 768.0f;
constexpr float kSignpostStep = 96.0f;          // the lattice the posts are looked for on
constexpr float kSignpostRoadNear = 7.0f;       // beside the road: between these distances of its centre
constexpr float kSignpostRoadFar = 12.0f;
constexpr int32_t kSignpostsPerSector = 3;

// The shop spot's props, in the spot's frame (its axes are the world's): a kiosk beside the shop, drawn
// by a model instance of the bank, and two crates on the verge of the loop road's west side (its centre
// line runs 40 units west of the shop), each a box body of the bank's physics data set.
constexpr const char* kKioskName = "Kiosk";
constexpr float kKioskMin[3] = {6.0f, 0.0f, -2.0f};
constexpr float kKioskMax[3] = {9.0f, 3.0f, 2.0f};
constexpr uint32_t kKioskColour = 0xFF00C0C0u;  // teal
constexpr uint32_t kKioskRoofColour = 0xFFF0F0F0u;
constexpr const char* kCrateShapeName = "CrateShape";
constexpr float kCrateHalf = 0.6f;
constexpr float kCrateMass = 20.0f;
constexpr float kCrateRestitution = 0.1f;
constexpr uint32_t kCrateColour = 0xFF8B5A2Bu;  // brown
struct CrateSpot {
    const char* name;
    float x;
    float z;
};
constexpr CrateSpot kCrates[] = {{"Crate_1", -30.0f, 0.0f}, {"Crate_2", -30.0f, 3.0f}};

// Adds a box, seen from either side, to the mesh.
void AddPropBox(MeshDesc& mesh, const float (&lo)[3], const float (&hi)[3], uint32_t colour) {
    const uint32_t first = static_cast<uint32_t>(mesh.colours.size());
    for (int32_t i = 0; i < 8; ++i) {
        mesh.positions.insert(mesh.positions.end(), {(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]});
        mesh.colours.push_back(colour);
    }
    const uint32_t faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& f : faces) {
        mesh.indices.insert(mesh.indices.end(), {first + f[0], first + f[1], first + f[2], first + f[0],
                                                 first + f[2], first + f[3]});
        mesh.indices.insert(mesh.indices.end(), {first + f[0], first + f[2], first + f[1], first + f[0],
                                                 first + f[3], first + f[2]});
    }
}

// A grey post with a white board on top, seen from either side, keyed by the name of its actor.
ObjectDesc SignpostObject(const char* name) {
    MeshDesc mesh;
    const auto box = [&](float x0, float y0, float z0, float x1, float y1, float z1, uint32_t colour) {
        AddPropBox(mesh, {x0, y0, z0}, {x1, y1, z1}, colour);
    };
    box(-0.1f, 0.0f, -0.1f, 0.1f, 2.6f, 0.1f, 0xFF808080u);
    box(-0.8f, 2.0f, -0.05f, 0.8f, 2.6f, 0.05f, 0xFFF0F0F0u);
    ObjectDesc object;
    object.key = qvRenderHashName(name);
    object.centre[1] = 1.3f;
    object.radius = 1.6f;
    object.meshes.push_back(mesh);
    return object;
}

// A crate's model, centred on its body's centre, keyed by the name of its actor.
ObjectDesc CrateObject(const char* name) {
    MeshDesc mesh;
    AddPropBox(mesh, {-kCrateHalf, -kCrateHalf, -kCrateHalf}, {kCrateHalf, kCrateHalf, kCrateHalf}, kCrateColour);
    ObjectDesc object;
    object.key = qvRenderHashName(name);
    object.radius = kCrateHalf * 1.8f;
    object.meshes.push_back(mesh);
    return object;
}

// The kiosk: a teal booth with a white roof, standing where the spot's frame puts it. The model
// instance finds it through the one-element hierarchy of its name.
void AddKiosk(ObjectBankWriter& models) {
    MeshDesc mesh;
    AddPropBox(mesh, kKioskMin, kKioskMax, kKioskColour);
    AddPropBox(mesh, {kKioskMin[0] - 0.3f, kKioskMax[1], kKioskMin[2] - 0.3f},
           {kKioskMax[0] + 0.3f, kKioskMax[1] + 0.3f, kKioskMax[2] + 0.3f}, kKioskRoofColour);
    ObjectDesc kiosk;
    kiosk.key = qvRenderHashName(kKioskName);
    kiosk.centre[0] = (kKioskMin[0] + kKioskMax[0]) * 0.5f;
    kiosk.centre[1] = (kKioskMin[1] + kKioskMax[1]) * 0.5f;
    kiosk.centre[2] = (kKioskMin[2] + kKioskMax[2]) * 0.5f;
    kiosk.radius = 8.0f;
    kiosk.meshes.push_back(mesh);
    models.AddObject(kiosk);
    TemplateDesc templ;
    templ.key = kiosk.key;
    templ.levels.push_back(LevelDesc{kiosk.key, 0.0f, {}});
    models.AddTemplate(templ);
    models.AddHierarchy(HierarchyDesc{kiosk.key, {HierarchyElementDesc{0, kiosk.key, 0}}});
}

// The actor element of an `_ACT` template: the entity's fields (with the physics description when
// given), a play mode, no animation, no skeleton.
ByteBuffer ActorRecord(uint32_t version, const ScenaricPhysicsSpec* physics = nullptr) {
    ByteBuffer record = EncodeEntityFields(version, physics);
    AppendU32(record, 0);
    record.resize(record.size() + 16, 0);
    AppendU32(record, 0);
    return record;
}

}  // namespace

bool IslandWorldPacks(ByteBuffer& worldActors, ByteBuffer& lifeSet, std::string* error) {
    ScenaricBankWriter actors;
    actors.key = kWorldActorsKey;
    if (!actors.Build(worldActors, error)) {
        return false;
    }
    ScenaricBankWriter life;
    life.key = kLifeSetKey;
    ScenaricObjectSpec signpost;
    signpost.name = kSignpostName;
    signpost.typeCode = ScenaricTypeCode("_ACT");
    signpost.key = qvRenderHashName(kSignpostName);
    signpost.record = ActorRecord(life.version);
    life.Add(signpost);
    ObjectBankWriter models;
    models.AddObject(SignpostObject(kSignpostName));
    ScenaricObjectBankSpec bank;
    bank.key = kLifeSetKey | 1;
    bank.image = models.Build();
    if (bank.image.empty()) {
        if (error != nullptr) {
            *error = "worldlifeset.bnk: the signpost's model is not consistent";
        }
        return false;
    }
    life.AddObjectBank(bank);
    return life.Build(lifeSet, error);
}

namespace {

// The shop's kiosk and crates into the spot's scenaric bank; each crate stands on the ground.
void AddShopProps(ScenaricBankWriter& writer, ObjectBankWriter& models, const IslandSpotFrame& frame) {
    AddKiosk(models);
    writer.AddModelInstance({kKioskName, qvRenderHashName(kKioskName), 0});
    ScenaricShapeSpec shape;
    shape.key = qvRenderHashName(kCrateShapeName);
    shape.kind = 3;
    shape.halfExtents[0] = shape.halfExtents[1] = shape.halfExtents[2] = kCrateHalf;
    writer.AddPhysicsShape(shape);
    ScenaricPhysicsSpec physics;
    physics.shapeKey = shape.key;
    physics.mass = kCrateMass;
    physics.restitution = kCrateRestitution;
    for (const CrateSpot& c : kCrates) {
        ScenaricObjectSpec crate;
        crate.name = c.name;
        crate.typeCode = ScenaricTypeCode("_ACT");
        crate.key = qvRenderHashName(c.name);
        crate.position[0] = c.x;
        crate.position[1] = frame.ground ? frame.ground(frame.x + c.x, frame.z + c.z) - frame.y + kCrateHalf : kCrateHalf;
        crate.position[2] = c.z;
        crate.record = ActorRecord(writer.version, &physics);
        writer.Add(crate);
        models.AddObject(CrateObject(c.name));
    }
}

}  // namespace

bool IslandSpotContent(std::vector<WorldBankEntry>& content, const IslandSpotFrame& frame, std::string* error) {
    ScenaricBankWriter writer;
    ScenaricObjectSpec board;
    board.name = kSpotBoardName;
    board.typeCode = ScenaricTypeCode("_ACT");
    board.key = qvRenderHashName(kSpotBoardName);
    board.position[2] = kSpotBoardOffset;
    board.record = ActorRecord(writer.version);
    writer.Add(board);
    ObjectBankWriter models;
    models.AddObject(SignpostObject(kSpotBoardName));
    if (frame.shop) {
        AddShopProps(writer, models, frame);
    }
    ScenaricObjectBankSpec bank;
    bank.key = qvRenderHashName(kSpotBoardName);
    bank.image = models.Build();
    if (bank.image.empty()) {
        if (error != nullptr) {
            *error = "the spot board's model is not consistent";
        }
        return false;
    }
    writer.AddObjectBank(bank);
    content.clear();
    for (ScenaricEntrySpec& e : writer.BuildEntries()) {
        content.push_back({e.kind, e.type, e.name, std::move(e.data)});
    }
    return true;
}

ByteBuffer IslandSectorActors(const IslandTerrain& terrain, float x0, float z0, float floor, float ceiling) {
    PlacementGroupSpec posts;
    posts.key = qvRenderHashName(kSignpostName);
    posts.mode = 1;
    for (float lz = kSignpostStep * 0.5f; lz < kSectorSize; lz += kSignpostStep) {
        for (float lx = kSignpostStep * 0.5f; lx < kSectorSize; lx += kSignpostStep) {
            if (static_cast<int32_t>(posts.instances.size()) >= kSignpostsPerSector) {
                break;
            }
            const float x = x0 + lx;
            const float z = z0 + lz;
            const float road = terrain.RoadDistance(x, z);
            if (road < kSignpostRoadNear || road > kSignpostRoadFar || terrain.LandFactor(x, z) < 1.0f) {
                continue;
            }
            PlacementInstanceSpec post;
            post.x = lx;
            post.y = terrain.Height(x, z);
            post.z = lz;
            post.angleY = std::fmod(lx + lz, 6.2831853f);
            // The posts stand on tile edges: the cell is the one the game finds the stored position in.
            post.cell = PlacementTileCell(lx, lz);
            posts.instances.push_back(post);
        }
    }
    if (posts.instances.empty()) {
        return {};
    }
    return BuildPlacementImage({posts}, floor, ceiling);
}

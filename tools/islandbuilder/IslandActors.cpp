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

// A grey post with a white board on top, seen from either side, keyed by the name of its actor.
ObjectDesc SignpostObject(const char* name) {
    MeshDesc mesh;
    const auto box = [&](float x0, float y0, float z0, float x1, float y1, float z1, uint32_t colour) {
        const uint32_t first = static_cast<uint32_t>(mesh.colours.size());
        for (int32_t i = 0; i < 8; ++i) {
            mesh.positions.insert(mesh.positions.end(), {(i & 1) ? x1 : x0, (i & 2) ? y1 : y0, (i & 4) ? z1 : z0});
            mesh.colours.push_back(colour);
        }
        const uint32_t faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
        for (const auto& f : faces) {
            mesh.indices.insert(mesh.indices.end(), {first + f[0], first + f[1], first + f[2], first + f[0],
                                                     first + f[2], first + f[3]});
            mesh.indices.insert(mesh.indices.end(), {first + f[0], first + f[2], first + f[1], first + f[0],
                                                     first + f[3], first + f[2]});
        }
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

// The actor element of an `_ACT` template: the entity's fields, a play mode, no animation, no skeleton.
ByteBuffer ActorRecord(uint32_t version) {
    ByteBuffer record = EncodeEntityFields(version);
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

bool IslandSpotContent(std::vector<WorldBankEntry>& content, std::string* error) {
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

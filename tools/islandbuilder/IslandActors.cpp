// The island's placed scenaric actors: the world packs holding their templates and the actor entries of
// the land sectors placing them.

#include <algorithm>
#include <cmath>
#include <iterator>

#include "islandbuilder/IslandBuilder.h"
#include "qvRender/qvRenderHash.h"
#include "resimagebuilder/ObjectBankWriter.h"
#include "scenaricbankwriter/ScenaricBankWriter.h"
#include "scenaricbankwriter/ScenaricRecords.h"
#include "scenaricbankwriter/VehicleActorRecords.h"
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
// Two parked cars on the same verge, 25 units north of the crates (out of the way of a car that pushes
// them north), facing north along the road: positions of the traffic's SUV (database row 902) that the
// traffic fills while the player is near.
constexpr int32_t kParkedCarRow = 902;
constexpr CrateSpot kParkedCars[] = {{"ParkedCar_1", -31.0f, 28.0f}, {"ParkedCar_2", -31.0f, 35.0f}};
// Parked cars along the loop: a row on the inner verge of the loop's east half (its straight north from
// the south-east corner), at these distances along the straight, one behind the other, facing along it.
constexpr const char* kLoopParkedCarName = "LoopParkedCar";
constexpr int32_t kLoopParkedRoad = 2;
constexpr int32_t kLoopParkedCorner = 1;              // the straight from this corner to the next
constexpr float kLoopParkedAlong[] = {800.0f, 808.0f, 816.0f};
constexpr float kLoopParkedSide = 10.0f;              // left of the centre line, beyond the kerb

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
    models.AddTemplatedObject(kiosk);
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

// The traffic lights: a post carrying a dark housing with the red, orange and green lamps, each lamp a
// node of the light's hierarchy (named like its actor template) that the actor shows and hides. One
// template a light group; a post stands at each approach of a junction with lights, beside the road
// before the junction, on the right of the traffic coming in.
constexpr const char* kTrafficLightNames[2] = {"TrafficLight_0", "TrafficLight_1"};
constexpr int32_t kTrafficLightGroups = 2;
constexpr const char* kTrafficLightPostName = "TrafficLightPost";
struct TrafficLamp {
    const char* name;
    float y;  // the lamp's centre above the ground
    uint32_t colour;
};
constexpr TrafficLamp kTrafficLamps[] = {{"R", 3.25f, 0xFFFF2020u}, {"O", 2.8f, 0xFFFFA000u}, {"G", 2.35f, 0xFF20E040u}};
constexpr float kTrafficLightBack = 11.0f;  // from the junction's point, along the approach
constexpr float kTrafficLightSide = 10.5f;  // from the approach's centre line, on the right of the traffic coming in

// The post with its housing, the three lamps (seen from both sides of the housing), and a hierarchy of
// them for each light group's template.
void AddTrafficLightModels(ObjectBankWriter& models) {
    MeshDesc post;
    AddPropBox(post, {-0.1f, 0.0f, -0.1f}, {0.1f, 2.0f, 0.1f}, 0xFF808080u);
    AddPropBox(post, {-0.3f, 2.0f, -0.2f}, {0.3f, 3.6f, 0.2f}, 0xFF202020u);
    ObjectDesc postObject;
    postObject.key = qvRenderHashName(kTrafficLightPostName);
    postObject.centre[1] = 1.8f;
    postObject.radius = 2.0f;
    postObject.meshes.push_back(post);
    models.AddTemplatedObject(postObject);
    for (const TrafficLamp& lamp : kTrafficLamps) {
        MeshDesc mesh;
        AddPropBox(mesh, {-0.2f, lamp.y - 0.18f, -0.26f}, {0.2f, lamp.y + 0.18f, 0.26f}, lamp.colour);
        ObjectDesc object;
        object.key = qvRenderHashName(lamp.name);
        object.centre[1] = lamp.y;
        object.radius = 0.4f;
        object.meshes.push_back(mesh);
        models.AddTemplatedObject(object);
    }
    for (const char* name : kTrafficLightNames) {
        HierarchyDesc hierarchy;
        hierarchy.key = qvRenderHashName(name);
        hierarchy.elements.push_back(HierarchyElementDesc{0, postObject.key, static_cast<uint16_t>(std::size(kTrafficLamps))});
        for (const TrafficLamp& lamp : kTrafficLamps) {
            hierarchy.elements.push_back(HierarchyElementDesc{0, qvRenderHashName(lamp.name), 0});
        }
        models.AddHierarchy(hierarchy);
    }
}

struct TrafficLightPost {
    float x = 0.0f;
    float z = 0.0f;
    float angleY = 0.0f;  // turns the post's z axis toward the traffic coming in
    int32_t group = 0;
};

struct LoopParkedCar {
    float x = 0.0f;
    float z = 0.0f;
    float angleY = 0.0f;  // turns the car's z axis along the road
};

// The loop's parked-car positions; none when the road or its straight is missing.
std::vector<LoopParkedCar> LoopParkedCars(const IslandSources& sources) {
    std::vector<LoopParkedCar> cars;
    for (const IslandRoadSource& road : sources.roads) {
        if (road.id != kLoopParkedRoad || road.corners.size() < kLoopParkedCorner + 2u) {
            continue;
        }
        const IslandVec2 from = road.corners[kLoopParkedCorner];
        const IslandVec2 to = road.corners[kLoopParkedCorner + 1];
        const float dx = to.x - from.x;
        const float dz = to.z - from.z;
        const float length = std::sqrt(dx * dx + dz * dz);
        for (const float along : kLoopParkedAlong) {
            if (length <= along) {
                continue;
            }
            const float ux = dx / length;
            const float uz = dz / length;
            // The left of a heading (ux, uz), x east and z north, is (-uz, ux).
            cars.push_back({from.x + ux * along - uz * kLoopParkedSide, from.z + uz * along + ux * kLoopParkedSide,
                            std::fmod(std::atan2(ux, uz) + 6.2831853f, 6.2831853f)});
        }
    }
    return cars;
}

// One post at each approach of a junction with lights: the approach's group from its road end's control
// code (3 and above: group code - 3), or the group of the approach straight across from it.
std::vector<TrafficLightPost> TrafficLightPosts(const IslandSources& sources) {
    struct Approach {
        IslandVec2 away;  // unit direction from the junction along the road
        int32_t group;    // -1: no light of its own
    };
    std::vector<TrafficLightPost> posts;
    for (const IslandSources::Junction& junction : sources.junctions) {
        std::vector<Approach> approaches;
        for (const IslandRoadSource& road : sources.roads) {
            for (int32_t end = 0; end < 2 && road.corners.size() >= 2; ++end) {
                if (road.junctions[end] != junction.id) {
                    continue;
                }
                const IslandVec2 at = end == 0 ? road.corners[0] : road.corners.back();
                const IslandVec2 next = end == 0 ? road.corners[1] : road.corners[road.corners.size() - 2];
                const float dx = next.x - at.x;
                const float dz = next.z - at.z;
                const float length = std::sqrt(dx * dx + dz * dz);
                if (length <= 0.0f) {
                    continue;
                }
                const int32_t code = road.controlCodes[end];
                approaches.push_back({{dx / length, dz / length}, code >= 3 ? code - 3 : -1});
            }
        }
        const bool lit = std::any_of(approaches.begin(), approaches.end(), [](const Approach& a) { return a.group >= 0; });
        for (const Approach& a : lit ? approaches : std::vector<Approach>{}) {
            int32_t group = a.group;
            for (const Approach& across : approaches) {
                if (group < 0 && across.group >= 0 && a.away.x * across.away.x + a.away.z * across.away.z < -0.9f) {
                    group = across.group;
                }
            }
            if (group < 0 || group >= kTrafficLightGroups) {
                continue;
            }
            // The traffic comes in along -away; its right is (-away.z, away.x) with x east and z north.
            TrafficLightPost post;
            post.x = junction.at.x + a.away.x * kTrafficLightBack - a.away.z * kTrafficLightSide;
            post.z = junction.at.z + a.away.z * kTrafficLightBack + a.away.x * kTrafficLightSide;
            post.angleY = std::fmod(std::atan2(a.away.x, a.away.z) + 6.2831853f, 6.2831853f);
            post.group = group;
            posts.push_back(post);
        }
    }
    return posts;
}

}  // namespace

namespace {

constexpr const char* kTurnBoardNames[2] = {"SS_VirG_act", "SS_VirD_act"};
constexpr float kTurnBoardHalfWidth = 1.6f;  // across a lane
constexpr float kTurnBoardBottom = 0.5f;
constexpr float kTurnBoardTop = 1.4f;
constexpr uint32_t kTurnBoardColour = 0xFFD02020u;  // red
constexpr uint32_t kTurnBandColour = 0xFFF0F0F0u;
constexpr uint32_t kTurnLegColour = 0xFF808080u;

// A turn board's model: the board across the lane (its x axis) on two legs, facing along the road,
// with its white band on the left (x < 0) or on the right.
ObjectDesc TurnBoardObject(const char* name, bool left) {
    MeshDesc mesh;
    const float w = kTurnBoardHalfWidth;
    AddPropBox(mesh, {-w, kTurnBoardBottom, -0.05f}, {w, kTurnBoardTop, 0.05f}, kTurnBoardColour);
    const float band0 = left ? -w + 0.1f : 0.2f;
    const float band1 = left ? -0.2f : w - 0.1f;
    AddPropBox(mesh, {band0, 0.75f, -0.08f}, {band1, 1.15f, 0.08f}, kTurnBandColour);
    for (const float x : {-w + 0.2f, w - 0.3f}) {
        AddPropBox(mesh, {x, 0.0f, -0.05f}, {x + 0.1f, kTurnBoardBottom, 0.05f}, kTurnLegColour);
    }
    ObjectDesc object;
    object.key = qvRenderHashName(name);
    object.centre[1] = kTurnBoardTop * 0.5f;
    object.radius = w + 0.5f;
    object.meshes.push_back(mesh);
    return object;
}

}  // namespace

bool IslandTurnBoards(ScenaricBankWriter& writer, uint64_t modelsKey, std::string* error) {
    ObjectBankWriter models;
    for (int32_t side = 0; side < 2; ++side) {
        ScenaricObjectSpec board;
        board.name = kTurnBoardNames[side];
        board.typeCode = ScenaricTypeCode("ACTS");
        board.key = qvRenderHashName(kTurnBoardNames[side]);
        board.record = ActorRecord(writer.version);
        writer.Add(board);
        models.AddObject(TurnBoardObject(kTurnBoardNames[side], side == 0));
    }
    ScenaricObjectBankSpec bank;
    bank.key = modelsKey;
    bank.image = models.Build();
    if (bank.image.empty()) {
        if (error != nullptr) {
            *error = "the turn boards' models are not consistent";
        }
        return false;
    }
    writer.AddObjectBank(bank);
    return true;
}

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
    for (int32_t group = 0; group < kTrafficLightGroups; ++group) {
        ScenaricObjectSpec light;
        light.name = kTrafficLightNames[group];
        light.typeCode = ScenaricTypeCode("TRLI");
        light.key = qvRenderHashName(kTrafficLightNames[group]);
        light.record = EncodeTrafficLight(group, life.version);
        life.Add(light);
    }
    ScenaricObjectSpec parked;
    parked.name = kLoopParkedCarName;
    parked.typeCode = ScenaricTypeCode("CARP");
    parked.key = qvRenderHashName(kLoopParkedCarName);
    parked.record = EncodeCarPosition(kParkedCarRow, kCarPositionRecordKind, life.version);
    life.Add(parked);
    ObjectBankWriter models;
    models.AddObject(SignpostObject(kSignpostName));
    AddTrafficLightModels(models);
    ScenaricObjectBankSpec bank;
    bank.key = kLifeSetKey | 1;
    bank.image = models.Build();
    if (bank.image.empty()) {
        if (error != nullptr) {
            *error = "worldlifeset.bnk: the signpost's or the traffic lights' models are not consistent";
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
    for (const CrateSpot& c : kParkedCars) {
        ScenaricObjectSpec park = ScenaricNamedObject(c.name, ScenaricTypeCode("CARP"),
                                                      EncodeCarPosition(kParkedCarRow, kCarPositionRecordKind, writer.version));
        park.position[0] = c.x;
        park.position[1] = frame.ground ? frame.ground(frame.x + c.x, frame.z + c.z) - frame.y : 0.0f;
        park.position[2] = c.z;
        writer.Add(park);
    }
}

}  // namespace

namespace {

// The cut-scene object of the cinematic file (the first file), named as it without its extension,
// skippable; the cinematic file in the cinematic data key table, its scene files among the extras.
void AddEntryCinematic(ScenaricBankWriter& writer, const std::vector<IslandCinematicFile>& files) {
    if (files.empty()) {
        return;
    }
    constexpr uint32_t kSkippable = 1u << 2;
    const std::string name = files[0].name.substr(0, files[0].name.find('.'));
    CinematicRecordSpec record;
    record.flags = kSkippable;
    record.files.push_back(ScenaricNameKey(name));
    writer.Add(ScenaricNamedObject(name, ScenaricTypeCode("CINE"), EncodeCinematic(record, writer.version)));
    for (size_t i = 0; i < files.size(); ++i) {
        ScenaricKeyedEntrySpec entry;
        entry.table = i == 0 ? kScenaricCinematicDataTable : kScenaricCinematicExtrasTable;
        entry.key = ScenaricNameKey(files[i].name.substr(0, files[i].name.find('.')));
        entry.data = files[i].bytes;
        entry.name = files[i].name;
        writer.AddKeyedEntry(entry);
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
    AddEntryCinematic(writer, frame.entryCinematic);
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

ByteBuffer IslandSectorActors(const IslandSources& sources, const IslandTerrain& terrain, float x0, float z0,
                              float floor, float ceiling) {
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
    std::vector<PlacementGroupSpec> groups;
    if (!posts.instances.empty()) {
        groups.push_back(posts);
    }
    for (int32_t group = 0; group < kTrafficLightGroups; ++group) {
        PlacementGroupSpec lights;
        lights.key = qvRenderHashName(kTrafficLightNames[group]);
        lights.mode = 1;
        for (const TrafficLightPost& post : TrafficLightPosts(sources)) {
            const float lx = post.x - x0;
            const float lz = post.z - z0;
            if (post.group != group || lx < 0.0f || lx >= kSectorSize || lz < 0.0f || lz >= kSectorSize) {
                continue;
            }
            PlacementInstanceSpec instance;
            instance.x = lx;
            instance.y = terrain.Height(post.x, post.z);
            instance.z = lz;
            instance.angleY = post.angleY;
            instance.cell = PlacementTileCell(lx, lz);
            lights.instances.push_back(instance);
        }
        if (!lights.instances.empty()) {
            groups.push_back(lights);
        }
    }
    PlacementGroupSpec parked;
    parked.key = qvRenderHashName(kLoopParkedCarName);
    parked.mode = 1;
    for (const LoopParkedCar& car : LoopParkedCars(sources)) {
        const float lx = car.x - x0;
        const float lz = car.z - z0;
        if (lx < 0.0f || lx >= kSectorSize || lz < 0.0f || lz >= kSectorSize) {
            continue;
        }
        PlacementInstanceSpec instance;
        instance.x = lx;
        instance.y = terrain.Height(car.x, car.z);
        instance.z = lz;
        instance.angleY = car.angleY;
        instance.cell = PlacementTileCell(lx, lz);
        parked.instances.push_back(instance);
    }
    if (!parked.instances.empty()) {
        groups.push_back(parked);
    }
    if (groups.empty()) {
        return {};
    }
    return BuildPlacementImage(groups, floor, ceiling);
}

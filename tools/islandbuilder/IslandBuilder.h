#pragma once
// The sample island: a small coherent world built from the text sources of sample/island through the
// data writers. BuildIsland writes, under a data root, the level's common, level, spot, area and sector
// banks and the car's vehicle banks; every file is the same bytes from run to run, and a file whose
// bytes did not change is left untouched (so a build reruns nothing downstream of it). Names are keyed
// with the hash form the game configures (the summed form), whatever the caller's render configuration.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bankwriter/BankWriter.h"

struct IslandVec2 {
    float x = 0.0f;
    float z = 0.0f;
};

// The parsed sources.
struct IslandRoadSource {
    int32_t id = 0;
    int32_t junctions[2] = {0, 0};
    int32_t speedClass = 0;
    int32_t profile = 0;
    int32_t exitCodes[2] = {0, 0};
    // At the first and the second junction: 0 priority, 1 stop sign, 2 give way, 3 and above a
    // traffic light of group code - 3.
    uint8_t controlCodes[2] = {0, 0};
    // One movement mask per lane (1 left, 2 straight, 4 right; 0 any), the road's lanes toward its
    // start first, each direction from its left lane.
    uint8_t laneMasks[8] = {};
    float cornerRadius = 0.0f;
    std::vector<IslandVec2> corners;
};

struct IslandSources {
    // grid.txt
    std::string level = "Level_0";
    int32_t area[2] = {0, 0};       // area column, area row
    int32_t sectors[4] = {0, 0, 1, 1};  // first x, first z, count x, count z
    float coast[5] = {};            // west, south, east, north, corner radius
    float shore = 100.0f;
    float seaFloor = -5.0f;
    float landBase = 2.0f;
    uint32_t hillSeed = 1;
    float hillAmplitude = 0.0f;
    float hillWavelength = 500.0f;
    int32_t hillOctaves = 1;
    float roadLevel = 4.0f;
    float corridorHalf = 12.0f;
    float corridorBlend = 40.0f;
    uint8_t colours[5][3] = {};     // sea, sand, grass, rock, asphalt
    int32_t surfaces[3] = {-1, -1, -1};  // sand, grass, asphalt
    float rockHeight = 1000.0f;
    float rockSlope = 1000.0f;  // ground steeper than this (rise over run) is rock
    float sun[3] = {0.0f, 1.0f, 0.0f};
    float ambient = 0.5f;
    uint32_t mapSizes[3] = {256, 128, 128};  // sector, area, world
    struct Texture {
        std::string name;
        uint32_t size = 64;
        uint8_t rgb[3] = {};
        int32_t noise = 0;
        uint32_t seed = 0;
    };
    std::vector<Texture> textures;
    std::vector<std::string> districts;
    // A rectangle of sectors of one area sharing a sector value and a district; blocks do not overlap.
    struct SectorBlock {
        int32_t area[2] = {0, 0};    // area column, area row
        int32_t first[2] = {0, 0};   // first sector x, z
        int32_t count[2] = {1, 1};   // sectors along x, z
        int32_t value = 0;
        int32_t district = 0;
        int32_t line = 0;            // of grid.txt
    };
    std::vector<SectorBlock> blocks;
    // roads.txt
    std::vector<float> speeds;
    struct Profile {
        int32_t id = 0;
        int32_t lanes[2] = {1, 1};
        std::vector<float> items;  // offset, height, kind ...
    };
    std::vector<Profile> profiles;
    struct Junction {
        int32_t id = 0;
        int32_t kind = 0;
        IslandVec2 at;
        std::vector<int32_t> exits;
    };
    std::vector<Junction> junctions;
    std::vector<IslandRoadSource> roads;
    float segmentLength = 200.0f;
    // scenery.txt
    std::string treeName = "TREE";
    float tree[4] = {0.3f, 3.0f, 2.0f, 5.0f};  // trunk radius, trunk height, crown radius, crown height
    uint8_t treeColours[2][3] = {};
    uint32_t scatterSeed = 1;
    float scatterSpacing = 40.0f;
    float scatterClearance = 25.0f;
    float scatterLowest = 1.0f;
    int32_t scatterMost = 100;
    float scatterScale[2] = {1.0f, 1.0f};
    // The shop's entry cut-scene, from the cut-scene sources beside the island's ("../cinematics"; none
    // without them): the cinematic's name and its source, then each scene file its references name
    // (name, source).
    struct CinematicSource {
        std::string name;
        std::string source;
        std::vector<std::pair<std::string, std::string>> scenes;
    };
    CinematicSource shopEntryCinematic;
    // The named places: name (also its bank's), type, sub-type, position on the ground, logos of its bank.
    struct SpotSource {
        std::string name;
        int32_t type = 0;
        int32_t subType = 0;
        float x = 0.0f, z = 0.0f;
        int32_t logos = 0;
        // A house or an agency is known by the hashcode of its database name: the spot's id when set,
        // else the id of its name.
        std::string keyName;
    };
    std::vector<SpotSource> spots;
    // car.txt
    std::string carBank = "Default";
    std::string rimFolder = "Default";
    std::string rimName = "Default_F_01";
    struct Box {
        float half[3];
        float centre[3];
    };
    std::vector<Box> bodyBoxes;
    float carMass = 1000.0f;
    float wheelRadius = 0.33f;
    float tyreWidth = 0.225f;
    float rimInches = 17.0f;  // the rim bank's rim across
    float wheelMass = 10.0f;
    struct Wheel {
        std::string name;
        float at[3];
    };
    std::vector<Wheel> wheels;
    std::vector<std::array<uint8_t, 3>> carColours;
    std::vector<float> torque;
    uint8_t cipherBlock[8] = {};
};

// The block holding a sector of the world grid, or null (the sector then has value 0 and district 0).
const IslandSources::SectorBlock* IslandSectorBlock(const IslandSources& sources, int32_t ax, int32_t az, int32_t sx,
                                                    int32_t sz);

// Reads the four sources of the folder (grid.txt, roads.txt, scenery.txt, car.txt); false with the
// file, line and reason of the first fault.
bool ReadIslandSources(const std::string& folder, IslandSources& out, std::string* error);

// The one height function every level of the terrain samples (world units): seeded hills inside the
// coast, falling to the sea floor across the shore band, flattened to the road level along the roads.
class IslandTerrain {
public:
    explicit IslandTerrain(const IslandSources& sources);
    float Height(float x, float z) const;
    float HeightAt(float x, float z, float roadDistance) const;  // with the road distance known
    float LandHeight(float x, float z) const;    // without the road corridor
    float RoadDistance(float x, float z) const;  // to the nearest road centre line, at most 64
    float CoastDepth(float x, float z) const;    // signed distance inside the coast
    float LandFactor(float x, float z) const;    // 0 at the coast, 1 past the shore band
    float CorridorFactor(float roadDistance) const;  // 1 on the flat corridor, 0 past its blend
    bool IsLand(float x, float z) const;
    const std::vector<IslandVec2>& RoadLine() const { return line; }

private:
    const IslandSources& src;
    std::vector<IslandVec2> line;        // the roads' centre lines, densely sampled
    std::vector<uint32_t> segmentEnds;   // the sample each centre-line segment ends at
    std::vector<std::vector<uint32_t>> buckets;  // segments by 64-unit bucket of their start
    float bucketX0 = 0.0f, bucketZ0 = 0.0f;
    int32_t bucketsX = 0, bucketsZ = 0;
};

// The road surface's height above the road level (the flat corridor of the terrain).
constexpr float kIslandRoadLift = 0.05f;
// The minimap's pictures: a texture of this name in the common banks (the whole world) and in the area
// bank (that area), this many texels a side (half of it in the reduced common bank).
constexpr const char* kIslandMinimapTexture = "MINIMAP";
constexpr uint32_t kIslandMinimapSize = 256;

// The road as drawn in the sector square from (x0, z0), sector-local: the profile's cross-section swept
// along the centre line's steps whose middle lies in the square, coloured per vertex (asphalt, markings,
// kerbs), at the road surface's height. Not `detailed` (the areas' distant roads): one asphalt strip
// over the whole width. Empty when no step lies there.
struct MeshDesc;
MeshDesc IslandRoadDisplayMesh(const IslandSources& sources, const std::vector<IslandVec2>& line, float x0, float z0,
                               bool detailed);

// A road's curve as cubic segments: its first point, then the two handles and the end of each segment.
std::vector<IslandVec2> IslandRoadCurve(const IslandRoadSource& road, float segmentLength);

// The road-section records (world units, at the surface height) of the roads' curve segments whose
// middle lies in the sector square from (x0, z0); ids count the segments of all roads in order from 1,
// bytes 210 and 211 are the road id and the segment's index. False with the reason for a road whose
// profile gives no cross-section.
bool IslandRoadSections(const IslandSources& sources, float x0, float z0, float surfaceHeight, ByteBuffer& out,
                        std::string* error);

// A land sector's collision entries (kind 5) from its road surface (sector-local triangles): the road
// mesh (type 27: the kerbs' vertical faces along the surface's outer edges) and the road sector (type
// 4: IslandRoadSections and the surface as one road-surface body at the sector origin). Nothing for a
// sector without road; false with the reason when a piece cannot be made.
struct MeshDesc;
struct WorldBankEntry;
bool IslandSectorCollision(const IslandSources& sources, float x0, float z0, const MeshDesc& roadSurface,
                           std::vector<WorldBankEntry>& entries, std::string* error);

// A land sector's world objects (kind 5 type 5): a fixed box around the trunk of each of its trees
// (sector-local, from the tree's size in the scenery source and the instance's scale). Nothing for a
// sector without trees.
struct PlacementGroupSpec;
bool IslandTreeCollision(const IslandSources& sources, const PlacementGroupSpec& trees,
                         std::vector<WorldBankEntry>& entries, std::string* error);

// The road network's description as the road writer takes it (world units, the road level's height).
struct RoadNetworkDesc;
bool IslandRoadNetwork(const IslandSources& sources, RoadNetworkDesc& out, std::string* error);

// The tyre bank among the island's files, under the data root.
constexpr const char* kIslandTyreBank = "Physics/tires.bnk";
// The mechanism library, under the data root.
constexpr const char* kIslandMechanismLibrary = "Physics/Library.dhk";

// One file written: its path relative to the data root, its size, and whether its bytes changed.
struct IslandFile {
    std::string path;
    size_t size = 0;
    bool written = false;
};

// Builds the island from the sources of `sourceFolder` under `dataRoot` (ending with '/'); false with
// the reason. `files` lists every file of the island in the order written.
bool BuildIsland(const std::string& sourceFolder, const std::string& dataRoot, std::vector<IslandFile>* files,
                 std::string* error);

// The same files kept in memory (path under the data root, bytes), nothing written: the fuzz seeds.
struct IslandImage {
    std::string path;
    ByteBuffer bytes;
};
bool BuildIslandImages(const std::string& sourceFolder, std::vector<IslandImage>& out, std::string* error);

// The spot bank "IsleSpt.bnk" (the spot table, then the spot data of each sector holding spots) and
// one bank a spot that is not a challenge ("Spots/<name>.bnk", its logos); false with the reason.
struct IslandSpotFiles {
    ByteBuffer spotBank;
    std::vector<std::pair<std::string, ByteBuffer>> banks;  // spot name, bank
    // The map screens' pictures, one a spot: "<name>_<area x><area z><sector x><sector z>", bank.
    std::vector<std::pair<std::string, ByteBuffer>> pictures;
    // The spots screen's pictures ("FrontEnd/AllRes/SpotsScr.bnk"): the default picture "undf", shown for a
    // spot whose own picture cannot be read.
    ByteBuffer spotsScreen;
    // The scenaric spots' pack "Scenarics/Packs/pack_spots.bnk": a marker template ("SPTM") for each
    // kind of spot of the island (a house's for sale and owned).
    ByteBuffer markerPack;
};
// The spots screen's picture set "FrontEnd/AllRes/SpotsScr.bnk": the default picture "undf".
bool IslandSpotsScreen(ByteBuffer& out, std::string* error);
bool IslandSpots(const IslandSources& sources, const IslandTerrain& terrain, IslandSpotFiles& out,
                 std::string* error);

// The island's placed scenaric actors: the world packs "Scenarics/Missions/packs/worldactors.bnk" (no
// objects) and "Scenarics/Packs/worldlifeset.bnk" (the actor templates, each drawn with the model of its
// name; the traffic lights "TrafficLight_0" and "TrafficLight_1" of type "TRLI", light ids 0 and 1, with the
// hierarchy of their name: a post, and the lamps "R", "O" and "G"; the parked-car position "LoopParkedCar"
// of type "CARP", kind 5, naming the traffic's database row 902), and a land sector's actor entry (kind 5
// type 14): signposts standing beside its roads, a traffic light at each approach of a junction with
// lights, on the right of the traffic coming in, and three parked-car positions in a row on the inner verge
// of the loop's east half, 800, 808 and 816 units north of its south-east corner, 10 units west of its
// centre line, facing north; sector-local, heights quantised between `floor` and `ceiling`. Empty when
// the sector has none of them.
bool IslandWorldPacks(ByteBuffer& worldActors, ByteBuffer& lifeSet, std::string* error);
// The turn boards that block a forced route's side roads, into a challenge bank: the actor templates
// "SS_VirG_act" (the left board) and "SS_VirD_act" (the right board), of type "ACTS", each drawn with
// the model of its name from an object bank of that key: a red board across a lane on two legs, its
// white band on the side the route lies.
class ScenaricBankWriter;
bool IslandTurnBoards(ScenaricBankWriter& writer, uint64_t modelsKey, std::string* error);
// The world's fixed scenaric banks beside the spots' and the world packs (path, bank): the world's
// scenario "Scenarics/Missions/scworld.bnk" (a countdown, and a zone over the start area made of one box
// volume), the empty packs the scenaric service installs at start, and the test challenge bank
// "Scenarics/Packs/pack_cp_test.bnk" (a checkpoint gate template of each kind and width class) and
// "Scenarics/Packs/pack_cp_virtual.bnk" (the missions' gates of kinds 1 to 3 and a car park); and the
// pass-by sound "Scenarics/woosh.wav".
bool IslandScenaricBanks(std::vector<std::pair<std::string, ByteBuffer>>& banks, std::string* error);
ByteBuffer IslandSectorActors(const IslandSources& sources, const IslandTerrain& terrain, float x0, float z0,
                              float floor, float ceiling);
// A cut-scene file built from its source: its name (the entry name the game finds it by) and bytes.
struct IslandCinematicFile {
    std::string name;
    ByteBuffer bytes;
};
// Where a spot stands, for the content of its bank: its position, whether it is a shop, and the
// ground's height at a world point (null: the ground lies at the spot's height).
struct IslandSpotFrame {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    bool shop = false;
    std::function<float(float x, float z)> ground;
    // A shop's entry cut-scene: the cinematic file first, then its scene files (none: no cut-scene).
    std::vector<IslandCinematicFile> entryCinematic;
};
// The scenaric content of a spot's bank (its entries come first in that bank): one actor, a board
// standing 6 units from the spot along the spot's z axis, drawn with its own model. A shop's bank also
// places a kiosk beside the shop (a model instance, no scenaric object) and two crates, props with box
// bodies of the bank's physics data set, on the verge of the loop road 30 units west of the spot, north
// of them two parked-car positions ('CARP', kind 5) naming the traffic's database row 902, and its entry
// cut-scene (a skippable 'CINE' of the cinematic's name, its files in the cut-scene key tables).
bool IslandSpotContent(std::vector<WorldBankEntry>& content, const IslandSpotFrame& frame, std::string* error);

// Pieces of the island's banks: the "PST" table of the common bank, the ".PMI" image of a land sector
// (area-local sector x and z), and a bank holding only that sector's heightmap entries. Unlike the files,
// the pieces key names in the caller's hash form (a reader on its own configuration reads them back).
ByteBuffer IslandBoundsTable(const IslandSources& sources);
ByteBuffer IslandPlacementImage(const IslandSources& sources, const IslandTerrain& terrain, int32_t sx, int32_t sz);
bool IslandSectorHeightmapBank(const IslandSources& sources, const IslandTerrain& terrain, int32_t sx, int32_t sz,
                               ByteBuffer& out, std::string* error);

// The island's ambient life. A sector's zone block: one square zone of `size` from (x0, z0) of the
// environment of that index. "common.xmb": the kinds of place (0 countryside, class 3; 1 town, class 2;
// 2 coast, class 4). The birds' bank. Empty with the reason when a writer refuses.
constexpr int32_t kIslandCountryside = 0;
ByteBuffer IslandZoneBlock(float x0, float z0, float size, int32_t environment);
ByteBuffer IslandAmbianceCommon(std::string* error);
ByteBuffer IslandBirdsBank(std::string* error);

// The world's fixed scenaric banks that the scenaric service installs at start: the world's scenario
// "scworld" (a countdown and a zone over the start area) and the packs that nothing fills yet, written
// empty so that each bank loads.

#include "islandbuilder/IslandBuilder.h"
#include "qvRender/qvRenderHash.h"
#include "scenaricbankwriter/ScenaricBankWriter.h"
#include "scenaricbankwriter/ScenaricWorldRecords.h"

namespace {

// Where the built-in game script starts a game ("DEFAULTSTARTPOSITION").
constexpr float kStartX = 8600.0f;
constexpr float kStartY = 4.0f;
constexpr float kStartZ = 7994.75f;
// The start area's box: wide enough for the car's first metres on the loop road.
constexpr float kStartAreaWidth = 160.0f;
constexpr float kStartAreaHeight = 60.0f;
constexpr uint32_t kCountdownSeconds = 3;

constexpr const char* kZoneName = "StartZone";
constexpr const char* kZoneVolumeName = "StartZoneVolume";
constexpr const char* kCountdownName = "StartCountdown";

struct EmptyBank {
    const char* path;
    uint64_t key;
};
constexpr EmptyBank kEmptyBanks[] = {
    {"Scenarics/Missions/packs/pack_cinematiks.bnk", 0x5B0B000000000000ull},
    {"Scenarics/Missions/extrachallenges.bnk", 0x5B0C000000000000ull},
    {"Scenarics/pedestrian/scenaric_pedestrian.bnk", 0x5B0D000000000000ull},
    {"Scenarics/Packs/aircrafts.bnk", 0x5B0E000000000000ull},
    {"Scenarics/Packs/boats.bnk", 0x5B0F000000000000ull},
    {"Scenarics/world_aircrafts.bnk", 0x5B10000000000000ull},
    {"Scenarics/world_boats.bnk", 0x5B11000000000000ull},
};
constexpr uint64_t kWorldScenarioKey = 0x5B0A000000000000ull;

ScenaricObjectSpec Named(const char* name, const char (&code)[5]) {
    ScenaricObjectSpec object;
    object.name = name;
    object.typeCode = ScenaricTypeCode(code);
    object.key = qvRenderHashName(name);
    return object;
}

bool WorldScenario(ByteBuffer& out, std::string* error) {
    ScenaricBankWriter world;
    world.key = kWorldScenarioKey;
    ScenaricObjectSpec volume = Named(kZoneVolumeName, "VELU");
    volume.position[0] = kStartX;
    volume.position[1] = kStartY;
    volume.position[2] = kStartZ;
    const float local[16] = {kStartAreaWidth, 0, 0, 0, 0, kStartAreaHeight, 0, 0, 0, 0, kStartAreaWidth, 0, 0, 0, 0, 1};
    volume.record = EncodeVolume(local, kVolumeShapeBox, world.version);
    ScenaricObjectSpec zone = Named(kZoneName, "ZONE");
    zone.position[0] = kStartX;
    zone.position[1] = kStartY;
    zone.position[2] = kStartZ;
    zone.record = EncodeZone({volume.key}, {}, world.version);
    ScenaricObjectSpec countdown = Named(kCountdownName, "321G");
    countdown.record = EncodeCountdownData(kCountdownSeconds, {}, zone.key, 0, world.version);
    world.Add(volume);
    world.Add(zone);
    world.Add(countdown);
    return world.Build(out, error);
}

}  // namespace

bool IslandScenaricBanks(std::vector<std::pair<std::string, ByteBuffer>>& banks, std::string* error) {
    ByteBuffer image;
    if (!WorldScenario(image, error)) {
        return false;
    }
    banks.emplace_back("Scenarics/Missions/scworld.bnk", image);
    for (const EmptyBank& empty : kEmptyBanks) {
        ScenaricBankWriter writer;
        writer.key = empty.key;
        if (!writer.Build(image, error)) {
            return false;
        }
        banks.emplace_back(empty.path, image);
    }
    return true;
}

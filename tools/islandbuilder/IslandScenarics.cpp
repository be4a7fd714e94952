// The world's fixed scenaric banks that the scenaric service installs at start: the world's scenario
// "scworld" (a countdown and a zone over the start area), the passenger missions "extrachallenges" (a
// shop girl and a convoy beside the loop road) and the packs that nothing fills yet, written empty so
// that each bank loads. Beside them the test challenge bank "pack_cp_test": a gate template of
// each checkpoint kind and width class; and the challenge bank of the missions "pack_cp_virtual": the
// gate templates of the start, the finish, the checkpoints and the radars for both width classes, a
// car park and the two turn boards of a forced route; the figures' bank "avatarsdriver" with the driver figure's template;
// and the avatar service's two banks of animation sets: "facemodifset" (the face modifiers, entry 20 of
// the men's faces and 21 of the women's) and "lod_bod_anim" (the set "LOD_pose" whose entry 1 poses the
// bodies drawn into the impostor pictures).
// Beside the banks, the pass-by sound "Scenarics/woosh.wav": a swell of low-passed noise.

#include <iterator>
#include <string>
#include <vector>

#include "avatarbankwriter/AvatarBankWriter.h"
#include "islandbuilder/IslandBuilder.h"
#include "scenaricbankwriter/ExtraChallengeRecords.h"
#include "scenaricbankwriter/ScenaricBankWriter.h"
#include "scenaricbankwriter/ScenaricRecords.h"
#include "scenaricbankwriter/ScenaricWorldRecords.h"
#include "scenaricbankwriter/VehicleActorRecords.h"
#include "soundwriter/SoundSynth.h"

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
    {"Scenarics/pedestrian/scenaric_pedestrian.bnk", 0x5B0D000000000000ull},
    {"Scenarics/Packs/aircrafts.bnk", 0x5B0E000000000000ull},
    {"Scenarics/Packs/boats.bnk", 0x5B0F000000000000ull},
    {"Scenarics/world_aircrafts.bnk", 0x5B10000000000000ull},
    {"Scenarics/world_boats.bnk", 0x5B11000000000000ull},
    {"Scenarics/Cinematics/ExtraChallengesCine_Intro.bnk", 0x5B13000000000000ull},
    {"Scenarics/Cinematics/ExtraChallengesCine_Outro.bnk", 0x5B14000000000000ull},
};
// The pass-by sound: noise under a low-pass, rising and falling as a car goes by a tree.
constexpr double kWooshCutoff = 1800.0;
constexpr double kWooshSeconds = 0.8;
constexpr double kWooshAmplitude = 12000.0;
constexpr double kWooshRise = 0.35;
constexpr double kWooshFall = 0.4;
constexpr int32_t kWooshRate = 22050;
constexpr uint32_t kWooshSeed = 0x57000;
constexpr uint64_t kWorldScenarioKey = 0x5B0A000000000000ull;
constexpr uint64_t kAvatarsKey = 0x5B15000000000000ull;
constexpr const char* kSeatedClipName = "DRV_SEATED";
constexpr uint64_t kFaceModifiersKey = 0x5B16000000000000ull;
constexpr uint64_t kLodPosesKey = 0x5B17000000000000ull;
// The entries the avatar service asks for: the face modifiers of men and of women, the low-detail pose.
constexpr uint32_t kMaleFaceModifiers = 20;
constexpr uint32_t kFemaleFaceModifiers = 21;
constexpr uint32_t kLodPoseEntry = 1;
constexpr uint64_t kExtraChallengesKey = 0x5B0C000000000000ull;
// The passenger missions beside the loop road's south side (its centre line at z 8000): a shop girl
// west of the start (mission 0) and a convoy on the east half, both on the verge inside the loop.
constexpr float kMissionVergeZ = 8013.0f;
constexpr float kShopGirlX = 8480.0f;
constexpr float kConvoyX = 10000.0f;
constexpr uint32_t kShopGirlSeatWish = 1;
constexpr uint32_t kConvoyCarId = 101;  // the island's car
constexpr uint64_t kTestCheckpointsKey = 0x5B12000000000000ull;
constexpr uint64_t kVirtualCheckpointsKey = 0x5B13000000000000ull;
constexpr uint32_t kMissionCarParkKind = 1;  // the car park a mission starts at

// The gate templates' gates: upright planes across the road, as wide as a road of two lanes (narrow)
// or of four with its kerbs (wide), high enough for a lorry.
constexpr float kGateNarrowWidth = 9.0f;
constexpr float kGateWideWidth = 17.0f;
constexpr float kGateHeight = 6.0f;
struct GateKind {
    int32_t kind;
    const char* name;
};
constexpr GateKind kGateKinds[] = {{1, "Start"}, {2, "Finish"}, {3, "Checkpoint"}, {4, "Radar"}};
constexpr int32_t kMissionGateKinds = 4;  // the missions' bank: the radar too

ScenaricObjectSpec Named(const char* name, const char (&code)[5]) {
    return ScenaricNamedObject(name, ScenaricTypeCode(code));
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
    zone.record = EncodeNamedZone({kZoneVolumeName}, {}, world.version);
    ScenaricObjectSpec countdown = Named(kCountdownName, "321G");
    countdown.record = EncodeNamedCountdownData(kCountdownSeconds, {}, kZoneName, "", world.version);
    world.Add(volume);
    world.Add(zone);
    world.Add(countdown);
    return world.Build(out, error);
}

ScenaricObjectSpec Mission(const char* name, const char (&code)[5], float x, ExtraChallengeSpec spec,
                           uint32_t version) {
    ScenaricObjectSpec object = Named(name, code);
    object.position[0] = x;
    object.position[1] = kStartY;
    object.position[2] = kMissionVergeZ;
    spec.typeCode = ScenaricTypeCode(code);
    spec.placePosition[0] = x;
    spec.placePosition[1] = kStartY;
    spec.placePosition[2] = kMissionVergeZ;
    object.record = EncodeExtraChallenge(spec, version);
    return object;
}

bool ExtraChallenges(ByteBuffer& out, std::string* error) {
    ScenaricBankWriter bank;
    bank.key = kExtraChallengesKey;
    ExtraChallengeSpec girl;
    girl.radius = 10.0f;
    girl.style = "shopgirl";
    girl.passengerName = "Lea";
    girl.seatWish = kShopGirlSeatWish;
    bank.Add(Mission("ShopGirl_01", "SHOG", kShopGirlX, girl, bank.version));
    ExtraChallengeSpec convoy;
    convoy.style = "driver";
    convoy.passengerName = "Convoy";
    convoy.secondStyle = "driver";
    convoy.values[1] = kConvoyCarId;
    bank.Add(Mission("Convoy_01", "CVOY", kConvoyX, convoy, bank.version));
    return bank.Build(out, error);
}

// A gate template of each of the first `kinds` kinds (1 start, 2 finish, 3 checkpoint, 4 radar) and of
// each width class (0 narrow, 1 wide), each with its gate and the two side posts; with `carPark`, a car
// park template and the turn boards too.
bool Checkpoints(ByteBuffer& out, uint64_t key, int32_t kinds, bool carPark, std::string* error) {
    ScenaricBankWriter bank;
    bank.key = key;
    const char* gateNames[2] = {"GateNarrow", "GateWide"};
    ScenaricObjectSpec gates[2] = {Named(gateNames[0], "VELU"), Named(gateNames[1], "VELU")};
    const float widths[2] = {kGateNarrowWidth, kGateWideWidth};
    for (int32_t wide = 0; wide < 2; ++wide) {
        const float local[16] = {widths[wide], 0, 0, 0, 0, kGateHeight, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        gates[wide].record = EncodeVolume(local, kVolumeShapeGate, bank.version);
        bank.Add(gates[wide]);
    }
    constexpr const char* kPostName = "GatePost";
    ScenaricObjectSpec post = Named(kPostName, "_ACT");
    post.record = EncodeActorFields(bank.version);
    bank.Add(post);
    for (int32_t k = 0; k < kinds; ++k) {
        const GateKind& kind = kGateKinds[k];
        for (int32_t wide = 0; wide < 2; ++wide) {
            const std::string name = std::string("Gate_") + kind.name + (wide != 0 ? "_Wide" : "_Narrow");
            ScenaricObjectSpec gate = Named(name.c_str(), "CHPT");
            NamedCheckpointSpec spec;
            spec.gate = gateNames[wide];
            spec.groupKey = kind.kind;
            spec.taken = static_cast<uint32_t>(wide);
            spec.posts[0] = kPostName;
            spec.posts[1] = kPostName;
            gate.record = EncodeNamedCheckpoint(spec, bank.version);
            bank.Add(gate);
        }
    }
    if (carPark) {
        ScenaricObjectSpec park = Named("CarPark", "CARP");
        park.record = EncodeCarPosition(0, kMissionCarParkKind, bank.version);
        bank.Add(park);
        if (!IslandTurnBoards(bank, key | 1, error)) {
            return false;
        }
    }
    return bank.Build(out, error);
}

// The figures that sit in cars: the driver figure's template (the player's and the other drivers').
bool Avatars(ByteBuffer& out, std::string* error) {
    ScenaricBankWriter bank;
    bank.key = kAvatarsKey;
    const ByteBuffer seated = AvatarBuildSeatedClip();
    if (seated.empty()) {
        if (error) {
            *error = "avatars: the seated clip could not be written";
        }
        return false;
    }
    const uint64_t seatedKey = ScenaricNameKey(kSeatedClipName);
    bank.AddKeyedEntry({kScenaricAnimationTable, seatedKey, EncodeAnimationEntry(seated)});
    ScenaricObjectSpec driver = Named("Driver", "AVPL");
    driver.record = EncodeAvatarDriver(bank.version, {seatedKey});
    bank.Add(driver);
    return bank.Build(out, error);
}

// A bank of one animation set: each entry's id with its clip, the clips in the bank's animation table.
struct AnimationSetClip {
    uint32_t id;
    const char* clipName;
    ByteBuffer clip;
};
bool AnimationSetBank(uint64_t key, const char* setName, const std::vector<AnimationSetClip>& entries, ByteBuffer& out,
                      std::string* error) {
    ScenaricBankWriter bank;
    bank.key = key;
    std::vector<AnimationSetEntrySpec> set;
    for (const AnimationSetClip& entry : entries) {
        if (entry.clip.empty()) {
            if (error) {
                *error = std::string(setName) + ": the clip " + entry.clipName + " could not be written";
            }
            return false;
        }
        const uint64_t clipKey = ScenaricNameKey(entry.clipName);
        bank.AddKeyedEntry({kScenaricAnimationTable, clipKey, EncodeAnimationEntry(entry.clip)});
        set.push_back({entry.id, {clipKey}});
    }
    ScenaricObjectSpec object = Named(setName, "ANMS");
    object.record = EncodeAnimationSet(set, bank.version);
    bank.Add(object);
    return bank.Build(out, error);
}

}  // namespace

bool IslandScenaricBanks(std::vector<std::pair<std::string, ByteBuffer>>& banks, std::string* error) {
    ByteBuffer image;
    if (!WorldScenario(image, error)) {
        return false;
    }
    banks.emplace_back("Scenarics/Missions/scworld.bnk", image);
    if (!Checkpoints(image, kTestCheckpointsKey, static_cast<int32_t>(std::size(kGateKinds)), false, error)) {
        return false;
    }
    banks.emplace_back("Scenarics/Packs/pack_cp_test.bnk", image);
    if (!Checkpoints(image, kVirtualCheckpointsKey, kMissionGateKinds, true, error)) {
        return false;
    }
    banks.emplace_back("Scenarics/Packs/pack_cp_virtual.bnk", image);
    if (!ExtraChallenges(image, error)) {
        return false;
    }
    banks.emplace_back("Scenarics/Missions/extrachallenges.bnk", image);
    if (!Avatars(image, error)) {
        return false;
    }
    banks.emplace_back("Scenarics/Avatars/avatarsdriver.bnk", image);
    const ByteBuffer face = AvatarBuildFaceModifierClip();
    if (!AnimationSetBank(kFaceModifiersKey, "FaceModifiers",
                          {{kMaleFaceModifiers, "FACE_MAN", face}, {kFemaleFaceModifiers, "FACE_WOMAN", face}},
                          image, error)) {
        return false;
    }
    banks.emplace_back("Scenarics/Avatars/facemodifset.bnk", image);
    if (!AnimationSetBank(kLodPosesKey, "LOD_pose", {{kLodPoseEntry, "LOD_BODY_POSE", AvatarBuildLodPoseClip()}},
                          image, error)) {
        return false;
    }
    banks.emplace_back("Scenarics/Avatars/lod_bod_anim.bnk", image);
    for (const EmptyBank& empty : kEmptyBanks) {
        ScenaricBankWriter writer;
        writer.key = empty.key;
        if (!writer.Build(image, error)) {
            return false;
        }
        banks.emplace_back(empty.path, image);
    }
    std::vector<double> woosh = SoundNoise(kWooshCutoff, kWooshSeconds, kWooshAmplitude, kWooshRate, kWooshSeed);
    SoundEnvelope(woosh, kWooshRise, kWooshFall, kWooshRate);
    banks.emplace_back("Scenarics/woosh.wav", SoundWriteWavePCM(SoundMakeWave(woosh, 1, kWooshRate)));
    return true;
}

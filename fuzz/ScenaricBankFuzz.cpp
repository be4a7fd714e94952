// Scenaric banks: the image is parsed and resolved as the scenaric service does with a loaded bank.
// A refused image leaves the bank empty; an accepted one names only objects of known types and model
// instances with their names, and unloading it leaves it empty again, its object banks' device
// buffers given back. The same image read as a spot's content makes its actors, which go with it.

#include <memory>

#include "FuzzHarness.h"
#include "FuzzQuietLog.h"
#include "FuzzRender.h"
#include "cars/VehicleActors.h"
#include "frame/GGameLibrary.h"
#include "qvPhys/qvPhysData.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvRender/qvRenderTexAnim.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/ObjectBankWriter.h"
#include "resimagebuilder/TextureImageWriter.h"
#include "scenaric/Entity.h"
#include "scenaric/MngActor.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCBankKeyValues.h"
#include "scenaric/SCObjectFactory.h"
#include "scenaric/SCSpotContent.h"
#include "scenaric/SCSpotMesh.h"
#include "scenaric/SCTypeCode.h"
#include "scenaric/ZoneManager.h"
#include "scenaricbankwriter/ScenaricRecords.h"
#include "scenaricbankwriter/ScenaricWorldRecords.h"
#include "scenaricbankwriter/VehicleActorRecords.h"
#include "worldbankwriter/SpotBankWriter.h"

namespace {

// Takes one image through three uses: a bank loaded without an owner, the same bank loaded again
// for an owner, and a spot's content. FuzzScenaricBank notes the render holdings first, inspects
// what the first load resolved, and after the last use expects the holdings to be back where they
// were. SeedScenaricBank writes banks of several versions through Object and AddSeedResources,
// each once on its own and once inside a spot's bank. Both sides share this key: the seeds store
// their key table entries under it and the checks look them up by it, so they must change
// together.
constexpr uint64_t kSeedDataKey = 0x1F;

ScenaricObjectSpec Object(const char* name, uint32_t code, uint64_t key, ByteBuffer record) {
    ScenaricObjectSpec spec;
    spec.name = name;
    spec.typeCode = code;
    spec.key = key;
    spec.record = std::move(record);
    return spec;
}

// A texture animation image: "ANM!" (version 1.1, 4 bytes, the hashcode), "DATA", "EOF!".
ByteBuffer SeedTextureAnimation() {
    // The 16 is a little-endian length: the four words written by the loop below take 4 x 4 bytes.
    ByteBuffer out = {'A', 'N', 'M', '!', 16, 0, 0, 0};
    for (uint32_t word : {kRenderTexAnimVersion, 0u, 0x99u, 0u}) {
        // Words go out lowest byte first, so 0x99 becomes 99 00 00 00.
        for (int shift = 0; shift < 32; shift += 8) {
            out.push_back(static_cast<uint8_t>(word >> shift));
        }
    }
    // "DATA" carries length 4 for the bytes 1 to 4, and "EOF!" carries length 0.
    out.insert(out.end(), {'D', 'A', 'T', 'A', 4, 0, 0, 0, 1, 2, 3, 4, 'E', 'O', 'F', '!', 0, 0, 0, 0});
    return out;
}

// A texture, a model naming it and a geometry bank, keyed kSeedDataKey in their key tables.
void AddSeedResources(ScenaricBankWriter& writer, const MeshDesc& mesh) {
    std::string error;
    // One hash serves as the texture's name, the material's key and the slot's texture reference;
    // the model finds its texture because these agree.
    const uint64_t name = qvRenderHashName("Sign");
    const ByteBuffer texture =
        TextureBuildImage({TexturePixels{4, 4, std::vector<uint32_t>(16, 0xFF808080u)}}, TextureImageDesc{name, 1}, &error);
    MaterialDesc material;
    material.key = name;
    material.family = kRenderFamilyDefault;
    MaterialSlotDesc slot;
    slot.texture = name;
    material.layers = {{slot}};
    // The same key can stand in four tables because a lookup names the table as well as the key.
    writer.AddKeyedEntry({kSCKeyTableTextures, kSeedDataKey, texture});
    writer.AddKeyedEntry({kSCKeyTableModels, kSeedDataKey, MaterialBuildImage({material}, &error)});
    writer.AddKeyedEntry({kSCKeyTableGeometries, kSeedDataKey, BuildGeometryImage({mesh})});
    writer.AddKeyedEntry({kSCKeyTableTextureAnimations, kSeedDataKey, SeedTextureAnimation()});
}

}  // namespace

bool FuzzScenaricBank(const uint8_t* data, size_t size) {
    // The log channel is static because the global library still points to it after this function
    // returns.
    static FuzzQuietLog quiet;
    g_gameLibrary.logChannel = &quiet;
    // Registration runs once per process, ahead of the first load, while its result is checked on
    // every input.
    static const bool registered = RegisterVehicleActors();
    FUZZ_CHECK(registered, "the vehicle actors are not registered");
    // The holdings must be taken before the first load, because the last check compares against
    // them.
    const FuzzRenderHoldings before = FuzzRenderNextInput();
    SCBank bank;
    const bool accepted = bank.LoadFromMemory(data, static_cast<uint32_t>(size), 0, nullptr);
    if (!accepted) {
        // Refusal may come after part of the image was read, so the bank must be seen to be empty,
        // not just reported as refused.
        FUZZ_CHECK(bank.state == kSCBankEmpty && bank.GetObjectCount() == 0, "a refused bank kept objects");
        return false;
    }
    for (int32_t i = 0; i < bank.GetObjectCount(); ++i) {
        const Entity* object = bank.GetObject(i);
        // A missing object is allowed here; one that exists must have a type whose size is known,
        // since SCObjectSize gives 0 otherwise.
        FUZZ_CHECK(!object || SCObjectSize(object->GetTypeCode()) != 0, "an object of an unknown type");
    }
    for (int32_t i = 0; i < bank.GetModelInstanceCount(); ++i) {
        const SCModelInstance* instance = bank.GetModelInstance(i);
        FUZZ_CHECK(instance && instance->name && instance->bank == &bank, "a model instance without its name");
    }
    // These tables give plain bytes of the image, so a value that is found must point into the
    // caller's buffer. Other keys than the seeds' are not looked up.
    for (int32_t table : {kSCKeyTableDataRecords, kSCKeyTableSounds, kSCKeyTableCinematicData}) {
        const uint8_t* value = bank.FindItem(table, kSeedDataKey);
        FUZZ_CHECK(!value || (value >= data && value < data + size), "a key table's value outside the image");
    }
    FUZZ_CHECK(bank.GetModels().GetInstalledCount() >= 0, "a negative count of object banks");
    for (int32_t i = 0; i < bank.GetPathCount(); ++i) {
        const SCBankPath* path = bank.GetPath(i);
        // The position key pointer must be null exactly when the count is 0. For rotations only
        // the sign of the count is checked.
        FUZZ_CHECK(path && path->GetPath().positionKeyCount >= 0 && path->GetPath().rotationKeyCount >= 0 &&
                       (path->GetPath().positionKeyCount == 0) == (path->GetPath().positionKeys == nullptr),
                   "a path whose keys do not match its counts");
    }
    for (int32_t i = 0; i < bank.GetSoundDescCount(); ++i) {
        const SCSoundDesc* desc = bank.GetSoundDesc(i);
        // The reference covers eight bytes, so the latest start allowed is data + size - 8. A
        // description without a sound has a null reference and passes.
        FUZZ_CHECK(!desc || !desc->soundRef || (desc->soundRef >= data && desc->soundRef + 8 <= data + size),
                   "a sound description's key outside the image");
    }
    for (int32_t table : {kSCKeyTableTextures, kSCKeyTableModels, kSCKeyTableGeometries, kSCKeyTableTextureAnimations}) {
        // The cast is right for the texture animation table alone. The check below tests the table
        // first, so the handle is not dereferenced as an animation for the other three.
        const auto* handle = static_cast<const qvRenderTexAnim*>(bank.FindResource(table, kSeedDataKey));
        FUZZ_CHECK(table != kSCKeyTableTextureAnimations || !handle || handle->animation != nullptr,
                   "a texture animation without its record");
        // A handle that was found must be counted, so the table's count is at least 1; without
        // one, 0 is enough.
        FUZZ_CHECK(bank.GetModels().GetResourceCount(table) >= (handle != nullptr ? 1 : 0), "a handle not counted");
    }
    // The bank object outlives its contents: its model holder is still queried below to show that
    // the counts dropped to zero.
    bank.Unload();
    for (int32_t table : {kSCKeyTableTextures, kSCKeyTableModels, kSCKeyTableGeometries, kSCKeyTableTextureAnimations}) {
        FUZZ_CHECK(bank.GetModels().GetResourceCount(table) == 0, "an unloaded bank kept render resources");
    }
    const qvRenderResourceSet& resources = *bank.GetModels().GetResourceSet();
    FUZZ_CHECK(resources.textures.count == 0 && resources.models.count == 0 && resources.animations.count == 0,
               "an unloaded bank left resources registered");
    const qvRenderInstanceSet& instances = *bank.GetModels().GetInstanceSet();
    FUZZ_CHECK(instances.models.count == 0 && instances.geometries.count == 0,
               "an unloaded bank left object or geometry banks registered");
    // Loaded again for an owner: its copies are listed there, and none is left after the unload.
    {
        // Locals are destroyed in reverse order, so the zone manager outlives the owner, and both
        // are gone before the holdings are compared at the end.
        ZoneManager zones;
        MngActor owner;
        // A refusal of this second load is not reported as a failure, and the unload below runs in
        // either case.
        if (bank.LoadFromMemory(data, static_cast<uint32_t>(size), 0, nullptr, 0, &owner, false)) {
            // This is an upper bound, not an equality: the main list and both extra lists may hold
            // objects that give no copy.
            FUZZ_CHECK(owner.GetCount() <= bank.GetObjectCount() + bank.GetExtraObjectCount(SCBank::kExtraA) +
                                                bank.GetExtraObjectCount(SCBank::kExtraB),
                       "more copies than objects");
        }
        // The unload comes while the owner and the zones still exist, so that their counts can be
        // read afterwards.
        bank.Unload();
        FUZZ_CHECK(owner.GetCount() == 0 && zones.GetZoneCount() == 0 && zones.GetVolumeCount() == 0,
                   "an unloaded bank left copies of its objects listed");
    }
    // Checked after the second unload, so anything left behind by either load shows up here.
    FUZZ_CHECK(bank.state == kSCBankEmpty && bank.GetObjectCount() == 0, "an unloaded bank kept objects");
    FUZZ_CHECK(bank.GetPathCount() == 0 && bank.GetSoundDescCount() == 0,
               "an unloaded bank kept its paths or sound descriptions");
    FUZZ_CHECK(bank.GetModelInstanceCount() == 0 && !bank.lastInstance && !bank.headerString,
               "an unloaded bank kept its model instances or header strings");
    // As a spot's content: its actors are made and go with it.
    if (std::unique_ptr<SCSpotContent> content = SCSpotContent::Create(data, static_cast<uint32_t>(size))) {
        // The content belongs to the pointer declared in the condition, so it is destroyed at the
        // end of this block, before the final count of holdings.
        const int32_t made = content->Install(nullptr, nullptr);
        FUZZ_CHECK(made >= 0 && made <= kSCSpotActors, "a spot's content made too many actors");
        // Install was given no owner, so Attach may succeed only when there was nothing to hand
        // over, that is when made is 0.
        FUZZ_CHECK(content->Attach() == (made == 0), "a spot's actors went to no owner");
    }
    FUZZ_CHECK(bank.GetModels().GetInstalledCount() == 0, "an unloaded bank kept object banks");
    // This comparison has to stay last: both loads and the spot's content must have given
    // everything back by now.
    FUZZ_CHECK(FuzzRenderNow() == before, "an unloaded bank left device buffers or registered objects");
    return true;
}

void SeedScenaricBank(FuzzSeeds& out) {
    // Versions 4 and 17 lie below the limit of 18 tested further down, the other three above it,
    // so both record layouts are seeded.
    for (uint32_t version : {4u, 17u, 32u, 33u, 35u}) {
        ScenaricBankWriter writer;
        writer.version = version;
        writer.key = 0x1234;
        writer.headerStrings = {"Spot", "Island"};
        writer.AddModelInstance({"Kiosk", 0x1D, 0x1E});
        writer.AddKeyedEntry({kSCKeyTableDataRecords, kSeedDataKey, ByteBuffer(40, 1)});
        writer.AddKeyedEntry({kSCKeyTableSounds, kSeedDataKey, {1, 2, 3, 4}});
        // An animation and two data blocks, the second referring to it and to the first.
        writer.AddKeyedEntry({kSCKeyTableAnimations, kSeedDataKey, EncodeAnimationEntry(ByteBuffer(16, 2))});
        writer.AddKeyedEntry({kSCKeyTableDataBlocks, kSeedDataKey, EncodeDataBlock({4, 0, 0, 0, 7, 7, 7, 7}, {})});
        // The references at 0, 4, 8 and 12 step through the 16-byte block four bytes at a time.
        // The first two name the animation and the third the block above, by the key they share in
        // different tables.
        writer.AddKeyedEntry({kSCKeyTableDataBlocks, kSeedDataKey + 1,
                              EncodeDataBlock(ByteBuffer(16, 0), {{kSCRefsKindAnimation, true, {0, 4}, kSeedDataKey},
                                                                  {kSCRefsKindDataBlock, true, {8}, kSeedDataKey},
                                                                  {3, false, {12}, 0}})});
        // Many records below refer to this entity by its key 0x10, so changing the key would leave
        // those references without a target.
        writer.Add(Object("Point", kSCTypeEntity, 0x10, EncodeEntityFields(version)));
        // A prop whose shape is in the bank's physics data set, and one whose shape is not.
        ScenaricPhysicsSpec crate;
        crate.shapeKey = 0x20;
        crate.mass = 20.0f;
        writer.Add(Object("Crate", kSCTypeEntity, 0x1F, EncodeEntityFields(version, &crate)));
        // The spec is reused with its mass of 20; just the shape key changes, to one for which no
        // shape is added.
        crate.shapeKey = 0x21;
        writer.Add(Object("Lost", kSCTypeEntity, 0x20, EncodeEntityFields(version, &crate)));
        writer.AddPhysicsShape(ScenaricShapeSpec{0x20, kPhysShapeBox, {0.5f, 0.4f, 0.5f}});
        BoatPathSpec boats;
        // The three points name the same entity and differ in their other two values.
        boats.points = {{0x10, 1, 5.0f}, {0x10, 0, 0.0f}, {0x10, 2, 0.0f}};
        writer.Add(Object("Sea", kSCTypeBoatPath, 0x11, EncodeBoatPath(boats, version)));
        AircraftPathSpec air;
        air.points = {{0x10, 0}, {0x10, 2}, {0x10, 3}};
        air.optional[0] = 0x10;
        air.cinematic = 0x10;
        writer.Add(Object("Air", kSCTypeAircraftPath, 0x12, EncodeAircraftPath(air, version)));
        // The list names the entity 0x10 and the boat path 0x11 added above.
        writer.Add(Object("List", kSCTypeAmbianceList, 0x13, EncodeReferenceList({0x10, 0x11}, version)));
        FlagSpec flag;
        flag.references = {0x10};
        writer.Add(Object("Flag", kSCTypeFlag, 0x14, EncodeFlag(flag, version)));
        writer.Add(Object("Boat", kSCTypeBoat, 0x15, EncodeBoat(1, version)));
        writer.Add(Object("Plane", kSCTypeAircraft, 0x16, EncodeAircraft(0, version)));
        writer.Add(Object("Parked", kSCTypeCarPosition, 0x17, EncodeCarPosition(101, kCarPositionRecordKind, version)));
        writer.Add(Object("Barrier", kSCTypeRoadBarrier, 0x18, EncodeRoadBarrier(2, version)));
        writer.Add(Object("Light", kSCTypeTrafficLight, 0x19, EncodeTrafficLight(3, version)));
        writer.Add(Object("Lit", kSCTypeLitActor, 0x1A, EncodeLitActor(true, false, version)));
        writer.Add(Object("Marker", kSCTypeSpotMesh, 0x1B, EncodeSpotMesh(0, 1, version)));
        // The world's records: a volume, a zone of it, countdown data, a checkpoint gated by the
        // volume with posts, an animation set.
        const float box[16] = {4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
        // The matrix scales by 4 along each axis and has no translation. The key 0x20 comes back
        // in the zone's first list and as the checkpoint's gate, and the zone's own 0x21 in the
        // countdown record.
        writer.Add(Object("Area", SCTypeCode("VELU"), 0x20, EncodeVolume(box, kVolumeShapeBox, version)));
        writer.Add(Object("Zone", SCTypeCode("ZONE"), 0x21, EncodeZone({0x20}, {0x10}, version)));
        writer.Add(Object("Go", SCTypeCode("321G"), 0x22, EncodeCountdownData(3, {0x10, 0x11}, 0x21, 0, version)));
        CheckpointSpec checkpoint;
        checkpoint.gateKey = 0x20;
        checkpoint.groupKey = 3;
        checkpoint.taken = 1;
        // Two post keys are set, both to the entity 0x10; the others keep the spec's defaults.
        checkpoint.postKeys[0] = checkpoint.postKeys[1] = 0x10;
        checkpoint.refA = 0x1F;
        writer.Add(Object("Check", SCTypeCode("CHPT"), 0x23, EncodeCheckpoint(checkpoint, version)));
        writer.Add(Object("Moves", SCTypeCode("ANMS"), 0x24, EncodeAnimationSet({{1, {0x30, 0x31}}, {1, {}}}, version)));
        // The marker's model: a triangle keyed by its name.
        MeshDesc mesh;
        // Nine floats make three corners of three coordinates, matched by the three colours below.
        mesh.positions = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
        mesh.colours = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
        ObjectDesc model;
        model.key = qvRenderHashName("Marker");
        model.meshes.push_back(mesh);
        ObjectBankWriter models;
        models.AddObject(model);
        writer.AddObjectBank(ScenaricObjectBankSpec{0x1C, models.Build()});
        // The triangle is used a second time, now as a geometry bank in the key tables.
        AddSeedResources(writer, mesh);
        // A camera path, a sound description of the bank's sound, one without a sound, and an entity
        // naming the first (from version 18 its stored part carries the key).
        ScenaricPathSpec path;
        path.key = 0x40;
        path.values[0] = 4.0f;
        // Two position keys of eight values and one rotation key of five give the path non-zero
        // counts, so the check on its key pointer sees a real array.
        path.positions = {{0, 1, 2, 3, 1, 0, 0, 1}, {1, 4, 5, 6, 1, 0, 0, 1}};
        path.rotations = {{0, 0, 0, 0, 1}};
        writer.AddPath(path);
        ScenaricSoundDescSpec sound;
        sound.key = 0x41;
        // This is the key under which the four sound bytes were stored above, so the description
        // can be resolved within the bank.
        sound.soundKey = kSeedDataKey;
        writer.AddSoundDesc(sound);
        // The spec is reused: the sound key stays set and hasSound alone turns the sound off,
        // which seeds the case of a description without a reference.
        sound.key = 0x42;
        sound.hasSound = false;
        writer.AddSoundDesc(sound);
        // The tail is written by hand after the common fields: three 8-byte keys, for the camera
        // path, the entity and the boat path, then a 4-byte zero, 28 bytes in all. Their order is
        // part of the record.
        ByteBuffer tour = EncodeEntityFields(version);
        AppendU64(tour, 0x40);
        AppendU64(tour, 0x10);
        AppendU64(tour, 0x11);
        AppendU32(tour, 0);
        writer.Add(Object("Tour", SCTypeCode("BOTO"), 0x26, tour));
        // Sound emitters of the bank's sound and of a file, and a pedestrian.
        sound.hasSound = true;
        // hasSound was turned back on because both emitters encode the same spec, which still
        // carries the key 0x42.
        writer.Add(Object("Horn", SCTypeCode("SDEM"), 0x27, EncodeSoundEmitter(sound, version)));
        writer.Add(Object("Door", SCTypeCode("SDEN"), 0x28, EncodeStreamedSoundEmitter("door.wav", sound, version)));
        writer.Add(Object("Pietonne", SCTypeCode("PTDR"), 0x29, EncodePedestrian("Pietonne", version)));
        if (version >= 18) {
            ByteBuffer named = EncodeEntityFields(version);
            // The last eight bytes are cut and replaced by the description's key 0x41, so the
            // record keeps its length. Below version 18 this would overwrite some other field.
            named.resize(named.size() - 8);
            AppendU64(named, 0x41);
            writer.Add(Object("Noisy", kSCTypeEntity, 0x25, named));
        }
        FuzzSeed seed;
        seed.name = "scenaric" + std::to_string(version) + ".bnk";
        // A bank that cannot be built is left out of the seeds, and the spot version below is
        // still tried.
        if (writer.Build(seed.bytes)) {
            out.push_back(seed);
        }
        // The same bank carried by a spot's bank, before its logos.
        SpotBankSpec spot;
        spot.logos = 2;
        // The entries come from the same writer, so the spot's bank carries the objects, resources
        // and keys of the plain bank.
        for (ScenaricEntrySpec& e : writer.BuildEntries()) {
            spot.content.push_back({e.kind, e.type, e.name, std::move(e.data)});
        }
        FuzzSeed spotSeed;
        // The prefix keeps the two seeds of a version apart, as in scenaric17.bnk and spot17.bnk;
        // five versions give up to ten seeds.
        spotSeed.name = "spot" + std::to_string(version) + ".bnk";
        if (BuildSpotContentBank(spot, spotSeed.bytes)) {
            out.push_back(spotSeed);
        }
    }
}

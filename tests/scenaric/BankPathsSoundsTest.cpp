// A scenaric bank's path table and sound-description table: their elements decoded from the bytes as
// laid down, null slots and refused tables for bad elements, lookup by key in a bank and among the
// listed banks, a sound description's sound found among the listed banks' sounds, and an entity's
// sound reference resolved to its description. The objects that carry a sound ('SDEM', 'SDEN') and the
// scenaric pedestrian ('PTDR') read from their elements. Then the door cut-scene of a spot's bank.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "../support/TestLog.h"
#include "frame/GGameLibrary.h"
#include "scenaric/BOTO.h"
#include "scenaric/Entity.h"
#include "scenaric/SCObjectFactory.h"
#include "scenaric/MngCinematics.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCCinematic.h"
#include "scenaric/SCHooks.h"
#include "scenaric/SCPedestrian.h"
#include "scenaric/SCSoundEmitter.h"
#include "scenaric/SCTypeCode.h"
#include "scenaricbankwriter/ScenaricBankWriter.h"
#include "scenaricbankwriter/ScenaricRecords.h"
#include "world/CSpot.h"
#include "worldbankwriter/SpotTableWriter.h"

namespace {

// The leading digits differ by kind: 0x1111 for paths, 0x2222 for sound descriptions, 0x3333 for
// sounds. A key looked up in the wrong table therefore finds nothing instead of matching by
// chance.
constexpr uint64_t kPathKey = 0x1111000000000001ull;
constexpr uint64_t kEmptyPathKey = 0x1111000000000002ull;
constexpr uint64_t kDescKey = 0x2222000000000001ull;
constexpr uint64_t kSilentDescKey = 0x2222000000000002ull;
constexpr uint64_t kLostDescKey = 0x2222000000000003ull;
constexpr uint64_t kSoundKey = 0x3333000000000001ull;
// The table number given to AddKeyedEntry for sound samples; the descriptions and emitters below
// find their samples among entries stored under it.
constexpr int32_t kSoundsTable = 7;

// Appends the low byte first whatever the host's byte order, so 42 becomes 2A 00 00 00. The
// expected elements are laid by hand with these helpers, which keeps them independent of the
// encoders they check.
void LayU32(ByteBuffer& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// memcpy takes the float's bit pattern without an aliasing cast: 1.0f is 0x3F800000 and is laid as
// 00 00 80 3F.
void LayFloat(ByteBuffer& out, float f) {
    uint32_t v = 0;
    memcpy(&v, &f, 4);
    LayU32(out, v);
}

// The low half goes first, which makes the eight bytes little-endian as a whole: kPathKey is laid
// as 01 00 00 00 00 00 11 11.
void LayU64(ByteBuffer& out, uint64_t v) {
    LayU32(out, static_cast<uint32_t>(v));
    LayU32(out, static_cast<uint32_t>(v >> 32));
}

// Two position keys and three rotation keys, so the lists differ in length.
ScenaricPathSpec TwoByThreePath() {
    ScenaricPathSpec path;
    path.key = kPathKey;
    path.value = 7;
    // The first of the two values is read back as the path's duration, 12.5; the second is kept in
    // the path's own values array.
    path.values[0] = 12.5f;
    path.values[1] = -3.0f;
    // A position key is eight floats: time, x, y, z, a 1, then three tangent floats. A rotation
    // key is five: time, then the quaternion's x, y, z, w. The last keys of both lists stand at
    // time 4.
    path.positions = {{0.0f, 1.0f, 2.0f, 3.0f, 1.0f, 0.1f, 0.2f, 0.3f}, {4.0f, 5.0f, 6.0f, 7.0f, 1.0f, 0.4f, 0.5f, 0.6f}};
    path.rotations = {{0.0f, 0.0f, 0.0f, 0.0f, 1.0f}, {2.0f, 0.0f, 1.0f, 0.0f, 0.0f}, {4.0f, 1.0f, 0.0f, 0.0f, 0.0f}};
    return path;
}

// The seven floats are, in order, volume, volume range, pitch, pitch range, Doppler factor, near
// distance and far distance. All seven differ, so two fields read in the wrong order would fail a
// check. Sound descriptions and emitters share this spec.
ScenaricSoundDescSpec LoopingDesc() {
    ScenaricSoundDescSpec desc;
    desc.key = kDescKey;
    desc.soundKey = kSoundKey;
    desc.floats[0] = 0.9f;
    desc.floats[1] = 0.4f;
    desc.floats[2] = 1.5f;
    desc.floats[3] = 0.25f;
    desc.floats[4] = 2.0f;
    desc.floats[5] = 7.0f;
    desc.floats[6] = 300.0f;
    desc.loop = true;
    return desc;
}

// An entity (bank version 18 on) whose stored part names a sound description.
ScenaricObjectSpec EntityWithSound(const std::string& name, uint64_t descKey) {
    ByteBuffer record;
    LayU32(record, 1);  // no physics description
    // The key follows the four-byte physics word, so it starts at byte 4 of the record. Zero
    // stands for an entity without a sound description.
    LayU64(record, descKey);
    return ScenaricNamedObject(name, kSCTypeEntity, record);
}

// Uses EXPECT because googletest's ASSERT macros return without a value and so cannot stand in a
// function that returns one. After a failed build the caller still goes on with whatever the image
// holds.
ByteBuffer Build(const ScenaricBankWriter& writer) {
    ByteBuffer image;
    std::string error;
    EXPECT_TRUE(writer.Build(image, &error)) << error;
    return image;
}

// The bank list is shared by the whole process and its earlier banks answer first, so a bank left
// over from another test could answer a lookup here. The list is therefore emptied on both sides
// of each test.
class BankPathsSoundsTest : public ::testing::Test {
protected:
    void SetUp() override { GetSCBankList().Clear(); }
    void TearDown() override { GetSCBankList().Clear(); }

    // Loads the image into `bank`, listed as the service lists the banks it loads.
    bool Load(SCBank& bank, const ByteBuffer& image) {
        // The bank is listed before it loads, so the order of Load calls is the order of the list,
        // which decides who answers a shared key. A failed load does not undo the listing here;
        // tests that reuse a local bank in a loop clear the list themselves.
        GetSCBankList().Add(&bank);
        return bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr);
    }
};

// Compares the encoders with bytes laid by hand, so that a mistake made alike in writer and reader
// cannot pass unnoticed through the round-trip tests below.
TEST_F(BankPathsSoundsTest, ThePathAndSoundDescriptionElementsAreLaidDownAsStored) {
    ByteBuffer path;
    LayU32(path, 7);
    LayFloat(path, 12.5f);
    LayFloat(path, -3.0f);
    // The count comes straight before its keys: 2, then two keys of eight floats, 64 bytes. The
    // rotation list follows in the same manner with its own count.
    LayU32(path, 2);
    for (float f : {0.0f, 1.0f, 2.0f, 3.0f, 1.0f, 0.1f, 0.2f, 0.3f, 4.0f, 5.0f, 6.0f, 7.0f, 1.0f, 0.4f, 0.5f, 0.6f}) {
        LayFloat(path, f);
    }
    LayU32(path, 3);
    // The loop binds to a member of the returned path, which keeps that whole temporary alive
    // until the loop ends.
    for (const std::array<float, 5>& key : TwoByThreePath().rotations) {
        for (float f : key) {
            LayFloat(path, f);
        }
        // Twelve zero bytes bring a rotation key from 20 bytes to 32, the size of a position key.
        // The whole element is then 4 + 8 + 4 + 64 + 4 + 96 = 180 bytes.
        path.resize(path.size() + 12, 0);
    }
    EXPECT_EQ(EncodePath(TwoByThreePath()), path);

    // With a sound the element takes 4 (tag) + 4 (flag) + 8 (key) + 28 (floats) + 4 (loop) = 48
    // bytes. Without one the key is left out rather than zeroed, which gives the 40 bytes expected
    // below.
    ByteBuffer desc = {'D', 'S', 'D', 'T'};
    LayU32(desc, 1);
    LayU64(desc, kSoundKey);
    for (float f : {0.9f, 0.4f, 1.5f, 0.25f, 2.0f, 7.0f, 300.0f}) {
        LayFloat(desc, f);
    }
    LayU32(desc, 1);
    EXPECT_EQ(EncodeSoundDesc(LoopingDesc()), desc);
    ScenaricSoundDescSpec silent;
    silent.hasSound = false;
    EXPECT_EQ(EncodeSoundDesc(silent).size(), 4u + 4u + 7u * 4u + 4u);  // no key without the flag
}

TEST_F(BankPathsSoundsTest, APathGivesItsKeysClampedToItsOwnLists) {
    ScenaricBankWriter writer;
    writer.AddPath(TwoByThreePath());
    // A path without keys is still a valid element: it takes a slot and is found by its key, but
    // has nothing to give when asked for a key.
    ScenaricPathSpec empty;
    empty.key = kEmptyPathKey;
    writer.AddPath(empty);
    const ByteBuffer image = Build(writer);
    SCBank bank;
    ASSERT_TRUE(Load(bank, image));
    ASSERT_EQ(bank.GetPathCount(), 2);
    const SCBankPath* path = bank.FindPath(kPathKey);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(GetSCBankList().FindPath(kPathKey), path);
    EXPECT_STREQ(path->GetTypeName(), "SCPath");
    EXPECT_EQ(path->value, 7u);
    EXPECT_FLOAT_EQ(path->values[1], -3.0f);
    EXPECT_FLOAT_EQ(path->GetPath().duration, 12.5f);
    EXPECT_EQ(path->GetPath().positionKeyCount, 2);
    EXPECT_EQ(path->GetPath().rotationKeyCount, 3);

    struct Case {
        int32_t index;
        float positionTime, x, tangentZ;  // expected position key
        float rotationTime, qx;           // expected rotation key
    };
    // Each index is asked of both lists, and each list clamps it to its own length. Index 2 gives
    // position key 1 (time 4, x 5) because there are two, but rotation key 2 (time 4, x 1) because
    // there are three. Index -1 gives the first key of both.
    const Case cases[] = {
        {0, 0.0f, 1.0f, 0.3f, 0.0f, 0.0f},
        {1, 4.0f, 5.0f, 0.6f, 2.0f, 0.0f},
        {2, 4.0f, 5.0f, 0.6f, 4.0f, 1.0f},  // past the last position key, the last rotation key
        {9, 4.0f, 5.0f, 0.6f, 4.0f, 1.0f},
        {-1, 0.0f, 1.0f, 0.3f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCPathPositionKey position;
        SCPathRotationKey rotation;
        ASSERT_TRUE(path->GetPositionKey(c.index, position)) << c.index;
        ASSERT_TRUE(path->GetRotationKey(c.index, rotation)) << c.index;
        EXPECT_FLOAT_EQ(position.time, c.positionTime) << c.index;
        EXPECT_FLOAT_EQ(position.position.x, c.x) << c.index;
        EXPECT_FLOAT_EQ(position.tangent.z, c.tangentZ) << c.index;
        EXPECT_FLOAT_EQ(rotation.time, c.rotationTime) << c.index;
        EXPECT_FLOAT_EQ(rotation.rotation.x, c.qx) << c.index;
    }
    // Clamping needs at least one key to clamp to, so on an empty list the call returns false even
    // for index 0, and the key pointer is null.
    const SCBankPath* none = bank.FindPath(kEmptyPathKey);
    ASSERT_NE(none, nullptr);
    SCPathPositionKey position;
    EXPECT_FALSE(none->GetPositionKey(0, position));
    EXPECT_EQ(none->GetPath().positionKeys, nullptr);
    EXPECT_EQ(bank.FindPath(0x99), nullptr);
    // Key 0, which the records use for "no reference", must not match a listed path either.
    EXPECT_EQ(GetSCBankList().FindPath(0), nullptr);
}

TEST_F(BankPathsSoundsTest, ASoundDescriptionFindsItsSoundAndAnEntityItsDescription) {
    ScenaricBankWriter writer;
    const ByteBuffer sample = {'R', 'I', 'F', 'F', 1, 2, 3, 4};
    // The sample goes in under the key that LoopingDesc names, so the description can find it when
    // the bank loads.
    writer.AddKeyedEntry({kSoundsTable, kSoundKey, sample});
    writer.AddSoundDesc(LoopingDesc());
    ScenaricSoundDescSpec silent;
    silent.key = kSilentDescKey;
    silent.hasSound = false;
    writer.AddSoundDesc(silent);
    ScenaricSoundDescSpec lost;
    lost.key = kLostDescKey;
    lost.soundKey = 0x4444;  // no bank has it
    writer.AddSoundDesc(lost);
    // The tag is the right one reversed. This description is added fourth, so it is slot 3 that
    // must stay null while the count still says 4; the slots of the others do not move.
    ScenaricSoundDescSpec untagged;
    untagged.key = 0x2222000000000004ull;
    untagged.tag = "TDSD";
    writer.AddSoundDesc(untagged);
    writer.Add(EntityWithSound("Loud", kDescKey));
    writer.Add(EntityWithSound("Quiet", 0));
    writer.Add(EntityWithSound("Unknown", 0x5555));
    const ByteBuffer image = Build(writer);

    // The capture must stand before the load, since the complaint about the tag is logged while
    // the bank loads.
    ScopedLogCapture log(g_gameLibrary);
    SCBank bank;
    ASSERT_TRUE(Load(bank, image));
    ASSERT_EQ(bank.GetSoundDescCount(), 4);
    EXPECT_EQ(bank.GetSoundDesc(3), nullptr) << "an element without its tag leaves a null slot";
    EXPECT_TRUE(log.channel.Contains("DSDT"));

    const SCSoundDesc* desc = bank.FindSoundDesc(kDescKey);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(GetSCBankList().FindSoundDesc(kDescKey), desc);
    EXPECT_EQ(desc->GetSoundKey(), kSoundKey);
    // The sample is compared by its bytes, not its address, so the check does not depend on where
    // the bank keeps it.
    ASSERT_NE(desc->sample, nullptr);
    EXPECT_EQ(memcmp(desc->sample, sample.data(), sample.size()), 0);
    EXPECT_FLOAT_EQ(desc->volume, 0.9f);
    EXPECT_FLOAT_EQ(desc->volumeRange, 0.4f);
    EXPECT_FLOAT_EQ(desc->pitch, 1.5f);
    EXPECT_FLOAT_EQ(desc->pitchRange, 0.25f);
    EXPECT_FLOAT_EQ(desc->dopplerFactor, 2.0f);
    EXPECT_FLOAT_EQ(desc->nearDistance, 7.0f);
    EXPECT_FLOAT_EQ(desc->farDistance, 300.0f);
    EXPECT_EQ(desc->loop, 1);
    EXPECT_EQ(desc->source, nullptr);

    // This spec set no floats and no loop flag, so the far distance of 1000 and the loop of 0 are
    // defaults, not leftovers of the looping description before it. Without a sound flag there is
    // neither a reference nor a sample.
    const SCSoundDesc* quiet = bank.FindSoundDesc(kSilentDescKey);
    ASSERT_NE(quiet, nullptr);
    EXPECT_EQ(quiet->soundRef, nullptr);
    EXPECT_EQ(quiet->sample, nullptr);
    EXPECT_FLOAT_EQ(quiet->farDistance, 1000.0f);
    EXPECT_EQ(quiet->loop, 0);
    // A sound key that no listed bank holds is no error: the description stays and can be found,
    // and just its sample is null.
    ASSERT_NE(bank.FindSoundDesc(kLostDescKey), nullptr);
    EXPECT_EQ(bank.FindSoundDesc(kLostDescKey)->sample, nullptr);

    struct Case {
        const char* name;
        const SCSoundDesc* expected;
    };
    // Key 0 and an unknown key such as 0x5555 both leave the entity's pointer null, and the bank
    // loads all the same.
    const Case cases[] = {{"Loud", desc}, {"Quiet", nullptr}, {"Unknown", nullptr}};
    for (const Case& c : cases) {
        const Entity* entity = bank.FindObject(kSCTypeEntity, c.name);
        ASSERT_NE(entity, nullptr) << c.name;
        EXPECT_EQ(entity->soundDesc, c.expected) << c.name;
    }
}

// The same key in two listed banks: the earlier listed bank's wins.
TEST_F(BankPathsSoundsTest, TheEarlierListedBankAnswersASharedKey) {
    ScenaricBankWriter first;
    first.AddPath(TwoByThreePath());
    first.AddSoundDesc(LoopingDesc());
    // Copying the writer keeps both keys identical. The path value (7 or 8) and the volume (0.9 or
    // 0.5) then tell which bank gave the answer.
    ScenaricBankWriter second = first;
    second.paths[0].value = 8;
    second.soundDescs[0].floats[0] = 0.5f;
    const ByteBuffer a = Build(first);
    const ByteBuffer b = Build(second);
    SCBank bankA;
    SCBank bankB;
    ASSERT_TRUE(Load(bankA, a));
    ASSERT_TRUE(Load(bankB, b));
    EXPECT_EQ(GetSCBankList().FindPath(kPathKey)->value, 7u);
    EXPECT_FLOAT_EQ(GetSCBankList().FindSoundDesc(kDescKey)->volume, 0.9f);
    // Taking the first bank off the list uncovers the second one's path, although the first is
    // still loaded. Its own tables are emptied by the Unload that follows.
    GetSCBankList().Remove(&bankA);
    EXPECT_EQ(GetSCBankList().FindPath(kPathKey)->value, 8u);
    bankA.Unload();
    EXPECT_EQ(bankA.GetPathCount(), 0);
    EXPECT_EQ(bankA.GetSoundDescCount(), 0);
}

// Elements whose counts or fields run past their bytes refuse the bank, logged, and nothing past them is
// read. Each table holds one element: its count, offsets 0 and 1 (bytes 4 and 8), then the element at 12.
TEST_F(BankPathsSoundsTest, ATruncatedElementRefusesTheBank) {
    // Each case damages one word of one finished table: either a count inside the element, or the
    // table's second offset, which marks where the element ends.
    struct Case {
        const char* what;
        uint16_t type;    // the table patched
        size_t at;        // the u32 patched, from the table's first byte
        bool replace;     // true: write `value`; false: subtract it
        uint32_t value;
    };
    // Byte 24 is the position count: the element starts at 12, and a word and two floats precede
    // the count. It claims 1000 keys where none follow. Taking 12 from the end offset removes the
    // padding of the last rotation key, which counts as part of the key. Taking 4 from the
    // description's 48 bytes removes its loop flag.
    const Case cases[] = {
        {"1000 position keys in a path of none", 8, 12 + 12, true, 1000},
        {"the last rotation key cut short", 8, 8, false, 12},
        {"a sound description without its loop flag", 9, 8, false, 4},
    };
    for (const Case& c : cases) {
        ScenaricBankWriter writer;
        ScenaricPathSpec path = TwoByThreePath();
        // With both lists empty, next to nothing follows the patched count: the element is 20
        // bytes, while 1000 keys of 32 bytes would need 32000.
        if (c.replace) {
            path.positions.clear();
            path.rotations.clear();
        }
        writer.AddPath(path);
        writer.AddSoundDesc(LoopingDesc());
        // The entries are taken from the scenaric writer, patched, and packed by a plain archive
        // writer. The damage thus lies inside a table while the archive around it is well formed,
        // so it is the table's own reading that must refuse the bank.
        BankWriter archive;
        for (ScenaricEntrySpec& e : writer.BuildEntries()) {
            if (e.kind == 8 && e.type == c.type) {
                uint32_t word = 0;
                memcpy(&word, e.data.data() + c.at, 4);
                // memcpy moves the word in and out because its place in the byte buffer need not
                // be aligned for a direct read.
                word = c.replace ? c.value : word - c.value;
                memcpy(e.data.data() + c.at, &word, 4);
            }
            archive.Add(e.name, e.data.data(), e.data.size(), e.kind, e.type);
        }
        ByteBuffer image;
        std::string error;
        ASSERT_TRUE(archive.Build(image, &error)) << error;
        ScopedLogCapture log(g_gameLibrary);
        SCBank bank;
        EXPECT_FALSE(Load(bank, image)) << c.what;
        // A refusal leaves the bank empty as a whole: the undamaged table of the pair must not
        // remain loaded either.
        EXPECT_EQ(bank.state, kSCBankEmpty) << c.what;
        EXPECT_EQ(bank.GetPathCount(), 0) << c.what;
        EXPECT_EQ(bank.GetSoundDescCount(), 0) << c.what;
        EXPECT_TRUE(log.channel.Contains("truncated")) << c.what;
        // The bank is a local of this turn of the loop, so the list must drop its address before
        // the next turn.
        GetSCBankList().Clear();
    }
}

// 'BOTO' lays a spline along its path: one point a position key (time, x, y, z, 1, the tangent floats);
// an unknown path key leaves it empty. Its two object keys resolve in the bank.
TEST_F(BankPathsSoundsTest, ABoatTourLaysItsSplineAlongItsPath) {
    // The size the factory reports for a type code must be that of the class behind it, or an
    // object would be built in the wrong amount of memory.
    EXPECT_EQ(SCObjectSize(kSCTypeBoatTour), sizeof(BOTO));
    ScenaricBankWriter writer;
    writer.AddPath(TwoByThreePath());
    writer.Add(EntityWithSound("Pier", 0));
    // After the entity's part the record holds three keys and a word: the path, the first object,
    // the second object, and the value 42. The second object's key matches nothing, so its pointer
    // must come out null while the rest resolves.
    auto tour = [&](const char* name, uint64_t pathKey) {
        ByteBuffer record = EncodeEntityFields(writer.version);
        LayU64(record, pathKey);
        LayU64(record, ScenaricNameKey("Pier"));
        LayU64(record, 0x7777);  // no bank has it
        LayU32(record, 42);
        return ScenaricNamedObject(name, kSCTypeBoatTour, record);
    };
    writer.Add(tour("Tour", kPathKey));
    writer.Add(tour("Lost", 0x9999));
    const ByteBuffer image = Build(writer);
    SCBank bank;
    ASSERT_TRUE(Load(bank, image));
    auto* boat = dynamic_cast<BOTO*>(bank.FindObject(kSCTypeBoatTour, "Tour"));
    ASSERT_NE(boat, nullptr);
    // The boat tour answers with the entity's type name, so the name cannot tell it from a plain
    // entity; the dynamic_cast above does.
    EXPECT_STREQ(boat->GetTypeName(), "Entity");
    EXPECT_EQ(boat->value, 42u);
    EXPECT_EQ(boat->path, bank.FindPath(kPathKey));
    EXPECT_EQ(boat->objectA, bank.FindObject(kSCTypeEntity, "Pier"));
    EXPECT_EQ(boat->objectB, nullptr);
    ASSERT_EQ(boat->spline.GetCount(), 2);
    // The second position key is 4, 5, 6, 7, 1, 0.4, 0.5, 0.6. It becomes time 4 and value (5, 6,
    // 7, 1), the stored 1 landing in w; the first tangent float is the tension and the third the
    // bias.
    const CSplinePoint& second = boat->spline.GetPoints()[1];
    EXPECT_FLOAT_EQ(second.time, 4.0f);
    EXPECT_FLOAT_EQ(second.value.x, 5.0f);
    EXPECT_FLOAT_EQ(second.value.z, 7.0f);
    EXPECT_FLOAT_EQ(second.value.w, 1.0f);
    EXPECT_FLOAT_EQ(second.tension, 0.4f);
    EXPECT_FLOAT_EQ(second.bias, 0.6f);
    auto* lost = dynamic_cast<BOTO*>(bank.FindObject(kSCTypeBoatTour, "Lost"));
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->path, nullptr);
    EXPECT_EQ(lost->spline.GetCount(), 0);
    bank.Unload();
}

// The emitters' and the pedestrian's own parts as they stand after the entity's (here at version 33:
// the physics word 1, the sound-description key 0) and the actor's.
TEST_F(BankPathsSoundsTest, TheEmitterAndPedestrianElementsAreLaidDownAsStored) {
    ByteBuffer entity;
    LayU32(entity, 1);
    LayU64(entity, 0);
    // An emitter repeats the layout of a sound description without the leading tag: flag, key,
    // seven floats, loop. With the entity's 12 bytes that makes 56, or 48 when there is no sound
    // and the key is left out.
    ByteBuffer emitter = entity;
    LayU32(emitter, 1);
    LayU64(emitter, kSoundKey);
    for (float f : {0.9f, 0.4f, 1.5f, 0.25f, 2.0f, 7.0f, 300.0f}) {
        LayFloat(emitter, f);
    }
    LayU32(emitter, 1);
    EXPECT_EQ(EncodeSoundEmitter(LoopingDesc(), 33), emitter);
    ScenaricSoundDescSpec silent = LoopingDesc();
    silent.hasSound = false;
    EXPECT_EQ(EncodeSoundEmitter(silent, 33).size(), entity.size() + 4 + 7 * 4 + 4) << "no key without the flag";

    // A streamed emitter has no sound flag and no key; the file name stands in their place. The
    // eight characters of "door.wav" already fill two words, so the terminator costs a whole
    // further word and the name takes 12 bytes.
    ByteBuffer streamed = entity;
    for (char c : std::string("door.wav")) {
        streamed.push_back(static_cast<uint8_t>(c));
    }
    streamed.resize(streamed.size() + 4, 0);  // the terminator, padded to 4
    for (float f : {0.9f, 0.4f, 1.5f, 0.25f, 2.0f, 7.0f, 300.0f}) {
        LayFloat(streamed, f);
    }
    LayU32(streamed, 1);
    EXPECT_EQ(EncodeStreamedSoundEmitter("door.wav", LoopingDesc(), 33), streamed);

    // The actor's part follows the entity's: a play mode, 16 bytes of animation reference and a
    // skeleton word. "Pieton" then has six characters, so two zero bytes both end it and fill it
    // up to eight.
    ByteBuffer pedestrian = entity;
    LayU32(pedestrian, 0);                      // play mode
    pedestrian.resize(pedestrian.size() + 16, 0);  // no animation
    LayU32(pedestrian, 0);                      // no skeleton
    for (char c : std::string("Pieton")) {
        pedestrian.push_back(static_cast<uint8_t>(c));
    }
    pedestrian.resize(pedestrian.size() + 2, 0);
    EXPECT_EQ(EncodePedestrian("Pieton", 33), pedestrian);
}

// A sound emitter finds its sound in its own bank first, then among the listed banks; a streamed
// emitter keeps its file name and no sample. Both carry their seven values and loop flag, answer
// "Actor", and their copies take the stored values but not the sample.
TEST_F(BankPathsSoundsTest, SoundEmittersFindTheirSoundsAndKeepTheirValues) {
    constexpr uint64_t kOtherSoundKey = 0x3333000000000002ull;
    const ByteBuffer own = {'O', 'W', 'N', '!'};
    const ByteBuffer other = {'O', 'T', 'H', 'R'};
    const ByteBuffer only = {'O', 'N', 'L', 'Y'};
    ScenaricBankWriter listedFirst;  // listed before the emitters' bank, with the same sound key
    listedFirst.AddKeyedEntry({kSoundsTable, kSoundKey, other});
    listedFirst.AddKeyedEntry({kSoundsTable, kOtherSoundKey, only});

    ScenaricBankWriter writer;
    writer.AddKeyedEntry({kSoundsTable, kSoundKey, own});
    writer.AddSoundDesc(LoopingDesc());
    ByteBuffer horn = EncodeSoundEmitter(LoopingDesc(), writer.version);
    // Overwrites the zero key that the encoder laid after the four-byte physics word. The horn
    // then has both a description as an entity and a sound as an emitter, and the two must not be
    // confused.
    memcpy(horn.data() + 4, &kDescKey, 8);  // the entity's sound-description key
    writer.Add(ScenaricNamedObject("Horn", kSCTypeSoundEmitter, horn));
    ScenaricSoundDescSpec far = LoopingDesc();
    far.soundKey = kOtherSoundKey;
    writer.Add(ScenaricNamedObject("Far", kSCTypeSoundEmitter, EncodeSoundEmitter(far, writer.version)));
    ScenaricSoundDescSpec lost = LoopingDesc();
    lost.soundKey = 0x4444;  // no bank has it
    writer.Add(ScenaricNamedObject("Lost", kSCTypeSoundEmitter, EncodeSoundEmitter(lost, writer.version)));
    ScenaricSoundDescSpec mute = LoopingDesc();
    mute.hasSound = false;
    mute.loop = false;
    writer.Add(ScenaricNamedObject("Mute", kSCTypeSoundEmitter, EncodeSoundEmitter(mute, writer.version)));
    writer.Add(ScenaricNamedObject("Door", kSCTypeStreamedSoundEmitter,
                                   EncodeStreamedSoundEmitter("door.wav", LoopingDesc(), writer.version)));
    const ByteBuffer firstImage = Build(listedFirst);
    const ByteBuffer image = Build(writer);
    SCBank firstBank;
    SCBank bank;
    // This order is needed twice over. The bank holding the far sound must be there when the
    // emitters look for it, and it must be listed earlier so that the horn's own sample is seen to
    // win over a listed one.
    ASSERT_TRUE(Load(firstBank, firstImage));
    ASSERT_TRUE(Load(bank, image));

    struct Case {
        const char* name;
        const ByteBuffer* sample;  // null: none
        bool keyed;
        uint8_t loop;
    };
    const Case cases[] = {
        {"Horn", &own, true, 1},  // its own bank's, though a bank listed earlier has the key
        {"Far", &only, true, 1},
        {"Lost", nullptr, true, 1},
        {"Mute", nullptr, false, 0},
    };
    for (const Case& c : cases) {
        auto* emitter = dynamic_cast<SCSoundEmitter*>(bank.FindObject(kSCTypeSoundEmitter, c.name));
        ASSERT_NE(emitter, nullptr) << c.name;
        EXPECT_STREQ(emitter->GetTypeName(), "Actor") << c.name;
        // Having a key and having a sample are separate things: "Lost" keeps its key though no
        // bank holds the sound, while "Mute" was stored without a key.
        EXPECT_EQ(emitter->soundKey != nullptr, c.keyed) << c.name;
        if (c.sample != nullptr) {
            ASSERT_NE(emitter->sample, nullptr) << c.name;
            EXPECT_EQ(memcmp(emitter->sample, c.sample->data(), 4), 0) << c.name;
        } else {
            EXPECT_EQ(emitter->sample, nullptr) << c.name;
        }
        EXPECT_FLOAT_EQ(emitter->volume, 0.9f) << c.name;
        EXPECT_FLOAT_EQ(emitter->volumeRange, 0.4f) << c.name;
        EXPECT_FLOAT_EQ(emitter->pitch, 1.5f) << c.name;
        EXPECT_FLOAT_EQ(emitter->pitchRange, 0.25f) << c.name;
        EXPECT_FLOAT_EQ(emitter->dopplerFactor, 2.0f) << c.name;
        EXPECT_FLOAT_EQ(emitter->nearDistance, 7.0f) << c.name;
        EXPECT_FLOAT_EQ(emitter->farDistance, 300.0f) << c.name;
        EXPECT_EQ(emitter->loop, c.loop) << c.name;
        EXPECT_EQ(emitter->source, nullptr) << c.name;
        EXPECT_EQ(emitter->restart, 1) << c.name;
    }
    // Used without a null check because the loop above has already asserted that "Horn" exists,
    // and a failed ASSERT leaves the test.
    auto* horn_ = dynamic_cast<SCSoundEmitter*>(bank.FindObject(kSCTypeSoundEmitter, "Horn"));
    EXPECT_EQ(horn_->soundDesc, bank.FindSoundDesc(kDescKey)) << "the entity's sound description";

    auto* door = dynamic_cast<SCStreamedSoundEmitter*>(bank.FindObject(kSCTypeStreamedSoundEmitter, "Door"));
    ASSERT_NE(door, nullptr);
    EXPECT_STREQ(door->GetTypeName(), "Actor");
    EXPECT_STREQ(door->fileName, "door.wav");
    EXPECT_EQ(door->soundKey, nullptr);
    EXPECT_EQ(door->sample, nullptr);
    EXPECT_EQ(door->fileBuffer, nullptr);
    // No load entry and state 0: loading the bank does not start loading the streamed file.
    EXPECT_EQ(door->loadEntry, -1);
    EXPECT_EQ(door->loadState, 0);
    EXPECT_FLOAT_EQ(door->farDistance, 300.0f);
    EXPECT_EQ(door->loop, 1);

    Entity* copy = SCObjectCreate(kSCTypeSoundEmitter, nullptr);
    ASSERT_NE(copy, nullptr);
    horn_->CopyTo(nullptr, copy);
    auto* instance = dynamic_cast<SCSoundEmitter*>(copy);
    ASSERT_NE(instance, nullptr);
    // Both are pointers, so the copy shares the template's key instead of holding its own. It is
    // destroyed before the bank is unloaded.
    EXPECT_EQ(instance->soundKey, horn_->soundKey);
    EXPECT_FLOAT_EQ(instance->volume, 0.9f);
    EXPECT_FLOAT_EQ(instance->volumeRange, 0.4f);
    EXPECT_FLOAT_EQ(instance->pitch, 1.5f);
    EXPECT_FLOAT_EQ(instance->pitchRange, 0.25f);
    EXPECT_FLOAT_EQ(instance->dopplerFactor, 2.0f);
    EXPECT_FLOAT_EQ(instance->nearDistance, 7.0f);
    EXPECT_FLOAT_EQ(instance->farDistance, 300.0f);
    EXPECT_EQ(instance->loop, 1);
    EXPECT_EQ(instance->sample, nullptr) << "an instance does not take the template's sample";
    SCObjectDestroy(copy);
    bank.Unload();
    firstBank.Unload();
}

// A scenaric pedestrian reads its kind name after the actor's part, whatever form the actor's animation
// reference takes by version; it draws nothing without a body, and its copies keep its kind.
TEST_F(BankPathsSoundsTest, APedestrianReadsItsKindNameAfterItsActorPart) {
    // Entities carry a sound-description key from version 18 on, so versions 15 and 16 are read
    // without it and 33 with it. If the parts before the kind name were read at the wrong length,
    // the name would come out shifted.
    for (uint32_t version : {15u, 16u, 33u}) {
        ScenaricBankWriter writer;
        writer.version = version;
        writer.Add(ScenaricNamedObject("Pieton_01", kSCTypePedestrian, EncodePedestrian("Pieton", version)));
        writer.Add(ScenaricNamedObject("Pietonne_01", kSCTypePedestrian, EncodePedestrian("Pietonne", version)));
        const ByteBuffer image = Build(writer);
        SCBank bank;
        ASSERT_TRUE(Load(bank, image)) << version;
        // The names are asked for in other letter case than they were stored, which also checks
        // that object lookup ignores case.
        auto* man = dynamic_cast<SCPedestrian*>(bank.FindObject(kSCTypePedestrian, "pieton_01"));
        auto* woman = dynamic_cast<SCPedestrian*>(bank.FindObject(kSCTypePedestrian, "PIETONNE_01"));
        ASSERT_NE(man, nullptr) << version;
        ASSERT_NE(woman, nullptr) << version;
        EXPECT_STREQ(man->GetTypeName(), "Pedestrian");
        EXPECT_STREQ(man->kindName, "Pieton") << version;
        EXPECT_STREQ(woman->kindName, "Pietonne") << version;
        EXPECT_EQ(man->animationCount, 0u) << version;
        EXPECT_EQ(man->body, nullptr);
        EXPECT_FALSE(man->Draw(nullptr)) << "no body: nothing drawn";

        // These values are set on the template after loading, so finding them in the copy shows
        // that CopyTo takes the object's current state and not just what its record gave.
        woman->kind = 1;
        woman->group = 3;
        Entity* copy = SCObjectCreate(kSCTypePedestrian, nullptr);
        ASSERT_NE(copy, nullptr);
        woman->CopyTo(nullptr, copy);
        auto* instance = dynamic_cast<SCPedestrian*>(copy);
        ASSERT_NE(instance, nullptr);
        EXPECT_STREQ(instance->kindName, "Pietonne");
        EXPECT_EQ(instance->kind, 1);
        EXPECT_EQ(instance->group, 3u);
        EXPECT_EQ(instance->body, nullptr);
        SCObjectDestroy(copy);
        GetSCBankList().Clear();
    }
}

// Elements that end before their records refuse the bank whole, as any object element does, with the
// object's name in the log.
TEST_F(BankPathsSoundsTest, ACutShortEmitterOrPedestrianRefusesTheBank) {
    struct Case {
        const char* what;
        uint32_t code;
        ByteBuffer record;
    };
    const uint32_t version = kScenaricWriterVersion;
    ByteBuffer keyless = EncodeEntityFields(version);
    LayU32(keyless, 1);  // a sound flag, and nothing after it
    // The name's length matters: four characters fill a word exactly. Had the writer padded with
    // zeros, the first of them would have ended the string and the element would have read as
    // complete.
    ByteBuffer unterminated = EncodeEntityFields(version);
    for (char c : std::string("door")) {  // four characters: the writer pads nothing after them
        unterminated.push_back(static_cast<uint8_t>(c));
    }
    ByteBuffer nameless = EncodeActorFields(version);
    for (char c : std::string("Piet")) {  // as above
        nameless.push_back(static_cast<uint8_t>(c));
    }
    ByteBuffer noLoop = EncodeSoundEmitter(LoopingDesc(), version);
    // Drops the last word, the loop flag; everything before it is intact, so the reader must
    // notice the end at the very last field.
    noLoop.resize(noLoop.size() - 4);
    const Case cases[] = {
        {"a sound flag without its key", kSCTypeSoundEmitter, keyless},
        {"an emitter without its loop flag", kSCTypeSoundEmitter, noLoop},
        {"a file name without its end", kSCTypeStreamedSoundEmitter, unterminated},
        {"a kind name without its end", kSCTypePedestrian, nameless},
    };
    for (const Case& c : cases) {
        ScenaricBankWriter writer;
        writer.Add(ScenaricNamedObject("Bad", c.code, c.record));
        // A sound object after the bad one: the object count of 0 below shows that one short
        // element costs the bank all its objects, not just its own slot.
        writer.Add(ScenaricNamedObject("Good", kSCTypeEntity, EncodeEntityFields(version)));
        const ByteBuffer image = Build(writer);
        ScopedLogCapture log(g_gameLibrary);
        SCBank bank;
        EXPECT_FALSE(Load(bank, image)) << c.what;
        EXPECT_EQ(bank.state, kSCBankEmpty) << c.what;
        EXPECT_EQ(bank.GetObjectCount(), 0) << c.what;
        EXPECT_TRUE(log.channel.Contains("object Bad ends before its record")) << c.what;
        GetSCBankList().Clear();
    }
}

// The door cut-scene of a spot's bank: "C_OPEN" when the player owns the spot, else "C_CLOSE"; nothing
// without the spot's id, the spot in the table, or the cut-scene manager; a running one is not restarted.
class SpotCinematicTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before the first ASSERT, since googletest runs TearDown even when SetUp fails, and
        // TearDown puts these hooks back.
        saved = SCGetHooks();
        ASSERT_TRUE(SpotIdOf("SHOP01", &spotId));
        ByteBuffer table;
        std::string error;
        SpotSpec spot;
        spot.name = "SHOP01";
        spot.bankName = "SHOP01";
        ASSERT_TRUE(BuildSpotTable({spot}, table, &error)) << error;
        ASSERT_TRUE(CSpotTable::Install(table.data(), static_cast<uint32_t>(table.size())));
        ScenaricBankWriter writer;
        writer.Add(ScenaricNamedObject("Door", kSCTypeEntity, EncodeEntityFields(writer.version)));
        image = Build(writer);
    }
    void TearDown() override {
        CSpotTable::Clear();
        SCSetHooks(saved);
    }

    // The ownership hook is a lambda that captures nothing, so it reads the current case's answer
    // from this static.
    static bool g_owned;
    SCHooks saved;
    uint64_t spotId = 0;
    ByteBuffer image;
};
bool SpotCinematicTest::g_owned = false;

TEST_F(SpotCinematicTest, TheDoorCutSceneFollowsOwnership) {
    struct Case {
        const char* what;
        bool keyed, spotKnown, manager, owned, withOpen, openRunning;
        int expected;  // 0 none, 1 C_OPEN, 2 C_CLOSE
    };
    const Case cases[] = {
        {"owned", true, true, true, true, true, false, 1},
        {"not owned", true, true, true, false, true, false, 2},
        {"owned, no C_OPEN: never C_CLOSE", true, true, true, true, false, false, 0},
        {"owned, C_OPEN already running", true, true, true, true, true, true, 0},
        {"no spot id", false, true, true, true, true, false, 0},
        {"spot not in the table", true, false, true, true, true, false, 0},
        {"no cut-scene manager", true, true, false, true, true, false, 0},
    };
    for (const Case& c : cases) {
        // Starts from the saved hooks in every turn, so that nothing but the ownership answer
        // differs between cases.
        SCHooks hooks = saved;
        g_owned = c.owned;
        hooks.player.ownsItem = [](uint64_t) { return g_owned; };
        SCSetHooks(hooks);
        SCCinematic open("c_open");  // names match without letter case
        SCCinematic close("C_CLOSE");
        // Both loop flags start true as markers: starting a cut-scene clears its flag, so a flag
        // that is still true shows that the cut-scene was left alone.
        open.loop = close.loop = true;
        open.playing = c.openRunning;
        SCBank spotBank;
        ASSERT_TRUE(spotBank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr));
        // When the player owns the spot and "C_OPEN" is not registered, nothing plays, even though
        // "C_CLOSE" is always at hand.
        if (c.withOpen) {
            spotBank.RegisterCinematic(&open);
        }
        spotBank.RegisterCinematic(&close);
        if (c.keyed) {
            // The id plus one stands for a bank that has a spot id which the table, holding just
            // SHOP01, does not know.
            spotBank.SetPlacementKey(c.spotKnown ? spotId : spotId + 1);
        }
        // Building the manager is all it takes to make it the one the bank finds. The optional
        // leaves it unbuilt in the last case and ends its life with each turn of the loop.
        std::optional<MngCinematics> manager;
        if (c.manager) {
            manager.emplace();
        }
        // The result says whether a cut-scene was started, not whether one is playing. With
        // "C_OPEN" already running the call returns false, and that cut-scene keeps both its
        // playing and its loop flag.
        EXPECT_EQ(spotBank.PlaySpotCinematic(), c.expected != 0) << c.what;
        EXPECT_EQ(open.playing, c.expected == 1 || c.openRunning) << c.what;
        EXPECT_EQ(close.playing, c.expected == 2) << c.what;
        EXPECT_EQ(open.loop, c.expected != 1) << c.what;
        EXPECT_EQ(close.loop, c.expected != 2) << c.what;
        // The bank was handed the addresses of the two local cut-scenes, so it is unloaded while
        // they still exist.
        spotBank.Unload();
    }
}

}  // namespace

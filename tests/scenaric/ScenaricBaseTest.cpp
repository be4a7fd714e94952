/*
 * Drives the scenaric runtime from the object factory and the block reader up to whole banks, the
 * bank list, loading by file name and the actor manager. The bank tests describe their contents
 * through ScenaricBankWriter, build a byte image, load it into an SCBank and compare what the
 * lookups return with what was written. Case tables sit on the versions and sizes where the layout
 * changes, or damage one field of an otherwise valid image. The current bank version and the bank
 * list are shared state: the fixture resets both, and a test that loads an element without a bank
 * has to set the version itself first. Images must outlive the lookups made on them, since several
 * tables return pointers into the image.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "../support/ScratchWorkingFolder.h"
#include "../support/TestLog.h"
#include "scenaric/Actor.h"
#include "scenaric/Entity.h"
#include "scenaric/MngActor.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCBankReader.h"
#include "scenaric/SCObjectFactory.h"
#include "scenaric/SCPedestrianSpawn.h"
#include "scenaric/SCTypeCode.h"
#include "bankwriter/BankWriter.h"
#include "data/GSFile.h"
#include "frame/GGameLibrary.h"
#include "qvMemMaster/qvMemHeap.h"
#include "scenaricbankwriter/ScenaricBankWriter.h"

namespace {

// Resets the state that outlives a single test. The list is emptied before and after, so no lookup
// can meet a bank listed by an earlier test. The version goes back to 0 because parsing a bank
// leaves that bank's version behind as the current one.
class ScenaricBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetSCBankList().Clear();
        SCSetCurrentBankVersion(0);
    }
    void TearDown() override { GetSCBankList().Clear(); }
};

TEST_F(ScenaricBaseTest, FactoryKnowsTypesByCodeAndSkipsUnknownOnes) {
    // The first character lands in the most significant byte: 'Z' 0x5A, 'O' 0x4F, 'N' 0x4E, 'E'
    // 0x45 give 0x5A4F4E45. Stored little-endian, the same code therefore reads backwards in
    // memory.
    EXPECT_EQ(SCTypeCode("ZONE"), 0x5A4F4E45u);
    // The static actor has a code of its own but no class of its own: its size is that of Actor,
    // and the object made from it further down reports the type name "Actor".
    EXPECT_EQ(SCObjectSize(kSCTypeActorStatic), SCObjectSize(kSCTypeActor));
    EXPECT_GT(SCObjectSize(kSCTypeActor), SCObjectSize(kSCTypeEntity));
    EXPECT_EQ(SCObjectSize(SCTypeCode("NONE")), 0u);
    EXPECT_EQ(SCObjectCreate(0, nullptr), nullptr);
    // The factory answers with a number, and 0 is its answer whenever there is nothing to hand
    // back: here for a destroy that is given no object and for an operation number it does not
    // handle.
    EXPECT_EQ(SCObjectFactory(kSCTypeEntity, kSCFactoryDestroy, nullptr, nullptr), 0u);
    EXPECT_EQ(SCObjectFactory(kSCTypeEntity, 7, nullptr, nullptr), 0u);

    Entity* entity = SCObjectCreate(kSCTypeEntity, nullptr);
    ASSERT_NE(entity, nullptr);
    EXPECT_STREQ(entity->GetTypeName(), "Entity");
    EXPECT_EQ(entity->GetTypeCode(), kSCTypeEntity);
    // The creation was given no allocator, yet the object carries one. SCObjectDestroy is passed
    // nothing but the object, so this field has to be filled at creation.
    EXPECT_NE(entity->allocator, nullptr);
    EXPECT_EQ(entity->flags, kSCEntityVisible | kSCEntityEnabled | kSCEntityDrawable);
    SCObjectDestroy(entity);
    Entity* actor = SCObjectCreate(kSCTypeActorStatic, nullptr);
    ASSERT_NE(actor, nullptr);
    EXPECT_STREQ(actor->GetTypeName(), "Actor");
    SCObjectDestroy(actor);
}

// A heap that counts the allocations asked of it and, `failing`, refuses them.
class CountingHeap : public qvMemHeap {
public:
    void* Alloc(size_t size, size_t alignment, uint32_t a, uint32_t b) override {
        // Counted before the refusal is decided, so a refused request counts as well; the test
        // below relies on reading 1 after a failed creation.
        ++asked;
        return failing ? nullptr : qvMemHeap::Alloc(size, alignment, a, b);
    }
    int asked = 0;
    bool failing = false;
};

TEST_F(ScenaricBaseTest, FactoryAsksItsAllocatorOnlyForAKnownCode) {
    CountingHeap heap;
    // With the heap refusing from the start, an unknown code and a refused allocation both return
    // 0. Only the counter tells them apart: it stays 0 for the unknown codes and reaches 1 for the
    // known one.
    heap.failing = true;
    EXPECT_EQ(SCObjectFactory(0, kSCFactoryCreate, &heap, nullptr), 0u);
    EXPECT_EQ(SCObjectFactory(SCTypeCode("NONE"), kSCFactoryCreate, &heap, nullptr), 0u);
    EXPECT_EQ(heap.asked, 0) << "an unknown code never reaches the allocator";
    EXPECT_EQ(SCObjectFactory(kSCTypeActor, kSCFactoryCreate, &heap, nullptr), 0u) << "a refused allocation";
    EXPECT_EQ(heap.asked, 1);
}

TEST_F(ScenaricBaseTest, StartRunsOnceAndCommandsAreHandledByTheirFirstFourCharacters) {
    Actor actor;
    // The first Start runs while the actor is invisible and leaves it inactive. Making it visible
    // and starting it again changes nothing, which shows that the first call was used up even
    // though it activated nothing. A caller must therefore set the flags before Start.
    actor.flags &= ~kSCEntityVisible;
    actor.Start(nullptr, nullptr);
    EXPECT_EQ(actor.active, 0);
    actor.flags |= kSCEntityVisible;
    actor.Start(nullptr, nullptr);
    EXPECT_EQ(actor.active, 0) << "a second Start does nothing";

    EXPECT_TRUE(actor.HandleCommand("pron", nullptr));
    EXPECT_EQ(actor.snapToGround, 1);
    EXPECT_TRUE(actor.HandleCommand("prof", nullptr));
    EXPECT_EQ(actor.snapToGround, 0);
    // The comparison respects case and needs four characters, so "PRON" and the three-character
    // "pro" are both refused. The return value tells the caller whether the command was taken.
    EXPECT_FALSE(actor.HandleCommand("PRON", nullptr));
    EXPECT_FALSE(actor.HandleCommand("pro", nullptr));
    Entity entity;
    // The same command is refused by a plain Entity: the ground snapping belongs to Actor.
    EXPECT_FALSE(entity.HandleCommand("pron", nullptr));
}

TEST_F(ScenaricBaseTest, MatrixAndValuePropertiesTravelBigEndian) {
    Entity entity;
    entity.matrix.row[3] = qvMathVec(1.0f, 2.0f, 3.0f, 1.0f);
    // Room for sixteen 4-byte floats, the 64 bytes that the size query below reports for property
    // 0. The get call receives no buffer length, so the caller has to provide the full size.
    uint8_t bytes[64];
    EXPECT_EQ(entity.QueryProperty(0, kSCPropertyGet, bytes), 1);
    EXPECT_EQ(bytes[0], 0x3F);  // 1.0f = 0x3F800000, most significant byte first
    EXPECT_EQ(bytes[1], 0x80);
    EXPECT_EQ(entity.QueryProperty(0, kSCPropertySize, nullptr), 64);
    // Index 1 is past the single property and has size 0, while the count query gives 1 even for
    // index 5: the count does not depend on the index passed.
    EXPECT_EQ(entity.QueryProperty(1, kSCPropertySize, nullptr), 0);
    EXPECT_EQ(entity.QueryProperty(5, kSCPropertyCount, nullptr), 1);
    EXPECT_EQ(entity.QueryProperty(0, kSCPropertyValueType, nullptr), kSCPropertyMatrixValueType);
    EXPECT_EQ(entity.FindProperty(nullptr), 0);
    EXPECT_EQ(entity.FindProperty(&entity.matrixProperty), -1);

    // Feeding the same 64 bytes to a second entity closes the round trip. Row 3 comes back with z
    // at 3.0, so set undoes the byte order that get applied.
    Entity other;
    EXPECT_EQ(other.QueryProperty(0, kSCPropertySet, bytes), 1);
    EXPECT_EQ(other.matrix.row[3].z, 3.0f);

    Actor actor;
    const uint8_t in[4] = {0x12, 0x34, 0x56, 0x78};
    // The value field is reached through the actor itself. Its four bytes are also taken most
    // significant first, so 12 34 56 78 becomes 0x12345678, and Get writes them back in the same
    // order.
    SCValueField& field = actor;
    EXPECT_TRUE(field.Set(in));
    EXPECT_EQ(field.value, 0x12345678u);
    uint8_t out[4] = {};
    EXPECT_TRUE(field.Get(out));
    EXPECT_EQ(memcmp(in, out, 4), 0);
    EXPECT_EQ(field.GetSize(), 4u);
}

TEST_F(ScenaricBaseTest, SetPositionThenSetMatrixInWorldCoordinatesLeavesTheMatrixWorld) {
    Entity entity;
    // Placing with false marks the matrix as local. This step comes first so that the flag is
    // known to be 1, and the 0 at the end can only come from SetMatrix.
    entity.SetPosition(qvMathVec(1.0f, 2.0f, 3.0f, 1.0f), false);
    EXPECT_EQ(entity.matrixIsLocal, 1);
    // A copy, so that SetMatrix is not handed a reference to the very matrix it is about to write.
    qvMathMatrix m = entity.matrix;
    entity.SetMatrix(m, true);
    EXPECT_EQ(entity.matrixIsLocal, 0);
}

TEST_F(ScenaricBaseTest, ReaderRefusesReadsPastTheEntryAndClosesBlocksAtTheirSize) {
    // A block head is a little-endian magic and a size that counts the 8 head bytes too. Here the
    // magic is 0x12345678 and the size 12, which leaves one payload word of value 1. The four 9s
    // lie behind the block.
    const uint8_t bytes[16] = {0x78, 0x56, 0x34, 0x12, 12, 0, 0, 0, 1, 0, 0, 0, 9, 9, 9, 9};
    SCBankReader reader(bytes, bytes, bytes + 16);
    uint32_t magic = 0;
    ASSERT_TRUE(reader.OpenBlock(&magic));
    EXPECT_EQ(magic, 0x12345678u);
    // The payload word was never read, yet closing moves the position to the block's start plus
    // its size, 0 + 12. A loader may thus leave the end of a block unread and still arrive at the
    // next one.
    ASSERT_TRUE(reader.CloseBlock());
    EXPECT_EQ(reader.position, bytes + 12);
    uint64_t wide = 0;
    // From offset 12 only four bytes are left, so an 8-byte read fails and marks the reader. The
    // position does not move, which is why the 4-byte read after it still succeeds and returns the
    // four 9s.
    EXPECT_FALSE(reader.ReadU64(wide));
    EXPECT_TRUE(reader.Failed());
    EXPECT_EQ(reader.position, bytes + 12);
    uint32_t word = 0;
    EXPECT_TRUE(reader.ReadU32(word));
    EXPECT_EQ(word, 0x09090909u);
}

TEST_F(ScenaricBaseTest, ReaderRefusesASeventeenthNestedBlock) {
    // 17 block heads, each block running to the end of the bytes.
    constexpr int32_t kBlocks = kSCBankReaderDepth + 1;
    uint8_t bytes[kBlocks * 8] = {};
    for (int32_t i = 0; i < kBlocks; ++i) {
        // Each size reaches from its own head to the end of the 136 bytes: 136 for the first
        // block, 128 for the second, down to 8 for the last. Every block therefore fits exactly
        // inside the one before it, and the nesting is valid apart from its depth.
        const uint32_t size = static_cast<uint32_t>(sizeof bytes) - 8 * static_cast<uint32_t>(i);
        memcpy(bytes + 8 * i, "BLK!", 4);
        memcpy(bytes + 8 * i + 4, &size, 4);
    }
    SCBankReader reader(bytes, bytes, bytes + sizeof bytes);
    for (int32_t i = 0; i < kSCBankReaderDepth; ++i) {
        ASSERT_TRUE(reader.OpenBlock(nullptr)) << "block " << i;
    }
    EXPECT_FALSE(reader.Failed());
    // The seventeenth head is well formed, so the depth limit is the only reason to refuse it. The
    // depth stays at 16 and the position at 16 * 8 = 128, in front of the refused head.
    EXPECT_FALSE(reader.OpenBlock(nullptr));
    EXPECT_TRUE(reader.Failed()) << "the element reading it is refused";
    EXPECT_EQ(reader.depth, kSCBankReaderDepth);
    EXPECT_EQ(reader.position, bytes + 8 * kSCBankReaderDepth);
}

// An entity's element by bank version: the physics word from 2, the sound key from 18.
struct EntityLoadCase {
    uint32_t version;
    size_t bytes;
    bool physics;
    bool sound;
};

TEST_F(ScenaricBaseTest, EntityElementFollowsTheBankVersion) {
    // An element of version 1 has no bytes at all. Version 2 brings the 4-byte physics word and a
    // 28-byte description, 32 bytes together, and version 18 adds the 8-byte sound key for 40.
    const EntityLoadCase cases[] = {{1, 0, false, false}, {2, 4 + 28, true, false}, {18, 4 + 28 + 8, true, true}};
    for (const EntityLoadCase& c : cases) {
        // The element does not carry its version. Load takes it from this global setting, which
        // has to be in place before the read.
        SCSetCurrentBankVersion(c.version);
        ByteBuffer data;
        if (c.version >= 2) {
            AppendU32(data, 0);  // a physics description follows
            data.resize(data.size() + 28, 0);
        }
        if (c.version >= 18) {
            AppendU64(data, 0x1122334455667788ull);
        }
        // Checks the test's own data against the case table, so that a slip in building the bytes
        // is not taken for a fault of the loader.
        ASSERT_EQ(data.size(), c.bytes);
        Entity entity;
        SCBankReader reader(data.data(), data.data(), data.data() + data.size());
        EXPECT_TRUE(entity.Load(reader)) << c.version;
        EXPECT_EQ(reader.Remaining(), 0u);
        EXPECT_EQ(entity.physicsDesc != nullptr, c.physics);
        EXPECT_EQ(entity.soundRef != nullptr, c.sound);
        if (c.bytes > 0) {
            // One byte less cuts into the last field of the version, and Load has to report it.
            // Version 1 is left out because it has no byte to take away.
            Entity truncated;
            SCBankReader shortReader(data.data(), data.data(), data.data() + data.size() - 1);
            EXPECT_FALSE(truncated.Load(shortReader)) << c.version;
        }
    }
}

TEST_F(ScenaricBaseTest, ActorReadsOneAnimationReferenceFromVersion16AndACountBefore) {
    // These two versions lie on either side of the change, so an error of one in the version test
    // would show up in one of them.
    for (uint32_t version : {15u, 16u}) {
        SCSetCurrentBankVersion(version);
        ByteBuffer data;
        // In this word 0 announces a physics description, as in the test above, and 1 says that
        // none follows. The play mode can therefore come directly after it.
        AppendU32(data, 1);  // no physics
        AppendU32(data, 3);  // play mode
        if (version >= 16) {
            // From version 16 there is no count: one reference with a second 8-byte value after
            // it, and the actor reports one animation. Version 15 states the count 2 and then
            // lists two references of 8 bytes each.
            AppendU64(data, 0xAB);
            AppendU64(data, 0);
        } else {
            AppendU32(data, 2);
            AppendU64(data, 0xAB);
            AppendU64(data, 0xCD);
        }
        AppendU32(data, 1);  // skeletons
        AppendU64(data, 0xEF);
        data.resize(data.size() + 8, 0);  // the tail of versions below 24
        Actor actor;
        SCBankReader reader(data.data(), data.data(), data.data() + data.size());
        ASSERT_TRUE(actor.Load(reader)) << version;
        // Nothing left over shows that the loader took the right branch. With the other layout the
        // later fields would be read from shifted bytes or some bytes would remain.
        EXPECT_EQ(reader.Remaining(), 0u);
        EXPECT_EQ(actor.playMode, 3u);
        EXPECT_EQ(actor.animationCount, version >= 16 ? 1u : 2u);
        EXPECT_EQ(actor.skeletonCount, 1u);
    }
}

// Describes an object at x 10 and z -4 whose record holds only the fields common to all entities.
// Tests for richer types append their own fields to the record afterwards, in the order the type's
// loader reads them.
ScenaricObjectSpec Object(const char* name, uint32_t code, uint64_t key, uint32_t version) {
    ScenaricObjectSpec spec;
    spec.name = name;
    spec.typeCode = code;
    spec.key = key;
    spec.position[0] = 10.0f;
    spec.position[2] = -4.0f;
    // The record's layout depends on the version, so the version given here must be that of the
    // writer the object is added to.
    spec.record = EncodeEntityFields(version);
    return spec;
}

TEST_F(ScenaricBaseTest, BankMakesItsObjectsAndBanksShareThemByKey) {
    ScenaricBankWriter first;
    first.version = 20;
    first.key = 0x77;
    first.Add(Object("Gate", kSCTypeEntity, 0x100, 20));
    // No type is registered under "QQQQ". The object still takes its place in the table, so the
    // count is 2 and the indices of the others do not shift.
    first.Add(Object("Unknown", SCTypeCode("QQQQ"), 0x101, 20));
    ScenaricBankWriter second;
    // The same key as the gate of the first bank, under a name that differs in case. The lookups
    // below can thus show which bank answered.
    second.Add(Object("gate", kSCTypeEntity, 0x100, second.version));
    second.Add(Object("Other", kSCTypeEntity, 0x200, second.version));
    ByteBuffer imageA;
    ByteBuffer imageB;
    ASSERT_TRUE(first.Build(imageA));
    ASSERT_TRUE(second.Build(imageB));

    SCBank bankA;
    SCBank bankB;
    ASSERT_TRUE(bankA.LoadFromMemory(imageA.data(), static_cast<uint32_t>(imageA.size()), 0, nullptr));
    ASSERT_TRUE(bankB.LoadFromMemory(imageB.data(), static_cast<uint32_t>(imageB.size()), 0, nullptr));
    // Each bank keeps the version it was parsed with. The second load moved the global version on,
    // but this field still says 20.
    EXPECT_EQ(bankA.version, 20u);
    EXPECT_EQ(bankA.key, 0x77u);
    EXPECT_EQ(SCGetCurrentBankVersion(), kScenaricWriterVersion) << "the version of the last bank parsed";
    ASSERT_EQ(bankA.GetObjectCount(), 2);
    EXPECT_EQ(bankA.GetObject(1), nullptr) << "an unknown type leaves a null slot";
    // The name is stored as "Gate" and asked for as "GATE": the search by name ignores case, while
    // the object keeps its own spelling.
    Entity* gate = bankA.FindObject(kSCTypeEntity, "GATE");
    ASSERT_NE(gate, nullptr);
    EXPECT_STREQ(gate->name, "Gate");
    EXPECT_EQ(gate->GetPosition().x, 10.0f) << "placed from its header";
    EXPECT_EQ(gate->GetPosition().z, -4.0f);
    EXPECT_EQ(bankA.FindFirstOfType(kSCTypeEntity), gate);

    EXPECT_EQ(FindObjectByHashcode(0x100, 0), nullptr) << "no bank listed yet";
    // B is listed first although A was loaded first, so the answer for the shared key 0x100 shows
    // that list order decides and not load order.
    GetSCBankList().Add(&bankB);
    GetSCBankList().Add(&bankA);
    EXPECT_EQ(FindObjectByHashcode(0x100, 0), bankB.FindItem(0x100)) << "the earlier slot wins";
    // Both banks hold 0x100, and the list alone would give B's object. Naming A as the owner puts
    // its own gate first; 0x200 is missing from A, so the next lookup falls back to the list.
    EXPECT_EQ(SCResolveObject(0x100, &bankA), gate) << "the owning bank first";
    EXPECT_EQ(SCResolveObject(0x200, &bankA), bankB.FindItem(0x200));
    EXPECT_EQ(FindObjectByHashcode(0, 0), nullptr);
    EXPECT_EQ(FindObjectByHashcode(0x999, 0), nullptr);
}

// Before version 5 an object's own data starts 52 bytes after its padded name, from version 5 56 bytes
// after it: a pedestrian spawn's key and weight are read from there.
TEST_F(ScenaricBaseTest, ObjectHeadersAre52BytesBeforeVersion5And56From) {
    for (uint32_t version : {4u, 5u}) {
        ScenaricBankWriter writer;
        writer.version = version;
        ScenaricObjectSpec spawn = Object("Walkers", kSCTypePedestrianSpawn, 0x7, version);
        // The spawn's own fields follow the entity fields: the 8-byte key, then the 4-byte weight.
        // If the header size were off by the 4 bytes that separate the versions, both values would
        // be read from the wrong place.
        AppendU64(spawn.record, 0xFEEDull);
        AppendU32(spawn.record, 9);
        writer.Add(spawn);
        ByteBuffer image;
        ASSERT_TRUE(writer.Build(image));
        SCBank bank;
        ASSERT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr)) << version;
        const auto* object = dynamic_cast<const SCPedestrianSpawn*>(bank.FindObject(kSCTypePedestrianSpawn, "Walkers"));
        ASSERT_NE(object, nullptr) << version;
        // "Walkers" has 7 characters and its zero makes 8, already a multiple of 4, so the header
        // starts exactly 8 bytes after the name.
        EXPECT_EQ(object->header, reinterpret_cast<const uint8_t*>(object->name) + 8) << "after the padded name";
        EXPECT_EQ(object->physicsDesc, nullptr) << version;
        EXPECT_EQ(object->pedestrianKey, 0xFEEDull) << version;
        EXPECT_EQ(object->weight, 9u) << version;
    }
}

// An object found by type and name is never a cut-scene of the bank.
TEST_F(ScenaricBaseTest, AnEntityIsFoundByTypeButNeverAsACutScene) {
    ScenaricBankWriter writer;
    writer.Add(Object("C_OPEN", kSCTypeEntity, 0x9, writer.version));
    ByteBuffer image;
    ASSERT_TRUE(writer.Build(image));
    SCBank bank;
    ASSERT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr));
    Entity* entity = bank.FindFirstOfType(kSCTypeEntity);
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(bank.FindObject(kSCTypeEntity, "c_open"), entity);
    // The entity was just found under this very name, so the null here comes from its type and not
    // from a wrong name or an empty bank. Both spellings are tried because the search by name
    // ignores case.
    EXPECT_EQ(bank.FindCinematic("C_OPEN"), nullptr);
    EXPECT_EQ(bank.FindCinematic("c_open"), nullptr);
}

TEST_F(ScenaricBaseTest, TruncatedBanksAreRefusedWhole) {
    ScenaricBankWriter writer;
    ScenaricObjectSpec actor = Object("Crane", kSCTypeActor, 0x5, writer.version);
    AppendU32(actor.record, 0);  // play mode, then the animation reference is missing
    writer.Add(actor);
    ByteBuffer image;
    ASSERT_TRUE(writer.Build(image));
    SCBank bank;
    // An object that cannot be read refuses the whole bank, unlike an object of unknown type,
    // which only leaves a null slot.
    EXPECT_FALSE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr));
    EXPECT_EQ(bank.state, kSCBankEmpty);
    EXPECT_EQ(bank.GetObjectCount(), 0);
    // Eight zero bytes do not form an archive, so this load fails before there is any object to
    // read.
    const uint8_t notABank[8] = {};
    EXPECT_FALSE(bank.LoadFromMemory(notABank, sizeof notABank, 0, nullptr));
}

// A bank image from a writer's entries, the entry of `type` (kind 8) passed through `edit` first.
ByteBuffer BuildEdited(const ScenaricBankWriter& writer, uint16_t type, const std::function<void(ByteBuffer&)>& edit) {
    BankWriter archive;
    // Entries are taken by value, so the edit changes a copy and the writer can be used again for
    // the next case.
    for (ScenaricEntrySpec entry : writer.BuildEntries()) {
        if (entry.kind == 8 && entry.type == type) {
            edit(entry.data);
        }
        archive.Add(entry.name, entry.data.data(), entry.data.size(), entry.kind, entry.type);
    }
    ByteBuffer image;
    // The archive is built after the edit, so its checksum covers the edited bytes. A refusal then
    // comes from the bank's own checks of its tables and not from the archive's.
    EXPECT_TRUE(archive.Build(image));
    return image;
}

// Overwrites four bytes in place, in the machine's byte order. On an offset past the end the
// assertion leaves this helper only: the test is marked as failed, but its caller goes on with the
// unchanged data.
void PutU32(ByteBuffer& data, size_t at, uint32_t value) {
    ASSERT_LE(at + 4, data.size());
    memcpy(data.data() + at, &value, 4);
}

TEST_F(ScenaricBaseTest, HeaderCarriesKeyAndStringsByItsEntrySize) {
    struct Case {
        const char* what;
        bool withKey;
        std::vector<std::string> strings;
        uint64_t expectedKey;
        const char* expectedString;
    };
    const Case cases[] = {
        {"20 bytes: no key, no strings", false, {}, 0x1234, nullptr},
        {"32 bytes: the key, no strings", true, {}, 0xABCDEF0123ull, nullptr},
        {"longer: the key and the string table", true, {"Shop", "Kiosk"}, 0xABCDEF0123ull, "Shop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScenaricBankWriter writer;
        // The key is given to the writer in every case, and headerKey decides whether the header
        // carries it. The first case must therefore return the 0x1234 passed to LoadFromMemory,
        // which serves as the key when the header has none.
        writer.key = 0xABCDEF0123ull;
        writer.headerKey = c.withKey;
        writer.headerStrings = c.strings;
        writer.Add(Object("Gate", kSCTypeEntity, 0x100, writer.version));
        ByteBuffer image;
        ASSERT_TRUE(writer.Build(image));
        SCBank bank;
        ASSERT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0x1234, nullptr));
        EXPECT_EQ(bank.key, c.expectedKey);
        EXPECT_EQ(bank.version, kScenaricWriterVersion);
        if (c.expectedString == nullptr) {
            EXPECT_EQ(bank.headerString, nullptr);
            continue;
        }
        ASSERT_NE(bank.headerString, nullptr);
        EXPECT_STREQ(bank.headerString, c.expectedString);
        // "Shop" and its zero take 5 bytes, and the next 4-byte boundary is at 8.
        EXPECT_EQ(bank.headerStringEnd, reinterpret_cast<const uint8_t*>(bank.headerString) + 8)
            << "the first 4-byte boundary after the string's zero";
    }
}

// A bank image whose header entry (kind 8, type 1) is `header`, laid `misalignment` bytes past an 8-byte
// boundary of the image, after a filler entry the bank ignores.
ByteBuffer BankWithHeaderAt(const ByteBuffer& header, size_t misalignment) {
    // With data aligned to 4, a filler of 4 or of 8 bytes moves the header by 4, so the two
    // attempts cover both positions relative to an 8-byte boundary.
    for (const size_t filler : {4u, 8u}) {
        BankWriter archive;
        archive.dataAlignment = 4;
        const ByteBuffer fill(filler, 0);
        archive.Add("filler", fill.data(), fill.size(), 0, 0);
        archive.Add("header", header.data(), header.size(), 8, 1);
        ByteBuffer image;
        EXPECT_TRUE(archive.Build(image));
        // The header is searched for in the finished image rather than its place computed, so the
        // helper does not depend on how the archive lays out its entries.
        const auto at = std::search(image.begin(), image.end(), header.begin(), header.end());
        if (at != image.end() && static_cast<size_t>(at - image.begin()) % 8 == misalignment) {
            return image;
        }
    }
    // This failure does not end the test, and the empty image returned after it is what the caller
    // asserts on.
    ADD_FAILURE() << "no layout puts the header " << misalignment << " bytes past an 8-byte boundary";
    return {};
}

// A header entry between 21 and 32 bytes holds the key when the key fits after the float's padding:
// right after the float when that ends on an 8-byte boundary. A key that would end past the entry
// refuses the bank with its log line.
TEST_F(ScenaricBaseTest, AHeaderOf21To31BytesCarriesTheKeyOnlyWhereItFits) {
    constexpr uint64_t kKey = 0x1122334455667788ull;
    // Writes the fixed 20 bytes: two words, the version, the integer 7 and the float 0.5. The size
    // argument is only stored, so the caller must append whatever brings the entry up to it.
    const auto header = [](uint32_t size) {
        ByteBuffer out;
        AppendU32(out, 0xB16B00B5u);
        AppendU32(out, size);
        // The version goes out most significant byte first, with shifts of 24, 16, 8 and 0.
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<uint8_t>(kScenaricWriterVersion >> (24 - 8 * i)));
        }
        AppendU32(out, 7);
        AppendFloat(out, 0.5f);
        return out;
    };
    // 20 + 8 = 28 bytes. Starting 4 past a boundary, the float ends at 4 + 20 = 24, which is a
    // multiple of 8, so the key follows without padding and ends with the entry.
    ByteBuffer fits = header(28);
    AppendU64(fits, kKey);
    // 20 + 4 = 24 bytes. Starting on a boundary, the float ends at 20 and the key is padded to 24,
    // so it would end at 32, past the entry.
    ByteBuffer cut = header(24);
    AppendU32(cut, 0x55667788u);
    struct Case {
        const char* what;
        ByteBuffer entry;
        size_t misalignment;
        bool loads;
    };
    const Case cases[] = {
        {"28 bytes from 4 past an 8-byte boundary: the key after the float", fits, 4, true},
        {"24 bytes on an 8-byte boundary: the padded key would end past the entry", cut, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ByteBuffer image = BankWithHeaderAt(c.entry, c.misalignment);
        ASSERT_FALSE(image.empty());
        // Opened before the load so that the line written during the refusal is caught.
        ScopedLogCapture log(g_gameLibrary);
        SCBank bank;
        EXPECT_EQ(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0x1234, nullptr), c.loads);
        if (!c.loads) {
            EXPECT_EQ(bank.state, kSCBankEmpty);
            EXPECT_TRUE(log.channel.Contains("(type 1) is truncated"));
            continue;
        }
        EXPECT_EQ(bank.version, kScenaricWriterVersion);
        EXPECT_EQ(bank.headerInteger, 7u);
        EXPECT_EQ(bank.key, kKey);
        EXPECT_EQ(bank.headerString, nullptr);
    }
}

TEST_F(ScenaricBaseTest, ModelInstancesAreReadByVersion) {
    struct Case {
        const char* what;
        uint32_t version;
        uint64_t expectedGeometry;
    };
    const Case cases[] = {
        {"version 16: the name only", 16, 0},
        {"version 17: the name and the geometry item", 17, 0x6E0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScenaricBankWriter writer;
        writer.version = c.version;
        // Both versions are given the same geometry item. Version 16 has no place for it in the
        // file, which is why the loaded instance then reports 0.
        writer.AddModelInstance({"Kio", 0x31, 0x6E0});  // three characters: the data follows 4 bytes on
        writer.AddModelInstance({"KioskRoof", 0x32, 0x6E0});
        ByteBuffer image;
        ASSERT_TRUE(writer.Build(image));
        SCBank bank;
        ASSERT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr));
        ASSERT_EQ(bank.GetModelInstanceCount(), 2);
        const SCModelInstance* first = bank.GetModelInstance(0);
        ASSERT_NE(first, nullptr);
        EXPECT_STREQ(first->name, "Kio");
        EXPECT_EQ(first->geometryKey, c.expectedGeometry);
        EXPECT_EQ(first->bank, &bank);
        EXPECT_EQ(first->matrix[3].x, 0.0f);
        EXPECT_EQ(first->matrix[3].w, 1.0f) << "identity until resolved";
        EXPECT_STREQ(bank.GetModelInstance(1)->name, "KioskRoof");
        EXPECT_EQ(bank.GetModelInstance(1)->geometryKey, c.expectedGeometry);
        // lastInstance points to the last instance of the table, so it has to be dropped together
        // with the table; after the unload it is null.
        EXPECT_EQ(bank.lastInstance, bank.GetModelInstance(1));
        EXPECT_EQ(bank.GetModelInstance(2), nullptr);
        bank.Unload();
        EXPECT_EQ(bank.GetModelInstanceCount(), 0);
        EXPECT_EQ(bank.lastInstance, nullptr);
    }
}

// Hostile tables: each refuses the bank whole, which stays empty.
TEST_F(ScenaricBaseTest, HostileHeaderAndModelTablesLeaveTheBankEmpty) {
    // Version 17 stores the geometry item and with it the item count that one case damages, and
    // the header string brings the string table. Every offset used below therefore exists in the
    // undamaged image.
    ScenaricBankWriter writer;
    writer.version = 17;
    writer.headerStrings = {"Shop"};
    writer.Add(Object("Gate", kSCTypeEntity, 0x100, writer.version));
    writer.AddModelInstance({"Kiosk", 0x31, 0x6E0});
    // The model table: the count, the offsets at 4 and 8 (counted from 4), the element from 12: "Kiosk"
    // and its zero padded to 8, the item count at 20. The header: 32 bytes, then the string table block:
    // its size at 36, the count at 40, the first offset at 44.
    struct Case {
        const char* what;
        uint16_t type;
        size_t at;
        uint32_t value;
    };
    // The last count is chosen for its product: 0x40000000 offsets of 4 bytes make 0x100000000,
    // which is 0 in 32 bits. A bounds check done in 32-bit arithmetic would let it pass. The
    // offset 40 puts the element's start behind its end.
    const Case cases[] = {
        {"an item count past the element", 7, 20, 1000},
        {"a model element ending past its table", 7, 8, 0x10000},
        {"model offsets descending", 7, 4, 40},
        {"a header string outside the header", 1, 44, 0x1000},
        {"a string table count past the header", 1, 40, 0x100000},
        {"a model table count past the entry", 7, 0, 0x40000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts again from the writer's intact entries, so each image has exactly one
        // damaged field and the refusal can be traced to it.
        const ByteBuffer image = BuildEdited(writer, c.type, [&](ByteBuffer& data) { PutU32(data, c.at, c.value); });
        SCBank bank;
        EXPECT_FALSE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr));
        EXPECT_EQ(bank.state, kSCBankEmpty);
        EXPECT_EQ(bank.GetObjectCount(), 0);
        EXPECT_EQ(bank.GetModelInstanceCount(), 0);
        EXPECT_EQ(bank.lastInstance, nullptr);
        EXPECT_EQ(bank.headerString, nullptr);
    }
    SCOPED_TRACE("a string without its zero inside the header");
    // The string block's size is corrected after the cut, so the block still ends with the entry.
    // The missing zero is then the only thing left to refuse.
    const ByteBuffer unterminated = BuildEdited(writer, 1, [](ByteBuffer& data) {
        data.resize(data.size() - 4);  // "Shop" and its zero padded to 8: the zero goes
        PutU32(data, 36, static_cast<uint32_t>(data.size() - 32));  // the string block's size
    });
    SCBank bank;
    EXPECT_FALSE(bank.LoadFromMemory(unterminated.data(), static_cast<uint32_t>(unterminated.size()), 0, nullptr));
    EXPECT_EQ(bank.headerString, nullptr);
}

TEST_F(ScenaricBaseTest, DataKeyTablesResolveToTheirEntriesBytes) {
    // A data record is a head, filled here with a value that is easy to spot, followed by its
    // contents. Lookups skip the head and must land on "REC"; the second record is one byte
    // shorter than a head and has no contents to point to.
    ByteBuffer record(kSCDataRecordHeadSize, 0xEE);
    record.insert(record.end(), {'R', 'E', 'C', 0});
    ScenaricBankWriter writer;
    writer.AddKeyedEntry({kSCKeyTableDataRecords, 0x41, record});
    writer.AddKeyedEntry({kSCKeyTableDataRecords, 0x42, ByteBuffer(kSCDataRecordHeadSize - 1, 0xEE)});
    writer.AddKeyedEntry({kSCKeyTableSounds, 0x51, {'S', 'N', 'D', 0}});
    // The last value replaces the entry index with 999, which this archive does not have. The bank
    // still loads, and only this key goes without a value.
    writer.AddKeyedEntry({kSCKeyTableSounds, 0x52, {'L', 'O', 'S', 'T'}, 999});
    writer.AddKeyedEntry({kSCKeyTableCinematicData, 0x61, {'C', 'I', 'N', 0}});
    writer.AddKeyedEntry({kSCKeyTableCinematicExtras, 0x71, {'E', 'X', 'T', 0}});
    writer.AddKeyedEntry({kSCKeyTableSounds, 0, {'N', 'O', 'N', 0}});  // the key 0 means none
    ByteBuffer image;
    ASSERT_TRUE(writer.Build(image));
    SCBank bank;
    ASSERT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr));
    struct Case {
        const char* what;
        int32_t table;
        uint64_t key;
        const char* expected;  // null: no value
    };
    const Case cases[] = {
        {"a data record: its bytes after the 32-byte head", kSCKeyTableDataRecords, 0x41, "REC"},
        {"a data record shorter than its head", kSCKeyTableDataRecords, 0x42, nullptr},
        {"a sound: the entry's bytes", kSCKeyTableSounds, 0x51, "SND"},
        {"an entry index the archive lacks", kSCKeyTableSounds, 0x52, nullptr},
        {"cinematic data", kSCKeyTableCinematicData, 0x61, "CIN"},
        {"cinematic extras", kSCKeyTableCinematicExtras, 0x71, "EXT"},
        {"a key of another table", kSCKeyTableSounds, 0x61, nullptr},
        {"an absent key", kSCKeyTableCinematicData, 0x99, nullptr},
        {"the key 0", kSCKeyTableSounds, 0, nullptr},
        {"a table out of range", kSCKeyTableCount, 0x51, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint8_t* value = bank.FindItem(c.table, c.key);
        if (c.expected == nullptr) {
            EXPECT_EQ(value, nullptr);
            continue;
        }
        ASSERT_NE(value, nullptr);
        // These tables hand out addresses inside the caller's image and not copies, so a value
        // must not be used after the image is gone.
        EXPECT_GE(value, image.data());
        EXPECT_LT(value, image.data() + image.size()) << "the value points into the image";
        EXPECT_STREQ(reinterpret_cast<const char*>(value), c.expected);
    }
    bank.Unload();
    EXPECT_EQ(bank.FindItem(kSCKeyTableSounds, 0x51), nullptr);
}

// Animations resolve to their DATA chunk; data blocks to a relocated copy of theirs, whose REFS fields
// hold references to an animation (kind 1) or to an earlier data block moved on by the u32 it starts
// with (kind 2); the bank image is never written.
TEST_F(ScenaricBaseTest, DataBlocksAreRelocatedByTheirRefsIntoPrivateCopies) {
    ScenaricBankWriter writer;
    writer.AddKeyedEntry({kSCKeyTableAnimations, 0xA1, EncodeAnimationEntry({'A', 'N', '1', 0})});
    // The first word, 4, is the distance from the block's start to its item. A reference of kind 2
    // to this block must therefore arrive at "B1" and not at the word itself.
    ByteBuffer first;
    AppendU32(first, 4);  // where the block's own item starts
    first.insert(first.end(), {'B', '1', 0, 0, 9, 9, 9, 9});
    writer.AddKeyedEntry({kSCKeyTableDataBlocks, 0xB1, EncodeDataBlock(first, {})});
    // Seven fields of 4 bytes fill the 28 bytes, one per reference. The fill is not zero, so a
    // field the relocation left alone would still hold 0x55555555 and could be told from one set
    // to null.
    writer.AddKeyedEntry({kSCKeyTableDataBlocks, 0xB2,
                          EncodeDataBlock(ByteBuffer(28, 0x55), {{1, true, {0}, 0xA1},
                                                                 {1, true, {4}, 0xDEAD},
                                                                 {2, true, {8}, 0xB1},
                                                                 {2, true, {12}, 0xB3},
                                                                 {1, false, {16}, 0},
                                                                 {2, true, {20}, 0xBEEF},
                                                                 {2, true, {24}, 0xB2}})});
    writer.AddKeyedEntry({kSCKeyTableDataBlocks, 0xB3,
                          EncodeDataBlock(ByteBuffer(8, 0x77), {{3, false, {0}, 0}, {4, false, {4}, 0x5}})});
    // The field would take bytes 6 to 9 of a block that has only 8. The next two entries break
    // other limits: a reference record larger than its chunk, and a DATA chunk that claims 100
    // bytes where 2 follow.
    writer.AddKeyedEntry({kSCKeyTableDataBlocks, 0xB4, EncodeDataBlock(ByteBuffer(8, 0), {{1, true, {6}, 0xA1}})});
    writer.AddKeyedEntry({kSCKeyTableDataBlocks, 0xB5, EncodeDataBlock(ByteBuffer(8, 0), {{1, true, {0}, 0xA1, 200}})});
    writer.AddKeyedEntry({kSCKeyTableDataBlocks, 0xB6, ByteBuffer{'D', 'A', 'T', 'A', 100, 0, 0, 0, 1, 2}});
    ByteBuffer image;
    ASSERT_TRUE(writer.Build(image));
    // Kept to show afterwards that loading changed nothing in the image; the references are filled
    // in within the bank's own copies.
    const ByteBuffer stored = image;
    SCBank bank;
    ASSERT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr));

    const uint8_t* animation = bank.FindItem(kSCKeyTableAnimations, 0xA1);
    ASSERT_NE(animation, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(animation), "AN1") << "the start of the DATA chunk";
    const uint8_t* b1 = bank.FindItem(kSCKeyTableDataBlocks, 0xB1);
    const uint8_t* b2 = bank.FindItem(kSCKeyTableDataBlocks, 0xB2);
    const uint8_t* b3 = bank.FindItem(kSCKeyTableDataBlocks, 0xB3);
    ASSERT_NE(b1, nullptr);
    ASSERT_NE(b2, nullptr);
    ASSERT_NE(b3, nullptr);
    struct Case {
        const char* what;
        size_t offset;
        const uint8_t* expected;
    };
    // Blocks are resolved in table order. B1 stands before B2 and can be pointed to, while B3
    // after it and B2 itself are not ready yet and leave null.
    const Case cases[] = {
        {"kind 1, the animation found", 0, animation},
        {"kind 1, a key no animation has", 4, nullptr},
        {"kind 2, an earlier block moved on by its first word", 8, b1 + 4},
        {"kind 2, a later block", 12, nullptr},
        {"kind 1 without its key", 16, nullptr},
        {"kind 2, a key no block has", 20, nullptr},
        {"kind 2, its own block", 24, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fields lie 4 bytes apart, too narrow for a 64-bit pointer, so they have to be read
        // through the bank and cannot be cast to pointers.
        EXPECT_EQ(bank.ReadReference(b2 + c.offset), c.expected);
    }
    EXPECT_STREQ(reinterpret_cast<const char*>(bank.ReadReference(b2 + 8)), "B1");
    EXPECT_EQ(b3[0], 0x77) << "kinds 3 and 4 change nothing";
    EXPECT_EQ(b3[4], 0x77);
    // A damaged block loses only its own value. The bank has loaded and the blocks before these
    // three resolve as usual, in contrast to a damaged object, which refuses the whole bank.
    EXPECT_EQ(bank.FindItem(kSCKeyTableDataBlocks, 0xB4), nullptr) << "an offset whose field lies outside DATA";
    EXPECT_EQ(bank.FindItem(kSCKeyTableDataBlocks, 0xB5), nullptr) << "a record running past its chunk";
    EXPECT_EQ(bank.FindItem(kSCKeyTableDataBlocks, 0xB6), nullptr) << "a chunk running past its entry";
    EXPECT_EQ(image, stored) << "the bank image is never written";
    bank.Unload();
    EXPECT_EQ(bank.FindItem(kSCKeyTableDataBlocks, 0xB2), nullptr);
}

// A key held in bank data: the bank named in the call first, then the listed banks in list order.
TEST_F(ScenaricBaseTest, AValueKeyResolvesInTheNamedBankFirstThenInListOrder) {
    // Builds an image with one sound per pair. Four bytes are taken from each text, so a text must
    // be three characters long for its zero to be included.
    const auto build = [](std::initializer_list<std::pair<uint64_t, const char*>> sounds) {
        ScenaricBankWriter writer;
        for (const auto& [key, text] : sounds) {
            writer.AddKeyedEntry({kSCKeyTableSounds, key, ByteBuffer(text, text + 4)});
        }
        ByteBuffer image;
        EXPECT_TRUE(writer.Build(image));
        return image;
    };
    const ByteBuffer imageA = build({{0x51, "AAA"}});
    const ByteBuffer imageB = build({{0x51, "BBB"}, {0x52, "CCC"}});
    SCBank a;
    SCBank b;
    SCBank unlisted;
    ASSERT_TRUE(a.LoadFromMemory(imageA.data(), static_cast<uint32_t>(imageA.size()), 0, nullptr));
    ASSERT_TRUE(b.LoadFromMemory(imageB.data(), static_cast<uint32_t>(imageB.size()), 0, nullptr));
    // Loaded from the same image as a but never listed. For 0x51 the list alone would answer
    // "BBB", so "AAA" can only come from asking this bank directly.
    ASSERT_TRUE(unlisted.LoadFromMemory(imageA.data(), static_cast<uint32_t>(imageA.size()), 0, nullptr));
    // b takes the earlier slot, which makes "BBB" the answer when no bank is named.
    ASSERT_GE(GetSCBankList().Add(&b), 0);
    ASSERT_GE(GetSCBankList().Add(&a), 0);
    struct Case {
        const char* what;
        uint64_t key;
        const SCBank* owner;
        const char* expected;
    };
    const Case cases[] = {
        {"the named bank first", 0x51, &a, "AAA"},
        {"without a bank, the earlier slot", 0x51, nullptr, "BBB"},
        {"not in the named bank: the list", 0x52, &a, "CCC"},
        {"a bank that is not listed, then the list", 0x51, &unlisted, "AAA"},
        {"the key 0", 0, &a, nullptr},
        {"a key none has", 0x99, &a, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint8_t* found = SCResolveValue(kSCKeyTableSounds, c.key, c.owner);
        if (c.expected == nullptr) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_STREQ(reinterpret_cast<const char*>(found), c.expected);
        }
    }
    EXPECT_EQ(GetSCBankList().FindItem(kSCKeyTableSounds, 0x52), b.FindItem(kSCKeyTableSounds, 0x52));
}

// The extra object tables: two object tables in one entry, A then B, each made and placed as the
// objects are, and gone at the unload; a second table cut short refuses the bank.
TEST_F(ScenaricBaseTest, ExtraObjectTablesHoldTheirOwnObjects) {
    const auto at = [](const char* name, float x) {
        ScenaricObjectSpec spec;
        spec.name = name;
        spec.typeCode = kSCTypeEntity;
        // The key is the x position without its fraction, so one number identifies an object in
        // the checks below: A1 is 2, A2 is 3 and B1 is 4.
        spec.key = static_cast<uint64_t>(x);
        spec.position[0] = x;
        spec.record = EncodeEntityFields(kScenaricWriterVersion);
        return spec;
    };
    ScenaricBankWriter writer;
    writer.Add(at("Main", 1.0f));
    // The first argument picks the table, 0 for A and 1 for B, and the order of the calls gives
    // the index within that table.
    writer.AddExtra(0, at("A1", 2.0f));
    writer.AddExtra(0, at("A2", 3.0f));
    writer.AddExtra(1, at("B1", 4.0f));
    ByteBuffer image;
    ASSERT_TRUE(writer.Build(image));
    SCBank bank;
    ASSERT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr));
    ASSERT_EQ(bank.GetObjectCount(), 1);
    ASSERT_EQ(bank.GetExtraObjectCount(SCBank::kExtraA), 2);
    ASSERT_EQ(bank.GetExtraObjectCount(SCBank::kExtraB), 1);
    struct Case {
        SCBank::ExtraTable table;
        int32_t index;
        const char* name;
        float x;
    };
    const Case cases[] = {{SCBank::kExtraA, 0, "A1", 2.0f}, {SCBank::kExtraA, 1, "A2", 3.0f}, {SCBank::kExtraB, 0, "B1", 4.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Entity* e = bank.GetExtraObject(c.table, c.index);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->name, c.name);
        EXPECT_EQ(e->matrix[3].x, c.x) << "placed from its header as the bank resolved";
    }
    EXPECT_EQ(bank.GetExtraObject(SCBank::kExtraB, 1), nullptr);
    EXPECT_STREQ(bank.GetObject(0)->name, "Main");
    // Found by key in their own table only; the listed banks' extra objects A by key.
    EXPECT_EQ(bank.FindExtraItem(SCBank::kExtraA, 3), bank.GetExtraObject(SCBank::kExtraA, 1));
    EXPECT_EQ(bank.FindExtraItem(SCBank::kExtraB, 3), nullptr);
    EXPECT_EQ(bank.FindItem(uint64_t{2}), nullptr) << "the objects' lookup does not look in the extra tables";
    ASSERT_GE(GetSCBankList().Add(&bank), 0);
    EXPECT_EQ(GetSCBankList().FindExtraItem(2), bank.GetExtraObject(SCBank::kExtraA, 0));
    EXPECT_EQ(GetSCBankList().FindExtraItem(4), nullptr) << "B is not searched through the list";
    EXPECT_EQ(GetSCBankList().FindExtraItem(0), nullptr);
    // Taken off the list before the unload, so the list does not keep an emptied bank, and the
    // same bank object can be loaded again below.
    GetSCBankList().Remove(&bank);
    bank.Unload();
    EXPECT_EQ(bank.GetExtraObjectCount(SCBank::kExtraA), 0);
    EXPECT_EQ(bank.GetExtraObjectCount(SCBank::kExtraB), 0);

    SCOPED_TRACE("the second table cut short");
    // Both tables share this entry, with B at its end, so losing 12 bytes damages B alone. A can
    // still be read in full, yet its objects must go as well.
    const ByteBuffer cut = BuildEdited(writer, 5, [](ByteBuffer& data) { data.resize(data.size() - 12); });
    EXPECT_FALSE(bank.LoadFromMemory(cut.data(), static_cast<uint32_t>(cut.size()), 0, nullptr));
    EXPECT_EQ(bank.GetExtraObjectCount(SCBank::kExtraA), 0) << "a refused bank keeps nothing";
}

// Banks read by file name from a scratch working folder, the file service started.
class BankFileTest : public ScenaricBaseTest {
protected:
    // The folder is entered before the file service starts, and TearDown undoes the steps in
    // reverse order. If the service does not start, the assertion skips the test body, but
    // TearDown still runs.
    void SetUp() override {
        ScenaricBaseTest::SetUp();
        scratch.Enter("scbank");
        folder = scratch.Path();
        ASSERT_TRUE(GetFileService().Init(nullptr));
    }
    void TearDown() override {
        GetFileService().Term();
        scratch.Leave();
        ScenaricBaseTest::TearDown();
    }
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on disk before a bank opens it.
    void Put(const char* fileName, const ByteBuffer& bytes) {
        std::ofstream(folder / fileName, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ScratchWorkingFolder scratch;
    std::filesystem::path folder;
};

TEST_F(BankFileTest, LoadAndFinishReadTheFileOrLeaveTheBankEmpty) {
    ScenaricBankWriter writer;
    writer.Add(Object("Gate", kSCTypeEntity, 0x100, writer.version));
    ByteBuffer image;
    ASSERT_TRUE(writer.Build(image));
    Put("gate.bnk", image);

    SCBank bank;
    // Load only records the request. A Step then reads the file, and Finish carries on until the
    // bank is either loaded or empty.
    bank.Load("gate.bnk", 0x55, nullptr);
    EXPECT_EQ(bank.state, kSCBankRequested) << "nothing is read before a step";
    EXPECT_STREQ(bank.name, "gate.bnk");
    bank.Step();
    EXPECT_EQ(bank.state, kSCBankRead);
    bank.Finish();
    EXPECT_EQ(bank.state, kSCBankLoaded);
    ASSERT_NE(bank.FindObject(kSCTypeEntity, "gate"), nullptr);
    bank.Finish();
    EXPECT_EQ(bank.state, kSCBankLoaded) << "a loaded bank stays as it is";

    // The old objects are gone as soon as the new request is made, before it is known whether the
    // file exists. A failed reload therefore does not bring the former contents back.
    bank.Load("missing.bnk", 0x55, nullptr);
    EXPECT_EQ(bank.GetObjectCount(), 0) << "a loaded bank is unloaded first";
    bank.Finish();
    EXPECT_EQ(bank.state, kSCBankEmpty);
    // The failure also clears the name and the key 0x55 that Load had taken, so nothing of the
    // refused request remains.
    EXPECT_STREQ(bank.name, "");
    EXPECT_EQ(bank.key, 0u);
    bank.Finish();
    EXPECT_EQ(bank.state, kSCBankEmpty) << "a second Finish does nothing";

    ByteBuffer damaged = image;
    // XOR with a value other than zero is certain to change the byte, whatever it was.
    damaged[damaged.size() / 2] ^= 0x5A;  // the archive's CRC no longer matches
    Put("damaged.bnk", damaged);
    bank.Load("damaged.bnk", 0, nullptr);
    bank.Finish();
    EXPECT_EQ(bank.state, kSCBankEmpty);
    EXPECT_EQ(bank.GetObjectCount(), 0);
}

TEST_F(BankFileTest, NamesOf512CharactersAreRefused) {
    ScenaricBankWriter writer;
    writer.Add(Object("Gate", kSCTypeEntity, 0x100, writer.version));
    ByteBuffer image;
    ASSERT_TRUE(writer.Build(image));
    SCBank bank;
    // The bank is loaded first so that the refusal can be seen to leave its state and its object
    // in place: the name is checked before the old contents are dropped.
    ASSERT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr));
    // 512 characters would fill the name buffer and leave no room for the terminating zero.
    const std::string tooLong(kSCBankNameSize, 'a');
    bank.Load(tooLong.c_str(), 0, nullptr);
    EXPECT_STREQ(bank.name, "");
    EXPECT_EQ(bank.state, kSCBankLoaded) << "the state stays";
    EXPECT_EQ(bank.GetObjectCount(), 1);
    // 512 - 5 = 507 letters and the 4 characters of ".bnk" make 511, which with the zero fills the
    // buffer exactly. No such file exists, so Finish ends with an empty bank.
    const std::string longest = std::string(kSCBankNameSize - 5, 'a') + ".bnk";  // 511 characters
    bank.Load(longest.c_str(), 0, nullptr);
    EXPECT_EQ(bank.state, kSCBankRequested);
    EXPECT_EQ(strlen(bank.name), kSCBankNameSize - 1);
    bank.Finish();
    EXPECT_EQ(bank.state, kSCBankEmpty);
}

TEST_F(ScenaricBaseTest, ImagesFromMemoryStayTheCallers) {
    ScenaricBankWriter writer;
    writer.Add(Object("Gate", kSCTypeEntity, 0x100, writer.version));
    ByteBuffer built;
    ASSERT_TRUE(writer.Build(built));
    // The image comes from the qvMem heap and is freed by the test at the end. If a bank released
    // it, that would be a second release of the same block.
    auto* image = static_cast<uint8_t*>(qvMemAllocAligned(built.size(), 16));
    ASSERT_NE(image, nullptr);
    memcpy(image, built.data(), built.size());
    {
        SCBank bank;
        ASSERT_TRUE(bank.LoadFromMemory(image, static_cast<uint32_t>(built.size()), 0, nullptr));
        bank.Unload();
        // The second load uses the same memory, so it succeeds only if the unload has neither
        // freed nor changed the image. This time the bank is left loaded, so that its destructor
        // is covered too.
        ASSERT_TRUE(bank.LoadFromMemory(image, static_cast<uint32_t>(built.size()), 0, nullptr));
    }  // destroyed loaded
    EXPECT_EQ(memcmp(image, built.data(), built.size()), 0) << "the image is still the caller's";
    qvMemFree(image);
}

TEST_F(ScenaricBaseTest, ActorManagerMakesInstancesOfTemplatesUpToItsCapacity) {
    uint8_t header[kSCHeaderMinSize] = {'T', 'C', 'A', '_'};  // '_ACT' stored little-endian
    Actor templ;
    templ.name = "Crane";
    templ.header = header;
    MngActor manager;
    Entity* instance = manager.CreateObject(&templ, nullptr);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->templ, &templ);
    // Compares the pointers and not the text: the instance shares the template's name, so that
    // string has to live as long as the instance does.
    EXPECT_EQ(instance->name, templ.name);
    EXPECT_STREQ(instance->GetTypeName(), "Actor");
    EXPECT_EQ(manager.GetCount(), 1);
    manager.DestroyObject(instance);
    EXPECT_EQ(manager.GetCount(), 0);

    Entity filler;
    // The same entity is added until the manager is full, so a repeated pointer is accepted and
    // takes a slot each time. The next one is refused with false.
    for (int32_t i = 0; i < kMngActorCapacity; ++i) {
        ASSERT_TRUE(manager.AddInstance(&filler));
    }
    EXPECT_FALSE(manager.AddInstance(&filler));
    // Removes until nothing is found. The filler is declared after the manager and is destroyed
    // before it, so its entries have to be gone by then.
    while (manager.RemoveInstance(&filler)) {
    }
    EXPECT_EQ(manager.GetCount(), 0);
}

}  // namespace

// A scenaric bank loaded for an owner: its objects are instantiated into the owner's actor manager
// (copies of the extra objects B, then A, then the objects; the objects' copies placed by the bank's
// placement), or registered there themselves when they stay in place; zones go to the zone manager.
// Unloading the bank takes every one of them out again, and a full owner leaves a template without
// instance.

#include <gtest/gtest.h>

#include <vector>

#include "../support/TestLog.h"
#include "frame/GGameLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "scenaric/Entity.h"
#include "scenaric/MngActor.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCTypeCode.h"
#include "scenaric/ZoneManager.h"
#include "scenaricbankwriter/ScenaricBankWriter.h"
#include "scenaricbankwriter/ScenaricWorldRecords.h"

namespace {

ScenaricObjectSpec OwnedObject(const char* name, uint32_t code, uint64_t key, ByteBuffer record, float x) {
    ScenaricObjectSpec object;
    object.name = name;
    object.typeCode = code;
    object.key = key;
    object.position[0] = x;
    object.record = std::move(record);
    return object;
}

// Two entities and a zone in the object table, one entity in each extra object table.
ByteBuffer OwnedBank() {
    ScenaricBankWriter writer;
    const uint32_t v = writer.version;
    writer.Add(OwnedObject("Gate", kSCTypeEntity, 0x11, EncodeEntityFields(v), 10.0f));
    writer.Add(OwnedObject("Post", kSCTypeEntity, 0x12, EncodeEntityFields(v), 20.0f));
    writer.Add(OwnedObject("Start", kSCTypeZone, 0x13, EncodeZone({}, {}, v), 0.0f));
    writer.AddExtra(0, OwnedObject("ExtraA", kSCTypeEntity, 0x21, EncodeEntityFields(v), 30.0f));
    writer.AddExtra(1, OwnedObject("ExtraB", kSCTypeEntity, 0x31, EncodeEntityFields(v), 40.0f));
    ByteBuffer image;
    EXPECT_TRUE(writer.Build(image));
    return image;
}

class BankOwnerTest : public ::testing::Test {
protected:
    void SetUp() override { GetSCBankList().Clear(); }
    void TearDown() override { GetSCBankList().Clear(); }
    ByteBuffer image = OwnedBank();
    uint32_t Size() const { return static_cast<uint32_t>(image.size()); }
};

// Copies: B, then A, then the objects, each made from its template; the objects' copies take the
// placement, the extra objects' do not; the zone's copy is listed by the zone manager and not by the
// owner. Unloading destroys every copy (ASan sees one left behind) and leaves the owner's other
// instances and the zone manager's other zones alone.
TEST_F(BankOwnerTest, CopiesAreMadeInTheOwnerAndDestroyedWithTheBank) {
    ZoneManager zones;
    MngActor owner;
    Entity foreign;  // an instance of another bank's making
    owner.AddObject(&foreign);
    SCBank bank;
    qvMathMatrix placement;
    qvMathMat44Identity(placement);
    placement.row[3] = {100.0f, 0.0f, 0.0f, 1.0f};
    bank.SetPlacement(placement);
    ASSERT_TRUE(bank.LoadFromMemory(image.data(), Size(), 0, nullptr, 0, &owner, false));

    ASSERT_EQ(owner.GetCount(), 5);
    const char* order[] = {"ExtraB", "ExtraA", "Gate", "Post"};
    const float x[] = {40.0f, 30.0f, 110.0f, 120.0f};
    for (int32_t i = 0; i < 4; ++i) {
        const Entity* instance = owner.GetInstance(i + 1);
        ASSERT_NE(instance->templ, nullptr) << order[i];
        EXPECT_STREQ(instance->name, order[i]);
        EXPECT_TRUE(bank.HoldsObject(instance->templ));
        EXPECT_FLOAT_EQ(instance->GetPosition().x, x[i]) << order[i] << ": the objects' copies are placed";
        EXPECT_FLOAT_EQ(instance->templ->GetPosition().x, x[i] - (i >= 2 ? 100.0f : 0.0f)) << "the template stays";
    }
    ASSERT_EQ(zones.GetZoneCount(), 1);
    EXPECT_EQ(zones.GetZone(0)->templ, bank.FindObject(kSCTypeZone, "Start"));

    bank.Unload();
    ASSERT_EQ(owner.GetCount(), 1);
    EXPECT_EQ(owner.GetInstance(0), &foreign);
    EXPECT_EQ(zones.GetZoneCount(), 0);
    owner.RemoveObject(&foreign);
}

// In place: the bank's own objects are listed (no copies), extra objects too, and the zone itself goes
// to the zone manager; unloading takes them all out, destroying nothing but through the bank.
TEST_F(BankOwnerTest, ObjectsInPlaceAreListedThemselvesAndTakenOutAtUnload) {
    ZoneManager zones;
    MngActor owner;
    SCBank bank;
    ASSERT_TRUE(bank.LoadFromMemory(image.data(), Size(), 0, nullptr, 0, &owner, true));
    ASSERT_EQ(owner.GetCount(), 4);
    for (int32_t i = 0; i < owner.GetCount(); ++i) {
        EXPECT_EQ(owner.GetInstance(i)->templ, nullptr);
        EXPECT_TRUE(bank.HoldsObject(owner.GetInstance(i)));
    }
    ASSERT_EQ(zones.GetZoneCount(), 1);
    EXPECT_EQ(zones.GetZone(0), bank.FindObject(kSCTypeZone, "Start"));
    EXPECT_FLOAT_EQ(bank.FindObject(kSCTypeEntity, "Gate")->GetPosition().x, 10.0f) << "no placement given";

    bank.Unload();
    EXPECT_EQ(owner.GetCount(), 0);
    EXPECT_EQ(zones.GetZoneCount(), 0);
}

// Without an owner nothing is instantiated; with a full owner each template is left without instance
// (logged), and so is the zone without a zone manager to list its copy; nothing leaks.
TEST_F(BankOwnerTest, NoOwnerOrAFullOwnerLeavesTemplatesWithoutInstances) {
    SCBank alone;
    EXPECT_EQ(alone.id, -1);
    ASSERT_TRUE(alone.LoadFromMemory(image.data(), Size(), 0x1234567890ABCDEFull, nullptr, 0x55));
    EXPECT_EQ(alone.GetOwner(), nullptr);
    EXPECT_EQ(alone.id, static_cast<int32_t>(0x90ABCDEFu)) << "the low half of the caller's key";
    EXPECT_NE(alone.key, 0x1234567890ABCDEFull) << "the header's key replaces the caller's";
    EXPECT_EQ(alone.userKey, 0x55u);
    alone.Unload();
    EXPECT_EQ(alone.userKey, 0u);

    MngActor full;
    std::vector<Entity> fillers(kMngActorCapacity);
    for (Entity& filler : fillers) {
        ASSERT_TRUE(full.AddObject(&filler));
    }
    ScopedLogCapture log(g_gameLibrary);
    SCBank bank;
    ASSERT_TRUE(bank.LoadFromMemory(image.data(), Size(), 0, nullptr, 0, &full, false));
    EXPECT_EQ(full.GetCount(), kMngActorCapacity);
    EXPECT_TRUE(log.channel.Contains("kMngActorCapacity"));
    EXPECT_TRUE(log.channel.Contains("no zone manager lists the copy of \"Start\""))
        << "a zone's copy with no zone manager to list it is not kept either";
    bank.Unload();
    EXPECT_EQ(full.GetCount(), kMngActorCapacity) << "the owner's own instances stay";
    for (Entity& filler : fillers) {
        full.RemoveObject(&filler);
    }
}

}  // namespace

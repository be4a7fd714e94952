// A scenaric bank's physics entries go to the physics service's static slots: its physics data set takes
// a slot of its own (its shapes still read in place by the props' holders), its static physics object a
// tagged slot whose bodies stand at the bank's placement; unloading the bank frees both. Without a physics
// world the bank loads all the same, with no slot.

#include <gtest/gtest.h>

#include <cstring>

#include "bankwriter/BankWriter.h"
#include "physics/GServicePhysics.h"
#include "physpackwriter/PhysPackWriter.h"
#include "qvMath/qvMathMatrix.h"
#include "qvPhys/qvPhysPackage.h"
#include "qvPhys/qvPhysMechanism.h"
#include "rigidbody/RigidBody.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCBankList.h"
#include "scenaricbankwriter/ScenaricBankWriter.h"

namespace {

// A package of one fixed box ("BLOCK") at the origin.
PhysBytes BlockPackage() {
    PhysPackWriter w;
    const float half[3] = {0.5f, 0.5f, 0.5f};
    PhysSystemWriter::Body block;
    block.shape = w.System().AddBox(half, 0.0f);
    block.motionType = kRbMotionFixed;
    w.AddBody("BLOCK", block);
    return w.Write();
}

// A bank with a physics data set of one box shape and, after it, a static physics object entry.
ByteBuffer PhysicsBank() {
    ScenaricBankWriter writer;
    writer.AddPhysicsShape(ScenaricShapeSpec{0x77});
    BankWriter archive;
    for (const ScenaricEntrySpec& entry : writer.BuildEntries()) {
        archive.Add(entry.name, entry.data.data(), entry.data.size(), entry.kind, entry.type);
    }
    const PhysBytes package = BlockPackage();
    archive.Add("static.phy", package.data(), package.size(), kSCBankEntryDataKind, kSCBankEntryStaticPhysics);
    ByteBuffer image;
    EXPECT_TRUE(archive.Build(image));
    return image;
}

int32_t UsedSlots(GServicePhysics& physics) {
    int32_t used = 0;
    for (int32_t i = 0; i < kStaticObjectSlotCount; ++i) {
        used += physics.staticObjects[i].dataKey != 0;
    }
    return used;
}

class BankPhysicsTest : public ::testing::Test {
protected:
    void SetUp() override { GetSCBankList().Clear(); }
    void TearDown() override {
        GetPhysicsService().DestroyWorld();
        GetSCBankList().Clear();
    }
    ByteBuffer image = PhysicsBank();
};

TEST_F(BankPhysicsTest, ThePhysicsEntriesTakeStaticSlotsUntilTheBankUnloads) {
    GServicePhysics& physics = GetPhysicsService();
    ASSERT_TRUE(physics.CreateWorld());
    const int32_t before = UsedSlots(physics);
    SCBank bank;
    qvMathMatrix placement;
    qvMathMat44Identity(placement);
    placement.row[3] = {40.0f, 0.0f, 25.0f, 1.0f};
    bank.SetPlacement(placement);
    ASSERT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr));
    ASSERT_NE(bank.physicsRecord, nullptr);
    EXPECT_EQ(bank.physicsRecord->dataKey, reinterpret_cast<uintptr_t>(bank.physicsData));
    EXPECT_EQ(std::memcmp(bank.physicsRecord->tag, "PHYSDATA", 8), 0);
    EXPECT_FALSE(bank.physicsRecord->package.loaded) << "a data set puts nothing in the world";
    ASSERT_NE(bank.staticPhysics, nullptr);
    EXPECT_EQ(std::memcmp(bank.staticPhysics->tag, "SCSTATIC", 8), 0);
    ASSERT_TRUE(bank.staticPhysics->package.loaded) << "placed at once, the bank having a placement";
    EXPECT_EQ(bank.staticPhysics->inWorld, 1);
    qvPhysEntry* block = qvPhysPackageFindEntry(bank.staticPhysics->package, qvPhysNameKey("BLOCK"));
    ASSERT_NE(block, nullptr);
    const RbBody* body = static_cast<const RbBody*>(block->object);
    EXPECT_NEAR(body->GetPosition().x, 40.0f, 1e-3f) << "at the bank's placement";
    EXPECT_NEAR(body->GetPosition().z, 25.0f, 1e-3f);
    EXPECT_EQ(UsedSlots(physics), before + 2);

    SCBank twin;  // the same image: its data have their slots already
    ASSERT_TRUE(twin.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr));
    EXPECT_EQ(twin.physicsRecord, nullptr);
    EXPECT_EQ(twin.staticPhysics, nullptr);
    twin.Unload();
    EXPECT_EQ(UsedSlots(physics), before + 2) << "a bank frees only the slots it took";

    bank.Unload();
    EXPECT_EQ(bank.physicsRecord, nullptr);
    EXPECT_EQ(bank.staticPhysics, nullptr);
    EXPECT_EQ(UsedSlots(physics), before) << "every slot back";
}

TEST_F(BankPhysicsTest, WithoutAPhysicsWorldTheBankLoadsWithoutSlots) {
    GetPhysicsService().DestroyWorld();
    SCBank bank;
    ASSERT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr));
    EXPECT_NE(bank.physicsData, nullptr) << "the data set is still read in place";
    EXPECT_EQ(bank.physicsRecord, nullptr);
    EXPECT_EQ(bank.staticPhysics, nullptr);
    bank.Unload();
}

// The service's Term clears every slot; a bank unloaded after that frees none of the slots others have
// taken since, even the one its data set had.
TEST_F(BankPhysicsTest, AStaleRecordFreesNoSlotOfAnother) {
    GServicePhysics& physics = GetPhysicsService();
    ASSERT_TRUE(physics.CreateWorld());
    SCBank bank;
    ASSERT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr));
    StaticObjectSlot* stale = bank.physicsRecord;
    ASSERT_NE(stale, nullptr);
    stale->dataKey = 0;  // as the service's Term leaves it
    const uint8_t other[16] = {1};
    StaticObjectSlot* taken = physics.InstallPhysicsData(other, sizeof other);
    ASSERT_EQ(taken, stale) << "the first free slot again";
    bank.Unload();
    EXPECT_EQ(taken->dataKey, reinterpret_cast<uintptr_t>(other)) << "another's slot stays taken";
    physics.ReleaseStaticRecord(taken, other);
    EXPECT_EQ(taken->dataKey, 0u);
}

}  // namespace

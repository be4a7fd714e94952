// Animation sets 'ANMS': entries by action identifier in both element forms (a key list below bank
// version 16, one key from 16, a zero key meaning none), the first of duplicate identifiers, instances
// without entries, and elements whose count runs past them.

#include <gtest/gtest.h>

#include <list>

#include "qvSys/qvSysBytes.h"
#include "scenaric/AnmSet.h"
#include "scenaric/MngActor.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCBankReader.h"
#include "scenaric/SCTypeCode.h"
#include "scenaricbankwriter/ScenaricBankWriter.h"
#include "scenaricbankwriter/ScenaricWorldRecords.h"

namespace {

// Checks how AnmSet reads its entries and finds them by identifier. Load encodes entries in the
// form of the given version, builds a bank image in memory and returns the set of the loaded bank,
// which the tests then search with AnmSet::Find. The refusal test goes without a bank: it gives
// encoded bytes to AnmSet::Load through an SCBankReader, and so has to set the current bank
// version itself.
class AnmSetTest : public ::testing::Test {
protected:
    void SetUp() override { GetSCBankList().Clear(); }
    void TearDown() override {
        for (SCBank& bank : banks) {
            bank.Unload();
        }
        GetSCBankList().Clear();
    }
    // The set belongs to a bank in banks, which TearDown unloads. It is null when object 0 is no
    // AnmSet, and a failed EXPECT does not stop the test, so callers check it with ASSERT_NE.
    AnmSet* Load(uint32_t version, const std::vector<AnimationSetEntrySpec>& entries) {
        ScenaricBankWriter writer;
        writer.version = version;
        ScenaricObjectSpec object;
        object.name = "Moves";
        object.typeCode = SCTypeCode("ANMS");
        object.key = 0x8001;
        object.record = EncodeAnimationSet(entries, version);
        writer.Add(object);
        ByteBuffer& image = images.emplace_back();
        EXPECT_TRUE(writer.Build(image));
        SCBank& bank = banks.emplace_back();
        EXPECT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr)) << version;
        return dynamic_cast<AnmSet*>(bank.GetObject(0));
    }
    // A std::list does not move its elements, so earlier buffers and banks keep their addresses
    // while a test loads further versions.
    std::list<ByteBuffer> images;
    std::list<SCBank> banks;
};

TEST_F(AnmSetTest, EntriesInBothFormsAndTheFirstOfAnIdentifier) {
    const std::vector<AnimationSetEntrySpec> entries = {{10, {0x100, 0x101}}, {20, {}}, {10, {0x300}}};
    const struct {
        uint32_t version;
        // Version 15 keeps both keys of the first entry, 0x100 and 0x101; from 16 on only 0x100 is
        // left.
        uint32_t firstCount;
    } cases[] = {{15, 2}, {16, 1}, {33, 1}};
    for (const auto& c : cases) {
        AnmSet* set = Load(c.version, entries);
        ASSERT_NE(set, nullptr) << c.version;
        EXPECT_STREQ(set->GetTypeName(), "AnmSet");
        ASSERT_EQ(set->count, 3) << c.version;
        const AnmSetEntry* first = AnmSet::Find(set, 10);
        EXPECT_EQ(first, &set->entries[0]) << c.version << ": the first of two entries of 10";
        EXPECT_EQ(first->animationCount, c.firstCount) << c.version;
        EXPECT_EQ(qvSysReadLE64(first->animations), 0x100u) << c.version;
        EXPECT_EQ(AnmSet::Find(set, 20)->animationCount, 0u) << c.version << ": a zero key is no animation";
        EXPECT_EQ(AnmSet::Find(set, 30), nullptr);
        // Entry 20 stands at index 1, so a count of 1 ends the search before it.
        EXPECT_EQ(AnmSet::Find(set->entries, 1, 20), nullptr) << "a bare pair looks at its count only";
    }
    EXPECT_EQ(AnmSet::Find(nullptr, 10), nullptr);
}

TEST_F(AnmSetTest, AnInstanceHasNoEntries) {
    AnmSet* set = Load(33, {{10, {0x100}}});
    ASSERT_NE(set, nullptr);
    MngActor manager;
    auto* instance = dynamic_cast<AnmSet*>(manager.CreateObject(set, nullptr));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->count, 0);
    EXPECT_EQ(AnmSet::Find(instance, 10), nullptr);
    EXPECT_NE(AnmSet::Find(set, 10), nullptr);
    manager.Exit();
}

// A count the element cannot hold, or an element cut short, is refused without keeping entries.
TEST_F(AnmSetTest, ACountPastTheElementIsRefused) {
    for (uint32_t version : {15u, 16u}) {
        // Neither the reader nor Load is given a version here, so it is set globally, and put back
        // to 0 at the end for later tests.
        SCSetCurrentBankVersion(version);
        ByteBuffer element = EncodeAnimationSet({{10, {0x100}}, {11, {0x200}}}, version);
        ByteBuffer huge = element;
        const size_t countAt = element.size() - (version >= 16 ? 40 : 32) - 4;
        // The count 2 becomes 0x40000002. With 16 bytes an entry (20 from version 16), a 32-bit
        // product of count and size would wrap to 32 (or 40), exactly the bytes present, so the
        // huge count would seem to fit.
        huge[countAt + 3] = 0x40;
        for (const ByteBuffer* bytes : {&huge}) {
            AnmSet set;
            SCBankReader reader(bytes->data(), bytes->data(), bytes->data() + bytes->size());
            EXPECT_FALSE(set.Load(reader)) << version;
            EXPECT_EQ(set.entries, nullptr);
        }
        AnmSet shortSet;
        SCBankReader shortReader(element.data(), element.data(), element.data() + element.size() - 1);
        EXPECT_FALSE(shortSet.Load(shortReader)) << version;
        EXPECT_EQ(shortSet.count, 0);
        AnmSet whole;
        SCBankReader reader(element.data(), element.data(), element.data() + element.size());
        EXPECT_TRUE(whole.Load(reader)) << version;
        EXPECT_EQ(whole.count, 2);
    }
    SCSetCurrentBankVersion(0);
}

}  // namespace

/*
 * Checks how the avatar banks shared by all looks are loaded, counted and released, along with the
 * cache that serves other banks by name. Each test writes small bank files under the data root
 * before loading, because a missing file is itself one of the cases. Loading then goes through
 * AvatarCommonBanks, the whole avatar service or a single AvatarBnk. Reference counts, cache
 * counters and load states show what happened, and each test releases what it loaded.
 */
#include <gtest/gtest.h>

#include <string>

#include "../data/DataTestSupport.h"
#include "../support/TestLog.h"
#include "avatar/AvatarCommonBanks.h"
#include "avatar/GServiceAvatar.h"
#include "bankwriter/BankWriter.h"
#include "frame/GGameLibrary.h"

namespace {

class AvatarCommonBanksTest : public FileServiceTest {
protected:
    // A bank of one small entry at the path under the data root.
    void WriteBank(const std::string& relative) {
        BankWriter writer;
        const char payload[] = "avatar bank";
        writer.Add("entry", payload, sizeof payload, 1, 1);
        ByteBuffer image;
        ASSERT_TRUE(writer.Build(image));
        Write(DataRoot() + relative, image);
    }
};

TEST_F(AvatarCommonBanksTest, BothBanksLoadAndGainAReference) {
    WriteBank("Avatar/COMMON_BODIES.bnk");
    WriteBank("Avatar/CLOTHES/COMMON_CLOTHES.bnk");
    AvatarCommonBanks banks;
    banks.Load();
    ASSERT_NE(banks.GetBodies(), nullptr);
    ASSERT_NE(banks.GetClothes(), nullptr);
    EXPECT_EQ(banks.bodies.references, 1);
    EXPECT_EQ(banks.clothes.references, 1);
    EXPECT_STREQ(banks.GetClothes()->GetBankName(), "COMMON_CLOTHES");
    EXPECT_EQ(banks.cache.capacity, kAvatarCacheBufferSize);
    // The buffer's address itself must be a multiple of the alignment, so it is tested as an
    // integer.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(banks.cache.buffer) % kAvatarCacheAlignment, 0u);

    banks.Release();
    // A second release must change nothing: the counts stay at 0 instead of falling to -1.
    banks.Release();
    EXPECT_EQ(banks.bodies.references, 0);
    EXPECT_EQ(banks.clothes.references, 0);
    EXPECT_EQ(banks.GetBodies(), nullptr);
    EXPECT_EQ(banks.cache.buffer, nullptr);
    EXPECT_EQ(banks.cache.capacity, 0u);
}

TEST_F(AvatarCommonBanksTest, AMissingClothesBankLeavesOnlyTheBodiesToRelease) {
    WriteBank("Avatar/COMMON_BODIES.bnk");
    AvatarCommonBanks banks;
    banks.Load();
    EXPECT_NE(banks.GetBodies(), nullptr);
    EXPECT_EQ(banks.GetClothes(), nullptr);
    EXPECT_EQ(banks.clothes.references, 0);
    banks.clothes.references = 0;
    banks.bodies.references = 2;  // another owner holds the bodies too
    banks.Release();
    // Release takes off one reference, 2 to 1, and closes the bank even though the count is not
    // zero. The clothes never loaded, so their count stays at 0.
    EXPECT_EQ(banks.bodies.references, 1);
    EXPECT_EQ(banks.clothes.references, 0);
    EXPECT_FALSE(banks.bodies.IsOpen());
}

TEST_F(AvatarCommonBanksTest, AMissingBodiesBankStillLoadsTheClothes) {
    WriteBank("Avatar/CLOTHES/COMMON_CLOTHES.bnk");
    GServiceAvatar& service = GetAvatarService();
    // Init succeeds without the bodies, and the tables and default look are filled regardless.
    ASSERT_TRUE(service.Init(nullptr));
    EXPECT_EQ(service.GetCommonBanks().GetBodies(), nullptr);
    EXPECT_NE(service.GetCommonBanks().GetClothes(), nullptr);
    EXPECT_EQ(service.GetCommonClothingTable().count, kAvatarCommonClothingCount) << "the tables come first";
    EXPECT_EQ(service.GetSeatBeltTable().count, kAvatarSeatBeltCount);
    EXPECT_EQ(service.GetDefaultConfiguration().GetClotheID(AVATAR_CLOTHE_SET_CAR, AVATAR_PART_GLASSES), 200);
    // The fixture does not end the service, so the test does it and then checks that banks and
    // tables are emptied.
    service.Term();
    EXPECT_EQ(service.GetCommonBanks().GetClothes(), nullptr);
    EXPECT_EQ(service.GetEyeTable().count, 0);
    EXPECT_EQ(service.GetCommonClothingTable().capacity, 0);
    EXPECT_EQ(service.GetCommonBanks().clothes.references, 0);
}

TEST_F(AvatarCommonBanksTest, RequestsHitTheHeldBankAndMissOthers) {
    WriteBank("Avatar/Skins/SKIN_A.bnk");
    WriteBank("Avatar/Skins/SKIN_B.bnk");
    AvatarCommonBanks banks;
    // Neither common bank exists here, yet Load still has to prepare the cache for the requests
    // below.
    banks.Load();
    const std::string folder = DataRoot() + "Avatar/Skins/";
    AvatarBnk* a = banks.RequestBank("SKIN_A", folder.c_str(), 0);
    ASSERT_NE(a, nullptr);
    // Names match without regard to case, so this is the one hit and returns the same bank.
    EXPECT_EQ(banks.RequestBank("skin_a", folder.c_str(), 0), a);
    EXPECT_NE(banks.RequestBank("SKIN_B", folder.c_str(), 0), nullptr);
    EXPECT_EQ(banks.RequestBank("SKIN_C", folder.c_str(), 0), nullptr);
    EXPECT_EQ(banks.cache.requests, 4u);
    EXPECT_EQ(banks.cache.hits, 1u);
    // SKIN_A, SKIN_B and the absent SKIN_C each miss: 3 misses and 1 hit make the 4 requests.
    EXPECT_EQ(banks.cache.misses, 3u);
    // After the failed request for SKIN_C the cache holds no bank name, not that of SKIN_B.
    EXPECT_STREQ(banks.cache.GetBankName(), kAvatarCacheNoName);
    banks.Release();
}

TEST_F(AvatarCommonBanksTest, AQueuedLoadOfAMissingBankIsRefused) {
    ScopedLogCapture log(g_gameLibrary);
    AvatarBnk bank;
    const std::string folder = DataRoot() + "Avatar/";
    // The missing file is noticed at the call, with a log line, instead of later when the queue
    // runs.
    EXPECT_FALSE(bank.Load(folder.c_str(), "NOPE", 0, true, false));
    EXPECT_TRUE(log.channel.Contains("bank " + folder + "NOPE.bnk doesnt exist"));
    WriteBank("Avatar/LATER.bnk");
    // The refused bank object can be used again for another load.
    ASSERT_TRUE(bank.Load(folder.c_str(), "LATER", 0, true, false));
    EXPECT_EQ(bank.state, kAvatarBnkLoading);
    // The state stays at loading until the queue is drained, so this wait must come before the
    // installed checks.
    files.WaitPendingLoads();
    EXPECT_TRUE(bank.IsInstalled());
    EXPECT_EQ(bank.state, kAvatarBnkLoaded);
    bank.Release();
}

}  // namespace

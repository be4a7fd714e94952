/*
 * Checks the advertising service by replacing its manager, panels and kit with doubles that write
 * each call into one shared list, so that the order across all three can be compared at once. The
 * same lifecycle is run with advertising on, with it forbidden and with a kit that fails to start;
 * in the last two cases the service must stay quiet without failing itself. The remaining tests
 * look at a newly built service and at the real advertising backends.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "ads/Ads.h"
#include "effects/GServicePub.h"
#include "frame/GGameLibrary.h"

namespace {

using Calls = std::vector<std::string>;

class RecordingPanels : public PubPanelSet {
public:
    explicit RecordingPanels(Calls& calls) : calls(calls) {}
    bool Load() override {
        calls.push_back("panels load");
        return true;
    }
    void Update(PubManager&) override { calls.push_back("panels update"); }
    Calls& calls;
};

class RecordingManager : public PubManager {
public:
    explicit RecordingManager(Calls& calls) : calls(calls) {}
    void InitParts() override { calls.push_back("init parts"); }
    void Bind(PubPanelSet&) override { calls.push_back("bind"); }
    void Start(PubPanelSet&) override { calls.push_back("start"); }
    void Restart(PubPanelSet&) override { calls.push_back("restart"); }
    void Update(float) override { calls.push_back("update"); }
    void SetCamera(const qvRenderCamera*) override { calls.push_back("camera"); }
    void Term() override { calls.push_back("term"); }
    Calls& calls;
};

// Each call is recorded and then handed on to the null client, whose start result and call
// counters the tests set and read.
class RecordingKit : public AdsNullClient {
public:
    explicit RecordingKit(Calls& calls) : calls(calls) {}
    int32_t Start(const char* folder) override {
        calls.push_back("kit start");
        return AdsNullClient::Start(folder);
    }
    void Stop() override {
        calls.push_back("kit stop");
        AdsNullClient::Stop();
    }
    Calls& calls;
};

bool g_noPub = false;

class PubService : public ::testing::Test {
protected:
    void SetUp() override {
        g_noPub = false;
        auto fakeKit = std::make_unique<RecordingKit>(calls);
        // The service takes ownership of the kit below, so this plain pointer is kept for the
        // tests and is valid as long as the service holds the kit.
        kit = fakeKit.get();
        service.Replace(std::make_unique<RecordingManager>(calls), std::make_unique<RecordingPanels>(calls),
                        std::move(fakeKit));
        // The flag is read when the service asks, not now, so a test can still change it after
        // SetUp.
        service.noAdvertising = [] { return g_noPub; };
    }
    void TearDown() override { g_noPub = false; }
    void RunLifecycle() {
        service.Init(nullptr);
        service.Update(0.016f, 1.0f);
        service.StopKit();
        service.RestartManager();
        service.Term();
    }

    // The doubles inside the service hold references to this list. It is declared first and so
    // destroyed last, after the service and its parts.
    Calls calls;
    RecordingKit* kit = nullptr;
    GServicePub service;
};

TEST_F(PubService, TheLifecycleDrivesTheManagerAndTheKitInOrder) {
    RunLifecycle();
    // The kit is stopped twice, once by StopKit and once by Term, so a second stop has to be
    // harmless.
    const Calls expected = {"init parts", "panels load", "bind", "kit start", "start", "panels update", "update",
                            "camera", "kit stop", "restart", "kit stop", "term"};
    EXPECT_EQ(calls, expected);
}

TEST_F(PubService, UnderNoPubNothingIsCalled) {
    g_noPub = true;
    RunLifecycle();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(kit->startCalls, 0);
    EXPECT_EQ(kit->stopCalls, 0);
}

TEST_F(PubService, AKitFailureIsLoggedAndAdvertisingStaysOff) {
    kit->startResult = kAdsErrorNoCache;
    ScopedLogCapture capture{g_gameLibrary};
    EXPECT_TRUE(service.Init(nullptr));  // advertising is optional
    EXPECT_TRUE(capture.channel.Contains("the advertising kit did not start (code 2)"));
    EXPECT_TRUE(service.IsOff());
    // The list ends at the kit's start: the manager is never started, and the later calls, Term
    // included, add nothing to it.
    const Calls beforeFailure = {"init parts", "panels load", "bind", "kit start"};
    EXPECT_EQ(calls, beforeFailure);
    service.Update(0.016f, 1.0f);
    service.StopKit();
    service.RestartManager();
    service.Term();
    EXPECT_EQ(calls, beforeFailure);
}

TEST(PubServiceBuilt, AFreshServiceHasItsIndexesUnsetAndAZeroedArea) {
    GServicePub service;
    EXPECT_STREQ(service.GetName(), "Service : Pub");
    EXPECT_EQ(service.indexes[0], -1);
    EXPECT_EQ(service.indexes[1], -1);
    for (uint8_t byte : service.workArea) {
        EXPECT_EQ(byte, 0);
    }
    ASSERT_NE(service.kit, nullptr);
    EXPECT_FALSE(service.kit->IsRunning());
}

TEST(AdsLayer, TheBackendsAnswerAsTheyShould) {
    std::unique_ptr<AdsClient> cache(AdsCreateClient(kAdsBackendLocalCache));
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->Start(""), kAdsErrorNoFolder);
    // No folder can be made under /proc, so the start fails on the cache and not on an empty name.
    EXPECT_EQ(cache->Start("/proc/no/such/place"), kAdsErrorNoCache);
    const std::string folder = ::testing::TempDir() + "ads_cache_test";
    EXPECT_EQ(cache->Start(folder.c_str()), kAdsOk);
    EXPECT_TRUE(cache->IsRunning());
    // A second start is refused while the client runs, and the first one stays in force until
    // Stop.
    EXPECT_EQ(cache->Start(folder.c_str()), kAdsErrorRunning);
    cache->Stop();
    EXPECT_FALSE(cache->IsRunning());
    // The count is one past the last backend, so it stands for an unknown one and gives null.
    EXPECT_EQ(AdsCreateClient(kAdsBackendCount), nullptr);
    EXPECT_STREQ(AdsBackendName(kAdsBackendNull), "null");
}

}  // namespace

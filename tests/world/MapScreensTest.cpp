// The map-screen holder: one picture bank at a time, read in the background, installed on the worker,
// its requester called back once.

#include <memory>
#include <string>

#include "WorldTestSupport.h"
#include "frame/GGameLibrary.h"
#include "qvSys/qvSysBytes.h"
#include "support/TestLog.h"
#include "world/MngMapScreens.h"
#include "worldbankwriter/MapScreenBankWriter.h"

namespace {

// Writes small map-screen banks into the data folder and drives one holder through loading,
// replacement, refusal and unload. A load takes two steps: WaitPendingLoads lets the background
// read finish, which leaves a job with the application, and app->Frame then runs that job, which
// installs the picture and calls the requester. The tests look at the state between those steps,
// so the order of the two calls matters. The static counter is shared by the callback and the test
// bodies.
class MapScreensTest : public WorldStreamingTest {
protected:
    void SetUp() override {
        WorldStreamingTest::SetUp();
        render = std::make_unique<NullRenderLibrary>();
        app = std::make_unique<WorldJobApplication>();
        // The counter is static and outlives each fixture object, so it must restart here or the
        // counts of an earlier test would carry over.
        calls = 0;
        ASSERT_TRUE(holder.Init());
    }
    void TearDown() override {
        // The holder ends before the render library does, because the textures of an installed
        // screen live in that library.
        holder.Term();
        render.reset();
        WorldStreamingTest::TearDown();
    }
    // The folder must match the kind later given to LoadAsync, which builds the key from it:
    // kMapScreenSpots with SHOP_1_1122 reads Spots/SHOP_1_1122.
    void WriteScreen(const std::string& folder, const std::string& name, bool withImage = true) {
        MapScreenSpec spec;
        spec.name = name;
        spec.withImage = withImage;
        ByteBuffer bank;
        std::string error;
        ASSERT_TRUE(BuildMapScreenBank(spec, bank, &error)) << error;
        Write(DataRoot() + "FrontEnd/AllRes/MapScreens/" + folder + "/" + name + ".bnk", bank);
    }
    // Static, so that it can be passed as a plain function pointer. The state must already be
    // installed when the requester is called, and the user pointer must come back unchanged.
    static void Called(MngMapScreens* h, void* user) {
        ++calls;
        EXPECT_EQ(h->state.load(), kMapScreenInstalled);
        EXPECT_EQ(user, &calls);
    }
    static int calls;
    std::unique_ptr<NullRenderLibrary> render;
    MngMapScreens holder;
};
int MapScreensTest::calls = 0;

TEST_F(MapScreensTest, AScreenGoesFromNoneToLoadingToInstalledWithOneCallback) {
    WriteScreen("Spots", "SHOP_1_1122");
    EXPECT_EQ(holder.state.load(), kMapScreenNone);
    ASSERT_TRUE(holder.LoadAsync("SHOP_1_1122", kMapScreenSpots, &Called, &calls));
    EXPECT_EQ(holder.state.load(), kMapScreenLoading);
    EXPECT_STREQ(holder.key, "Spots/SHOP_1_1122");
    EXPECT_EQ(holder.GetImage(), nullptr);
    files.WaitPendingLoads();
    // The read has finished, but it only queued the install; neither the state nor the callback
    // moves before Frame.
    EXPECT_EQ(app->jobCount, 1);
    EXPECT_EQ(calls, 0);
    app->Frame();
    EXPECT_EQ(holder.state.load(), kMapScreenInstalled);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(holder.textureCount, 1);
    const uint8_t* entry = holder.GetImage();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(qvSysReadLE16(entry), 42);
    EXPECT_EQ(entry[16], 1);
    EXPECT_EQ(entry[17], 2);
    EXPECT_EQ(entry[21], 0);
    holder.Unload();
    EXPECT_EQ(holder.state.load(), kMapScreenNone);
    EXPECT_EQ(holder.key[0], '\0');
    EXPECT_EQ(holder.GetImage(), nullptr);
    EXPECT_EQ(calls, 1);
}

TEST_F(MapScreensTest, ANewLoadFinishesThePendingOneFirst) {
    WriteScreen("IGE", "first");
    WriteScreen("ExtraChallenges", "second");
    ASSERT_TRUE(holder.LoadAsync("first", kMapScreenIGE, &Called, &calls));
    ASSERT_TRUE(holder.LoadAsync("second", kMapScreenExtraChallenges, &Called, &calls));
    // Neither WaitPendingLoads nor Frame ran between the two requests, so this one call came from
    // inside the second LoadAsync.
    EXPECT_EQ(calls, 1) << "the first screen was read and installed before the second was asked for";
    EXPECT_STREQ(holder.key, "ExtraChallenges/second");
    EXPECT_EQ(holder.state.load(), kMapScreenLoading);
    files.WaitPendingLoads();
    app->Frame();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(holder.state.load(), kMapScreenInstalled);
    // An installed screen is released by the next request.
    ASSERT_TRUE(holder.LoadAsync("first", kMapScreenIGE, nullptr, nullptr));
    // The old textures go at the request itself, before the new bank has been read.
    EXPECT_EQ(holder.textureCount, 0);
    EXPECT_EQ(holder.state.load(), kMapScreenLoading);
    files.WaitPendingLoads();
    app->Frame();
    EXPECT_EQ(holder.state.load(), kMapScreenInstalled);
    EXPECT_EQ(calls, 2);
}

TEST_F(MapScreensTest, ABankWithoutAnImageStaysLoadingAndRefusalsGoBackToNone) {
    WriteScreen("Spots", "bare", false);
    ASSERT_TRUE(holder.LoadAsync("bare", kMapScreenSpots, &Called, &calls));
    files.WaitPendingLoads();
    app->Frame();
    // The job has run, yet without a picture the holder neither becomes installed nor calls back.
    EXPECT_EQ(holder.state.load(), kMapScreenLoading);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(holder.GetImage(), nullptr);

    ScopedLogCapture log(g_gameLibrary);
    // A missing file is refused at once, and the request still drops the screen left loading
    // above.
    EXPECT_FALSE(holder.LoadAsync("missing", kMapScreenSpots, &Called, &calls));
    EXPECT_EQ(holder.state.load(), kMapScreenNone);
    // The bank of this name exists; here it is the kind, 3, that is refused.
    EXPECT_FALSE(holder.LoadAsync("bare", 3, &Called, &calls));
    EXPECT_EQ(holder.state.load(), kMapScreenNone);
    // A file that is no bank goes back to none once read.
    Write(DataRoot() + "FrontEnd/AllRes/MapScreens/Spots/broken.bnk", ByteBuffer(300, 0x5A));
    // The request is accepted because the file exists; its content fails only once read, and the
    // state falls back without a Frame.
    ASSERT_TRUE(holder.LoadAsync("broken", kMapScreenSpots, &Called, &calls));
    files.WaitPendingLoads();
    EXPECT_EQ(holder.state.load(), kMapScreenNone);
    EXPECT_TRUE(log.channel.Contains("does not open"));
    EXPECT_EQ(calls, 0);
}

}  // namespace

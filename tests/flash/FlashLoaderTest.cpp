// The movie loader on the null render device with the file service: movie banks written by our bank
// builder, loaded synchronously and through the file loader, shared banks, the resource id rule and
// refused banks.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../qvRender/DeviceLayerFixture.h"
#include "../support/TestLog.h"
#include "data/GSFile.h"
#include "flash/FlashLoader.h"
#include "flash/FlashTextures.h"
#include "frame/GGameLibrary.h"
#include "qvFile/qvFileProfileManager.h"
#include "vmfbank/VMFBank.h"

namespace {

// Remembers the texture of the last primitive.
class RecordingTexture : public qvFlashBatch {
public:
    bool Begin(int, int) override {
        drawnTexture = texture;
        return true;
    }
    void End() override {}
    void SetTexture(uint32_t t) override { texture = t; }
    void SetColour(uint32_t) override {}
    void SetUV(float, float) override {}
    void AddVertex(float, float, float) override {}
    uint32_t texture = 0;
    uint32_t drawnTexture = 0;
};

float g_clock = 0.0f;

const char* const kMovie =
    "stage 320 240\nrate 12\nfont 1 2 \"DejaVu Sans\" 12 \"ABC\"\ntext 3 1 12 255 255 255 255 10,20 \"CAB\"\n"
    "place 1 3\nframe\n";

class FlashLoaderTest : public DeviceLayerTest {
protected:
    static std::string& Root() {
        static std::string root;
        return root;
    }
    static const char* ProvideRoot() { return Root().c_str(); }

    void SetUp() override {
        DeviceLayerTest::SetUp();
        qvRenderGetLibrary().config.nameHash = true;  // names keyed as the game keys them
        ASSERT_EQ(Start(), QV_RENDER_READY);
        const char* home = getenv("XDG_DATA_HOME");
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        base = std::string(home && home[0] ? home : "testhome") + "/flash/" + info->name();
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base + "/Data/Flash");
        Root() = base + "/Data/";
        GSFileHooks hooks;
        hooks.dataRoot = &ProvideRoot;
        GSFile::SetHooks(hooks);
        ASSERT_TRUE(GetFileService().Init(nullptr));
        g_gameLibrary.logChannel = &log;
        qvFlashHost host;
        host.GetTime = [] { return g_clock += 0.1f; };
        qvFlashInstallHost(&host);
        folder = base + "/Data/Flash/";
    }
    void TearDown() override {
        loader.Unload();
        GetFileService().WaitPendingLoads();
        GetFileService().Term();
        GSFile::SetHooks(GSFileHooks{});
        g_gameLibrary.logChannel = nullptr;
        qvFlashInstallHost(nullptr);
        std::filesystem::remove_all(base);
        DeviceLayerTest::TearDown();
    }

    void WriteMovie(const std::string& name, const std::string& source) {
        ByteBuffer bank;
        std::string error;
        ASSERT_TRUE(VMFBuildMovieBank(name, source, "", bank, &error)) << error;
        ASSERT_TRUE(WriteFileBytes(folder + name + ".bnk", bank));
    }

    int32_t LoadSync(const std::string& name) {
        loader.SetFiles(folder.c_str(), name.c_str());
        return loader.Load(false);
    }

    TestLogChannel log;
    FlashLoader loader;
    std::string base, folder;
};

TEST(FlashResourceIds, NamesGiveIds) {
    struct Case {
        const char* name;
        int32_t id;
    } cases[] = {
        {"F00_12.2DB", 12}, {"f99_7.wav", 7}, {"tex_12.2DB", -12}, {"_12.2DB", -12}, {"ab_12.2DB", -12},
        {"Fab_3.x", 3}, {"a_b_F00_5.2DB", 5}, {"noext", -1}, {"a.b", -1}, {"x.y_3", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FlashResourceId(c.name), c.id) << c.name;
    }
}

TEST_F(FlashLoaderTest, SynchronousLoadBindsTheFontPage) {
    WriteMovie("login", kMovie);
    EXPECT_EQ(LoadSync("login"), kFlashLoadDone);
    ASSERT_NE(loader.GetPlayer(), nullptr);
    ASSERT_NE(loader.GetBatch(), nullptr);
    EXPECT_STREQ(loader.GetBatch()->Name(), "FlashRes");
    const qvFlashRenderContext* ctx = qvFlashGetRenderContext(loader.GetPlayer());
    EXPECT_EQ(ctx->width, 1.0f);
    // The page's texture is bound: a drawn frame uses a texture the table knows.
    RecordingTexture record;
    qvFlashRenderContext* live = qvFlashGetRenderContext(loader.GetPlayer());
    live->batch = &record;
    qvFlashAdvance(loader.GetPlayer(), 0, true, false);
    qvFlashAdvance(loader.GetPlayer(), 0, false, true);
    qvRenderTexture* page = FlashTextureOf(record.drawnTexture);
    ASSERT_NE(page, nullptr);
    // Its material is the bank resource image's, blended; the plain handle takes the default material.
    EXPECT_EQ(FlashMaterialOf(kFlashPlainTexture), nullptr);
    const uint8_t* material = FlashMaterialOf(record.drawnTexture);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material[24], 5);
    EXPECT_EQ(material[25], 6);
    EXPECT_EQ(material[26], 1);
    loader.Unload();
    EXPECT_EQ(loader.GetPlayer(), nullptr);
    EXPECT_EQ(FlashTextureOf(record.drawnTexture), nullptr);
}

TEST_F(FlashLoaderTest, AsynchronousLoadPassesThroughItsStates) {
    WriteMovie("login", kMovie);
    loader.SetFiles(folder.c_str(), "login");
    EXPECT_EQ(loader.Load(true), kFlashLoadBank);
    EXPECT_EQ(loader.Poll(), kFlashLoadBank);
    GetFileService().WaitPendingLoads();
    EXPECT_EQ(loader.Poll(), kFlashLoadDone);
    EXPECT_NE(loader.GetPlayer(), nullptr);
    EXPECT_GT(loader.MemoryHeld(), 0u);
    loader.Unload();
    EXPECT_EQ(loader.MemoryHeld(), 0u);
}

TEST_F(FlashLoaderTest, RefusedBanksKeepNothing) {
    struct Case {
        const char* name;
        int32_t state;
    };
    // A bank without image, a bitmap without its texture, no file, a damaged bank.
    BankWriter noImage;
    const uint8_t junk[16] = {};
    noImage.Add("x.2DB", junk, sizeof junk, kMovieBankKind, kMovieEntryTexture);
    ByteBuffer bytes;
    ASSERT_TRUE(noImage.Build(bytes));
    ASSERT_TRUE(WriteFileBytes(folder + "noimage.bnk", bytes));
    WriteMovie("nobitmap", "stage 100 100\nbitmap 5 10 10\nframe\n");
    WriteMovie("damaged", kMovie);
    ByteBuffer damaged;
    ASSERT_TRUE(ReadFileBytes(folder + "damaged.bnk", damaged));
    damaged[8] ^= 0x5A;  // the root chunk's magic
    ASSERT_TRUE(WriteFileBytes(folder + "damaged.bnk", damaged));
    const Case cases[] = {{"noimage", kFlashLoadNoMovie}, {"nobitmap", kFlashLoadNoMovie},
                          {"absent", kFlashLoadNoFile}, {"damaged", kFlashLoadFailed}};
    for (const Case& c : cases) {
        loader.SetFiles(folder.c_str(), c.name);
        loader.Load(true);
        GetFileService().WaitPendingLoads();
        EXPECT_EQ(loader.Poll(), c.state) << c.name;
        EXPECT_EQ(loader.GetPlayer(), nullptr) << c.name;
        EXPECT_EQ(loader.MemoryHeld(), 0u) << c.name;
        EXPECT_GE(log.CountAtLevel(QV_LOG_ERROR), 1) << c.name;
        loader.Unload();
    }
}

TEST_F(FlashLoaderTest, SharedBankLoadsOnceAndBindsKeyedBitmaps) {
    VMFTexturePicture panel{"00112233", 4, 4, std::vector<uint8_t>(64, 200)};
    ByteBuffer bytes;
    ASSERT_TRUE(VMFBuildSharedBank({panel}, bytes, nullptr));
    ASSERT_TRUE(WriteFileBytes(folder + "common.bnk", bytes));
    FlashBankHolder common;
    const std::string commonFolder = folder;
    common.folder = commonFolder.c_str();
    common.fileName = "common.bnk";
    EXPECT_EQ(FlashLoadSharedBank(common, true), 3);
    EXPECT_EQ(FlashLoadSharedBank(common), 1);
    ASSERT_EQ(FlashGetTextureCount(common), 1);
    const FlashKeyedTexture* keyed = FlashGetKeyedTexture(common, 0);
    ASSERT_NE(keyed, nullptr);
    EXPECT_EQ(keyed->key[0], 0x00);
    EXPECT_EQ(keyed->key[1], 0x11);
    EXPECT_NE(FlashTextureOf(keyed->texture), nullptr);
    ASSERT_NE(keyed->data, nullptr);
    EXPECT_EQ(keyed->data[0], 42);
    ASSERT_EQ(FlashGetEntryCount(common), 2);
    qvBankEntry entry;
    ASSERT_TRUE(FlashGetEntry(common, 0, entry));
    EXPECT_STREQ(entry.GetName(), "00112233.2DB");
    EXPECT_FALSE(FlashGetEntry(common, 2, entry));
    std::filesystem::remove(folder + "common.bnk");
    EXPECT_EQ(FlashLoadSharedBank(common), 1) << "a second load does not read the file";

    // A movie whose keyed bitmap the common bank serves loads; without the common bank it does not.
    WriteMovie("keyed", "stage 100 100\nkeyed 7 4 4 00112233\nframe\n");
    loader.SetCommonBank(&common);
    EXPECT_EQ(LoadSync("keyed"), kFlashLoadDone);
    loader.Unload();
    loader.SetCommonBank(nullptr);
    EXPECT_EQ(LoadSync("keyed"), kFlashLoadNoMovie);
    loader.Unload();
    FlashUnloadSharedBank(common);
    EXPECT_EQ(FlashTextureOf(keyed ? 1 : 0), nullptr);
}

}  // namespace

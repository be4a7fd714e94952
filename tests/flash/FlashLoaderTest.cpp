// The movie loader on the null render device with the file service: movie banks written by our bank
// builder, loaded synchronously and through the file loader, shared banks, the resource id rule and
// refused banks.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../qvRender/DeviceLayerFixture.h"
#include "../support/TestLog.h"
#include "data/GSFile.h"
#include "flash/BluePrint.h"
#include "flash/FlashLoader.h"
#include "flash/FlashRenderHost.h"
#include "flash/GMVideoBumper.h"
#include "flash/GServiceFlash.h"
#include "flash/TracRoad.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderSceneList.h"
#include "flash/FlashTextures.h"
#include "frame/GGameLibrary.h"
#include "qvFile/qvFileProfileManager.h"
#include "vmfbank/VMFBank.h"

namespace {

// Remembers the texture of the last primitive.
class RecordingTexture : public qvFlashBatch {
public:
    // The texture is copied when a primitive begins, so a texture set afterwards with no primitive
    // to follow leaves drawnTexture at the last one drawn.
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

// One clock for all tests here: it is not reset between them, so a test may rely on time moving
// forward but not on its value.
float g_clock = 0.0f;

// The text uses only letters of the font's own string, "CAB" out of "ABC", and is placed before
// the single frame, so drawing that frame has to use the font page.
const char* const kMovie =
    "stage 320 240\nrate 12\nfont 1 2 \"DejaVu Sans\" 12 \"ABC\"\ntext 3 1 12 255 255 255 255 10,20 \"CAB\"\n"
    "place 1 3\nframe\n";

// Gives each test a started render device, a running file service and a data folder of its own,
// named after the test. TearDown undoes this nearly in reverse: the movie goes first, while the
// file service and the device it was loaded through still exist, and the device goes last.
class FlashLoaderTest : public DeviceLayerTest {
protected:
    // The root is a static rather than a member because ProvideRoot is handed over as a plain
    // function pointer and has no fixture object to read from. The pointer it returns holds until
    // the next SetUp assigns a new root.
    static std::string& Root() {
        static std::string root;
        return root;
    }
    static const char* ProvideRoot() { return Root().c_str(); }

    void SetUp() override {
        DeviceLayerTest::SetUp();
        qvRenderGetLibrary().config.nameHash = true;  // names keyed as the game keys them
        ASSERT_EQ(Start(), QV_RENDER_READY);
        // An unset and an empty XDG_DATA_HOME are treated alike: both fall back to "testhome"
        // under the working directory, which gives for example "testhome/flash/NamesGiveIds" for a
        // test of that name.
        const char* home = getenv("XDG_DATA_HOME");
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        base = std::string(home && home[0] ? home : "testhome") + "/flash/" + info->name();
        // A run that ended before its TearDown leaves its banks behind. They are cleared here,
        // since some tests depend on a file being absent; removing a folder that does not exist is
        // no error.
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base + "/Data/Flash");
        Root() = base + "/Data/";
        GSFileHooks hooks;
        hooks.dataRoot = &ProvideRoot;
        GSFile::SetHooks(hooks);
        ASSERT_TRUE(GetFileService().Init(nullptr));
        g_gameLibrary.logChannel = &log;
        qvFlashHost host;
        // Each query moves the time on by 0.1, so what the movies see depends on the number of
        // queries and not on how fast the machine runs.
        host.GetTime = [] { return g_clock += 0.1f; };
        qvFlashInstallHost(&host);
        folder = base + "/Data/Flash/";
    }
    void TearDown() override {
        loader.Unload();
        // Loads still under way are waited for before the service ends and before the folder they
        // read from is deleted.
        GetFileService().WaitPendingLoads();
        GetFileService().Term();
        GSFile::SetHooks(GSFileHooks{});
        // The channel is a member of this fixture and is destroyed with it, so the global library
        // must not keep pointing at it.
        g_gameLibrary.logChannel = nullptr;
        qvFlashInstallHost(nullptr);
        std::filesystem::remove_all(base);
        DeviceLayerTest::TearDown();
    }

    // Builds the bank from its text source and writes it as name + ".bnk" into the test's folder.
    // A failed ASSERT in here leaves only this helper; the calling test runs on and then fails at
    // its load.
    void WriteMovie(const std::string& name, const std::string& source) {
        ByteBuffer bank;
        std::string error;
        ASSERT_TRUE(VMFBuildMovieBank(name, source, "", bank, &error)) << error;
        ASSERT_TRUE(WriteFileBytes(folder + name + ".bnk", bank));
    }

    // Load(false) does its work within the call, so the state it returns is already the final one
    // and no Poll is needed.
    int32_t LoadSync(const std::string& name) {
        loader.SetFiles(folder.c_str(), name.c_str());
        return loader.Load(false);
    }

    TestLogChannel log;
    FlashLoader loader;
    std::string base, folder;
};

// The cases fit this rule: the number between the last underscore and the dot is the id, positive
// if an F or f stands three characters before that underscore and negative otherwise. "Fab_3.x"
// gives 3, while "ab_12.2DB" has too few characters before the underscore and gives -12. A name
// without such a number before its dot gives -1, as "x.y_3" does.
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
    // The recorder takes the place of the movie's own batch in its render context, so the draws
    // below end up in record.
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
    // The handle is a plain number kept by the recorder, so it can still be looked up after the
    // unload; null shows that the entry has left the table.
    EXPECT_EQ(FlashTextureOf(record.drawnTexture), nullptr);
}

// Two movies loaded together whose font pages bear the same id (so the same entry name "F00_2.2DB") but
// hold different glyphs: each movie's text is drawn from its own page, also once the other is gone.
TEST_F(FlashLoaderTest, MoviesWithTheSamePageIdDrawTheirOwnPages) {
    // The ids are those of kMovie, but the size of 20 and the letters XYZW give another picture,
    // so taking one movie's page for the other's shows in the bitmaps.
    const char* const kOtherMovie =
        "stage 320 240\nrate 12\nfont 1 2 \"DejaVu Sans\" 20 \"XYZW\"\ntext 3 1 20 255 255 255 255 10,20 \"ZYX\"\n"
        "place 1 3\nframe\n";
    WriteMovie("login", kMovie);
    WriteMovie("general", kOtherMovie);
    // TearDown unloads only the fixture's loader, so the test unloads this one itself.
    FlashLoader other;
    ASSERT_EQ(LoadSync("login"), kFlashLoadDone);
    other.SetFiles(folder.c_str(), "general");
    ASSERT_EQ(other.Load(false), kFlashLoadDone);
    // The texture handle a movie's text is drawn with.
    const auto drawnPage = [](FlashLoader& movie) {
        RecordingTexture record;
        qvFlashRenderContext* live = qvFlashGetRenderContext(movie.GetPlayer());
        // The movie's batch is put back afterwards because record ends with this call, while the
        // movie is drawn again and unloaded later.
        qvFlashBatch* kept = live->batch;
        live->batch = &record;
        qvFlashAdvance(movie.GetPlayer(), 0, true, false);
        qvFlashAdvance(movie.GetPlayer(), 0, false, true);
        live->batch = kept;
        return record.drawnTexture;
    };
    // The picture the renderer draws for a handle: the texture its material's first slot links.
    const auto shownPicture = [](uint32_t handle) {
        return qvRenderModelOfBody(FlashMaterialOf(handle)).GetMeshLayer(0, 0);
    };
    const uint32_t loginPage = drawnPage(loader);
    const uint32_t generalPage = drawnPage(other);
    ASSERT_NE(FlashTextureOf(loginPage), nullptr);
    ASSERT_NE(FlashTextureOf(generalPage), nullptr);
    // Different handles are not proof enough: two handles could share one bitmap, and a material
    // could link the other movie's page, whose entry name is the same. Handles, bitmaps and
    // material links are therefore checked one by one.
    EXPECT_NE(loginPage, generalPage);
    EXPECT_NE(FlashTextureOf(loginPage)->bitmap, FlashTextureOf(generalPage)->bitmap);
    EXPECT_EQ(shownPicture(loginPage), FlashTextureOf(loginPage)->bitmap) << "login shows its own page";
    EXPECT_EQ(shownPicture(generalPage), FlashTextureOf(generalPage)->bitmap) << "general shows its own page";
    // The first movie keeps its page when the second goes, and the second when it comes back.
    other.Unload();
    // The right side looks up the handle from before the unload, so this also checks that login's
    // old handle still leads to its texture.
    EXPECT_EQ(shownPicture(drawnPage(loader)), FlashTextureOf(loginPage)->bitmap);
    ASSERT_EQ(other.Load(false), kFlashLoadDone);
    // The handle is taken from a new drawing, since the reloaded movie need not get the number it
    // had before.
    const uint32_t again = drawnPage(other);
    ASSERT_NE(FlashTextureOf(again), nullptr);
    EXPECT_EQ(shownPicture(again), FlashTextureOf(again)->bitmap);
    EXPECT_EQ(shownPicture(drawnPage(loader)), FlashTextureOf(loginPage)->bitmap);
    other.Unload();
}

TEST_F(FlashLoaderTest, AsynchronousLoadPassesThroughItsStates) {
    WriteMovie("login", kMovie);
    loader.SetFiles(folder.c_str(), "login");
    EXPECT_EQ(loader.Load(true), kFlashLoadBank);
    EXPECT_EQ(loader.Poll(), kFlashLoadBank);
    // Load's return value is only the state at the start. The wait lets the file request finish,
    // and the next Poll reports what became of it.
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
    // The bank around these bytes is well formed and holds a texture entry but no movie, so the
    // refusal comes from the missing movie and not from a broken file.
    const uint8_t junk[16] = {};
    noImage.Add("x.2DB", junk, sizeof junk, kMovieBankKind, kMovieEntryTexture);
    ByteBuffer bytes;
    ASSERT_TRUE(noImage.Build(bytes));
    ASSERT_TRUE(WriteFileBytes(folder + "noimage.bnk", bytes));
    WriteMovie("nobitmap", "stage 100 100\nbitmap 5 10 10\nframe\n");
    WriteMovie("damaged", kMovie);
    ByteBuffer damaged;
    ASSERT_TRUE(ReadFileBytes(folder + "damaged.bnk", damaged));
    // XOR with a non-zero value changes the byte whatever it held, so the damage does not depend
    // on what the builder wrote there.
    damaged[8] ^= 0x5A;  // the root chunk's magic
    ASSERT_TRUE(WriteFileBytes(folder + "damaged.bnk", damaged));
    const Case cases[] = {{"noimage", kFlashLoadNoMovie}, {"nobitmap", kFlashLoadNoMovie},
                          {"absent", kFlashLoadNoFile}, {"damaged", kFlashLoadFailed}};
    for (const Case& c : cases) {
        loader.SetFiles(folder.c_str(), c.name);
        loader.Load(true);
        GetFileService().WaitPendingLoads();
        // The state is judged here and not at Load, so that all four cases, the missing file
        // included, are read at the same point after the wait.
        EXPECT_EQ(loader.Poll(), c.state) << c.name;
        EXPECT_EQ(loader.GetPlayer(), nullptr) << c.name;
        EXPECT_EQ(loader.MemoryHeld(), 0u) << c.name;
        EXPECT_GE(log.CountAtLevel(QV_LOG_ERROR), 1) << c.name;
        // One loader serves all the cases, so each is unloaded before the next name is set.
        loader.Unload();
    }
}

TEST_F(FlashLoaderTest, SharedBankLoadsOnceAndBindsKeyedBitmaps) {
    // 4 x 4 pixels of 4 bytes make the 64 bytes, all of value 200.
    VMFTexturePicture panel{"00112233", 4, 4, std::vector<uint8_t>(64, 200)};
    ByteBuffer bytes;
    ASSERT_TRUE(VMFBuildSharedBank({panel}, bytes, nullptr));
    ASSERT_TRUE(WriteFileBytes(folder + "common.bnk", bytes));
    FlashBankHolder common;
    const std::string commonFolder = folder;
    common.folder = commonFolder.c_str();
    // The shared bank is named with its extension, whereas FlashLoader::SetFiles gets the bare
    // movie name.
    common.fileName = "common.bnk";
    EXPECT_EQ(FlashLoadSharedBank(common, true), 3);
    // A holder that is already filled answers 1, where the first load answered 3. The same 1 is
    // expected further down with the file deleted.
    EXPECT_EQ(FlashLoadSharedBank(common), 1);
    ASSERT_EQ(FlashGetTextureCount(common), 1);
    const FlashKeyedTexture* keyed = FlashGetKeyedTexture(common, 0);
    ASSERT_NE(keyed, nullptr);
    // The key is the picture's name read as pairs of hex digits: "00112233" starts with the bytes
    // 0x00 and 0x11.
    EXPECT_EQ(keyed->key[0], 0x00);
    EXPECT_EQ(keyed->key[1], 0x11);
    EXPECT_NE(FlashTextureOf(keyed->texture), nullptr);
    ASSERT_NE(keyed->data, nullptr);
    EXPECT_EQ(keyed->data[0], 42);
    ASSERT_EQ(FlashGetEntryCount(common), 2);
    qvBankEntry entry;
    ASSERT_TRUE(FlashGetEntry(common, 0, entry));
    EXPECT_STREQ(entry.GetName(), "00112233.2DB");
    // With two entries the valid indices are 0 and 1, so 2 is the first one past the end and is
    // refused.
    EXPECT_FALSE(FlashGetEntry(common, 2, entry));
    std::filesystem::remove(folder + "common.bnk");
    EXPECT_EQ(FlashLoadSharedBank(common), 1) << "a second load does not read the file";

    // A movie whose keyed bitmap the common bank serves loads; without the common bank it does not.
    WriteMovie("keyed", "stage 100 100\nkeyed 7 4 4 00112233\nframe\n");
    loader.SetCommonBank(&common);
    EXPECT_EQ(LoadSync("keyed"), kFlashLoadDone);
    loader.Unload();
    // The loader belongs to the fixture and outlives common, which is local to this test, so the
    // bank is taken from it before the test ends. The same movie then fails to load, which shows
    // that its bitmap came from the shared bank.
    loader.SetCommonBank(nullptr);
    EXPECT_EQ(LoadSync("keyed"), kFlashLoadNoMovie);
    loader.Unload();
    FlashUnloadSharedBank(common);
    EXPECT_EQ(FlashTextureOf(keyed ? 1 : 0), nullptr);
}

}  // namespace

// ---- the blueprint widget over the blueprint bank ----

namespace {

// Remembers the vertices of every primitive and its texture.
class RecordingQuads : public qvFlashBatch {
public:
    // Adds one texture for each primitive, while the vertices go into one flat list without marks
    // between primitives; a reader has to work out from the counts which vertices belong to which.
    bool Begin(int, int) override {
        textures.push_back(texture);
        return true;
    }
    void End() override {}
    void SetTexture(uint32_t t) override { texture = t; }
    void SetColour(uint32_t) override {}
    void SetUV(float, float) override {}
    void AddVertex(float x, float y, float) override { vertices.push_back({x, y}); }
    uint32_t texture = 0;
    std::vector<uint32_t> textures;
    std::vector<std::array<float, 2>> vertices;
};

class BluePrintTest : public FlashLoaderTest {
protected:
    // The tests never give the widget a path: this is the file under the data root that its Load
    // reads.
    void WriteBlueprints(const std::vector<VMFBlueprint>& drawings) {
        ByteBuffer bank;
        std::string error;
        ASSERT_TRUE(VMFBuildBlueprintBank(drawings, bank, &error)) << error;
        std::filesystem::create_directories(Root() + "FrontEnd/AllRes");
        ASSERT_TRUE(WriteFileBytes(Root() + "FrontEnd/AllRes/blueprints.bnk", bank));
    }
    static VMFBlueprint Drawing(int32_t index, const char* name) {
        return VMFBlueprint{index, VMFTexturePicture{name, 2, 2, std::vector<uint8_t>(16, 0xFF)}};
    }
};

TEST_F(BluePrintTest, TheScriptNamesTheCarsDrawingAndOnlyThatOneIsDrawn) {
    WriteBlueprints({Drawing(7, "other_car"), Drawing(101, "falcon_gt")});
    BluePrint widget;
    // Drawing 101 is the second in the bank, so a widget that simply took the first would end up
    // with "other_car".
    widget.Load(101);
    ASSERT_TRUE(widget.IsLoaded());
    EXPECT_STREQ(widget.GetName(), "falcon_gt");
    ASSERT_NE(FlashTextureOf(widget.GetTexture()), nullptr);
    EXPECT_NE(FlashMaterialOf(widget.GetTexture()), nullptr);
    // Kept so that the drawing can be found among the recorded primitives and its handle looked up
    // again after the release.
    const uint32_t texture = widget.GetTexture();

    // A movie with the clip "car_infos/lure_bp" at (40, 30)-(140, 80) of a 320 x 240 stage.
    WriteMovie("dealer", "stage 320 240\nrate 12\nshape 1\n fill solid 0 0 0 255\n rect 1 0,0 100,50\nend\n"
                         "sprite 4\n place 1 1\n frame\nend\n"
                         "sprite 2\n place 1 4 name=lure_bp x=40 y=30\n frame\nend\n"
                         "place 1 2 name=car_infos\nframe\n");
    ASSERT_EQ(LoadSync("dealer"), kFlashLoadDone);
    // Starts from a copy of the installed host, so the clock from SetUp stays and only the draw
    // hook is added.
    qvFlashHost host = qvFlashGetHost();
    // The function captures nothing and finds its context through the player. It passes on the
    // context's current batch, so what the widget draws lands in the recorder among the movie's
    // own primitives.
    host.drawHooks = [](qvFlashHandle player, const char* name) {
        qvFlashRenderContext* context = qvFlashGetRenderContext(player);
        GetFlashService().DispatchDrawHook(name, context, context->depth, context->batch, player);
    };
    qvFlashInstallHost(&host);
    widget.Show(kBlueprintHookName);
    RecordingQuads record;
    qvFlashGetRenderContext(loader.GetPlayer())->batch = &record;
    qvFlashAdvance(loader.GetPlayer(), 0, true, false);
    qvFlashAdvance(loader.GetPlayer(), 0, false, false);  // the clip's own first frame places the drawing's clip
    qvFlashAdvance(loader.GetPlayer(), 0, false, true);
    qvFlashClipHandle clip;
    ASSERT_TRUE(qvFlashGetTarget(&clip, loader.GetPlayer(), "/car_infos/lure_bp"));
    qvFlashRect rect{};
    qvFlashClipGetRect(clip, kFlashPropScreenRect, &rect);
    ASSERT_GT(rect.width, 0.0f);
    const auto drawn = std::find(record.textures.begin(), record.textures.end(), texture);
    ASSERT_NE(drawn, record.textures.end());
    EXPECT_EQ(std::count(record.textures.begin(), record.textures.end(), texture), 1);
    // Every vertex of the drawing lies on the clip's screen rectangle.
    const size_t first = record.vertices.size() - 6 * static_cast<size_t>(record.textures.end() - drawn);
    // The drawing's vertices are counted back from the end, at six a primitive: if it is the last
    // primitive, they are the last six, and if one more follows, they start twelve from the end.
    // This needs six vertices in each primitive from the drawing on, but asks nothing of those
    // before it.
    for (size_t i = first; i < first + 6; ++i) {
        const float x = record.vertices[i][0], y = record.vertices[i][1];
        // The comparison is exact on purpose: each x has to be the left or right edge and each y
        // the top or bottom edge, so every vertex is a corner of the rectangle.
        EXPECT_TRUE(x == rect.x || x == rect.x + rect.width) << x;
        EXPECT_TRUE(y == rect.y || y == rect.y + rect.height) << y;
    }
    widget.Release();
    EXPECT_FALSE(widget.IsLoaded());
    EXPECT_EQ(FlashTextureOf(texture), nullptr);
    // Draw hooks are held by the flash service, which outlives this test and its widget.
    GetFlashService().UnregisterDrawHook(&BluePrint::DrawHook);
}

TEST_F(BluePrintTest, NoBankNoNameOrNoCarLeaveTheWidgetEmpty) {
    BluePrint widget;
    widget.Load(101);
    EXPECT_FALSE(widget.IsLoaded());  // no bank
    WriteBlueprints({Drawing(7, "other_car")});
    widget.Load(101);
    EXPECT_FALSE(widget.IsLoaded());  // no drawing of this car
    EXPECT_EQ(widget.GetTexture(), 0u);
    widget.Load(0);
    EXPECT_FALSE(widget.IsLoaded());
    // The same widget loads after three failures, so a failed load leaves nothing behind that
    // blocks a later one.
    widget.Load(7);
    EXPECT_TRUE(widget.IsLoaded());
}

// A drawing name the widget cannot hold whole is refused rather than cut into another name.
TEST(BluePrintName, ANameTooLongForTheWidgetIsRefusedWithALogLine) {
    ScopedLogCapture log(g_gameLibrary);
    BluePrint widget;  // unloaded: it wants the drawing of index 0
    // The bank builder already refuses a name of 32 characters, so the widget is called directly
    // to give it one of 40.
    widget.OnAddCarBlueprint(0, std::string(40, 'x').c_str());
    EXPECT_STREQ(widget.GetName(), "");
    EXPECT_TRUE(log.channel.Contains("is longer than"));
    widget.OnAddCarBlueprint(0, "car_101");
    EXPECT_STREQ(widget.GetName(), "car_101");
}

TEST(BlueprintBank, TheTextDrawsWhiteLinesAndBoxesOnAClearGround) {
    std::vector<VMFBlueprint> drawings;
    std::string error;
    ASSERT_TRUE(VMFParseBlueprints("# a car\nblueprint 5 car 8 6\nline 0 0 7 0\nbox 2 2 3 3\nline -4 5 20 5\n",
                                   drawings, &error))
        << error;
    ASSERT_EQ(drawings.size(), 1u);
    const VMFTexturePicture& p = drawings[0].picture;
    EXPECT_EQ(drawings[0].index, 5);
    EXPECT_EQ(p.name, "car");
    // Pixels are stored row by row with four bytes each, alpha last: (3, 2) in a picture 8 wide is
    // at 4 * (2 * 8 + 3) + 3 = 79.
    const auto alpha = [&p](int x, int y) { return p.rgba[4 * (static_cast<size_t>(y) * p.width + x) + 3]; };
    std::string rows;
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            rows += alpha(x, y) ? '#' : '.';
        }
        rows += '\n';
    }
    // A line includes both its ends, so 0 to 7 fills all eight columns. A box takes a corner and a
    // size, so "2 2 3 3" covers columns and rows 2 to 4 and leaves its middle at (3, 3) clear. The
    // line from -4 to 20 is cut at the picture's edges.
    EXPECT_EQ(rows, "########\n........\n..###...\n..#.#...\n..###...\n########\n");
    // In turn: a line before any blueprint, a width of zero, a line with three numbers instead of
    // four, and an unknown word.
    for (const char* bad : {"line 0 0 1 1\n", "blueprint 1 a 0 4\n", "blueprint 1 a 4 4\nline 1 2 3\n", "circle 1\n"}) {
        std::vector<VMFBlueprint> none;
        EXPECT_FALSE(VMFParseBlueprints(bad, none, &error)) << bad;
        EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
    }
}

TEST(BlueprintBank, DrawingsNeedAnIndexAndAShortName) {
    ByteBuffer bank;
    std::string error;
    // The 1 x 1 picture has its full four bytes, so the index 0 is the only thing to refuse here,
    // as the length of the name is in the next call.
    EXPECT_FALSE(VMFBuildBlueprintBank({VMFBlueprint{0, VMFTexturePicture{"a", 1, 1, {0, 0, 0, 0}}}}, bank, &error));
    EXPECT_FALSE(VMFBuildBlueprintBank({VMFBlueprint{3, VMFTexturePicture{std::string(32, 'a'), 1, 1, {0, 0, 0, 0}}}},
                                       bank, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace

// ---- the video bumper's picture quad ----

namespace {

TEST_F(FlashLoaderTest, TheBumperQueuesItsFullScreenQuadOnTheTwoDimensionalList) {
    qvRenderScene list;
    ASSERT_TRUE(list.Setup(nullptr, nullptr, nullptr, 0, "2D", 0, true, nullptr));
    // The scene is set before the bumper exists, so that its first Update has a list to queue on.
    FlashSet2DScene(&list);
    GetVideoRequest() = VideoRequest{};
    {
        // The inner scope ends the bumper, and with it the quad the list points to, before the
        // list is destroyed.
        GMVideoBumper bumper;
        bumper.Update(0.0f, 0.0f);
        ASSERT_TRUE(bumper.quadReady);
        EXPECT_EQ(bumper.quad.VertexCapacity(), kBumperQuadVertices);
        EXPECT_EQ(bumper.quad.IndexCapacity(), kBumperQuadIndices);
        EXPECT_EQ(bumper.quad.VerticesUsed(), 4);
        const float* p = reinterpret_cast<const float*>(bumper.quad.StreamData(0, 0));
        ASSERT_NE(p, nullptr);
        // The corners of the unit square, row by row. Three floats make a vertex, so component c
        // of vertex v is at 3 * v + c: the y of vertex 2 is p[7], which is 1.
        const float expected[4][3] = {{0, 0, -1}, {1, 0, -1}, {0, 1, -1}, {1, 1, -1}};
        for (int v = 0; v < 4; ++v) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_FLOAT_EQ(p[3 * v + c], expected[v][c]) << v << "," << c;
            }
        }
        const qvRenderNodeList& frame = list.listSet->lists[kRenderListFrameBatches];
        ASSERT_NE(frame.head, nullptr);  // queued for this frame
        EXPECT_EQ(frame.tail->item, &bumper.quad);
    }
    // The global scene pointer is cleared first, since list is local and is about to be destroyed.
    FlashSet2DScene(nullptr);
    list.Destroy();
    GetVideoRequest() = VideoRequest{};
}

}  // namespace

// ---- the editor's route ribbon into a render batch ----

namespace {

TEST_F(FlashLoaderTest, TheRouteRibbonFillsOneSubBatchAStripUpToTheBatchsRoom) {
    constexpr qvRenderVertexFormat kFormat{{0, 1, 0, 1, 0, 0}, 1};
    // Not a multiple of the 12 vertices of a strip, and the batch has four sub-batches, so it is
    // the vertices that run out and not the sub-batches.
    constexpr int32_t kRoomVertices = 40;
    const uint32_t size = qvRenderBatch::GetMemorySize(4, kRoomVertices, 0, &kFormat, false);
    // Whole 64-bit words keep the block aligned to 8 bytes, and the extra word covers the
    // remainder of the division: 100 bytes would take 13 words, or 104 bytes. The batch works
    // inside this memory, so it has to last until Destroy.
    std::vector<uint64_t> memory(size / 8 + 1);
    qvRenderBatch batch;
    ASSERT_TRUE(batch.Create(memory.data(), size, 4, kRoomVertices, 0, true, &kFormat, "TracRoad", false));
    TracRoad road;
    std::vector<qvMathVec> points;
    for (int i = 0; i < 6; ++i) {
        points.push_back({static_cast<float>(i), 0.0f, 0.0f, 1.0f});
    }
    for (int32_t s = 0; s < 5; ++s) {
        road.SetSegment(s, points.data(), 6);  // 12 vertices a strip
    }
    // DrawRibbon builds the strips in the road's own vertices, and FillBatch then copies them
    // over, so it has to run first.
    EXPECT_EQ(road.DrawRibbon(2.0f, nullptr, nullptr), 5);
    EXPECT_EQ(road.FillBatch(batch), 3);  // 36 of the batch's 40 vertices: a fourth strip does not fit
    EXPECT_EQ(batch.SubBatchesUsed(), 3);
    EXPECT_EQ(batch.VerticesUsed(), 36);
    const float* p = reinterpret_cast<const float*>(batch.StreamData(0, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p[0], road.vertices[0].x);
    EXPECT_FLOAT_EQ(p[2], road.vertices[0].z);
    batch.Destroy();
}

}  // namespace

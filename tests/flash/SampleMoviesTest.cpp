// The sample movies "GENERAL", "login" and "HUD", as the sample data builder wrote them, loaded by the
// loader with the common bank and driven through the player's API.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../qvRender/DeviceLayerFixture.h"
#include "data/GSFile.h"
#include "flash/FlashLoader.h"
#include "flash/FlashRenderHost.h"
#include "flash/GServiceFlash.h"
#include "qvSys/qvSysTime.h"
#include "flash/FlashTextures.h"
#include "flash/Flash.h"
#include "flash/FlashFormatters.h"
#include "flash/CStatsPageWriter.h"
#include "flash/FlashNewsLayout.h"
#include "flash/MngFlashLocalize.h"
#include "frame/GSConfigSettings.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"

namespace {

float g_now = 0.0f;
std::vector<std::string> g_commands;

class RecordingPrims : public qvFlashBatch {
public:
    struct Prim {
        uint32_t texture;
        int vertices;
    };
    bool Begin(int, int) override {
        prims.push_back({texture, 0});
        return true;
    }
    void End() override {}
    void SetTexture(uint32_t t) override { texture = t; }
    void SetColour(uint32_t) override {}
    void SetUV(float, float) override {}
    void AddVertex(float, float, float) override {
        if (!prims.empty()) {
            ++prims.back().vertices;
        }
    }
    std::vector<Prim> prims;
    uint32_t texture = 0;
};

class SampleMovies : public DeviceLayerTest {
protected:
    void SetUp() override {
        DeviceLayerTest::SetUp();
        qvRenderGetLibrary().config.nameHash = true;  // names keyed as the game keys them
        ASSERT_EQ(Start(), QV_RENDER_READY);
        ASSERT_TRUE(GetFileService().Init(nullptr));
        g_now = 0.0f;
        g_commands.clear();
        qvFlashHost host;
        host.GetTime = [] { return g_now; };
        qvFlashInstallHost(&host);
        common.folder = kFolder;
        common.fileName = "common.bnk";
        ASSERT_EQ(FlashLoadSharedBank(common), 1);
    }
    void TearDown() override {
        loader.Unload();
        FlashUnloadSharedBank(common);
        qvFlashInstallHost(nullptr);
        GetFileService().Term();
        DeviceLayerTest::TearDown();
    }

    qvFlashHandle Load(const char* name) {
        loader.SetFiles((std::string(kFolder) + "HiRes/").c_str(), name);
        loader.SetCommonBank(&common);
        loader.SetFsCommandCallback([](const char* command, void*) { g_commands.push_back(command); });
        EXPECT_EQ(loader.Load(false), kFlashLoadDone) << name;
        qvFlashHandle h = loader.GetPlayer();
        if (h) {
            qvFlashAdvance(h, 0, true, false);
            Frames(h, 1);
        }
        return h;
    }

    static void Frames(qvFlashHandle h, int n) {
        for (int i = 0; i < n; ++i) {
            g_now += 1.0f / 30.0f + 0.0001f;
            qvFlashAdvance(h, 0, false, false);
        }
    }

    static std::string Var(qvFlashHandle h, const char* path) {
        char text[kFlashTextSize] = {};
        return qvFlashGetVariable(h, path, text) ? text : "<none>";
    }

    static constexpr const char* kFolder = MRV_SAMPLE_FLASH_DIR;
    FlashBankHolder common;
    FlashLoader loader;
};

TEST_F(SampleMovies, GeneralHasItsClipsLabelsAndTexts) {
    qvFlashHandle h = Load("GENERAL");
    ASSERT_NE(h, nullptr);
    const struct {
        const char* clip;
        std::vector<const char*> labels;
    } clips[] = {
        {"/mouse", {"arrow", "hand", "camera"}},
        {"/waiting", {"waiting_1", "waiting_3", "waiting_more", "w_out"}},
        {"/avert", {"default", "on", "on_choice", "no_data", "msg"}},
        {"/achievement", {"open", "close"}},
        {"/reward", {"open", "close"}},
        {"/levelup", {"open", "close"}},
    };
    for (const auto& c : clips) {
        qvFlashClipHandle clip;
        ASSERT_TRUE(qvFlashGetTarget(&clip, h, c.clip)) << c.clip;
        for (const char* label : c.labels) {
            EXPECT_GE(qvFlashClipGotoLabel(clip, label, false), 1) << c.clip << " " << label;
        }
    }
    EXPECT_TRUE(qvFlashTargetExists(h, "/load_scr_popup"));
    qvFlashGotoLabel(h, "on", "/avert", false);
    qvFlashGotoLabel(h, "msg", "/avert", false);
    Frames(h, 1);
    EXPECT_EQ(Var(h, "/:m_AvertText"), "");
    EXPECT_EQ(Var(h, "/:m_MsgText"), "");
    EXPECT_EQ(Var(h, "/:msg"), "");
    // The waiting box's way out ends by telling the game.
    qvFlashGotoLabel(h, "w_out", "/waiting", true);
    Frames(h, 4);
    EXPECT_EQ(g_commands, std::vector<std::string>{"wend"});
}

// Over the running game "GENERAL" draws only its pointer: the loading popup has nothing of its own and
// the waiting box shows from the label the game sends it to until its way out has ended.
TEST_F(SampleMovies, GeneralDrawsTheWaitingBoxOnlyWhileItIsAsked) {
    qvFlashHandle h = Load("GENERAL");
    ASSERT_NE(h, nullptr);
    qvFlashRenderContext* ctx = qvFlashGetRenderContext(h);
    ctx->width = 640;
    ctx->height = 480;
    const auto drawn = [&] {
        RecordingPrims record;
        ctx->batch = &record;
        qvFlashDraw(h);
        ctx->batch = nullptr;
        return record.prims.size();
    };
    const size_t idle = drawn();
    qvFlashGotoLabel(h, "waiting_1", "/waiting", true);
    Frames(h, 1);
    EXPECT_GT(drawn(), idle) << "the waiting box does not show";
    qvFlashGotoLabel(h, "w_out", "/waiting", true);
    Frames(h, 4);
    EXPECT_EQ(g_commands, std::vector<std::string>{"wend"});
    EXPECT_EQ(drawn(), idle) << "the waiting box stays after its way out";
    qvFlashClipHandle pointer;
    ASSERT_TRUE(qvFlashGetTarget(&pointer, h, "/mouse"));
    qvFlashClipSetFlag(pointer, kFlashPropVisible, false);
    EXPECT_EQ(drawn(), 0u) << "something besides the pointer draws over the game";
}

TEST_F(SampleMovies, LoginDrawsItsPartsWithTheirTextures) {
    qvFlashHandle h = Load("login");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Var(h, "/:ProfileName"), "Driver");
    qvFlashClipHandle drive;
    ASSERT_TRUE(qvFlashGetTarget(&drive, h, "/Drive"));
    for (const char* label : {"up", "over", "down"}) {
        EXPECT_GE(qvFlashClipGotoLabel(drive, label, false), 1) << label;
    }
    RecordingPrims record;
    qvFlashRenderContext* ctx = qvFlashGetRenderContext(h);
    ctx->batch = &record;
    ctx->width = 640;
    ctx->height = 480;
    qvFlashDraw(h);
    const uint32_t panel = FlashGetKeyedTexture(common, 0)->texture;
    bool maskBeforePanel = false, sawPanel = false, sawText = false;
    for (const auto& p : record.prims) {
        maskBeforePanel |= p.texture == kFlashMaskTexture && !sawPanel;
        sawPanel |= p.texture == panel;
        sawText |= p.texture != panel && p.texture != kFlashMaskTexture && p.texture != kFlashPlainTexture &&
                   FlashTextureOf(p.texture) != nullptr;
    }
    EXPECT_TRUE(sawPanel);
    EXPECT_TRUE(maskBeforePanel);
    EXPECT_TRUE(sawText);
}

// The colours a movie draws with, in order.
class RecordingColours : public qvFlashBatch {
public:
    bool Begin(int, int) override { return true; }
    void End() override {}
    void SetTexture(uint32_t) override {}
    void SetColour(uint32_t c) override { colours.push_back(c); }
    void SetUV(float, float) override {}
    void AddVertex(float, float, float) override {}
    std::vector<uint32_t> colours;
};

// The money and coupons reach the HUD through the status variables; the money text is kept by the
// localiser, so later formatting leaves the movie's text intact.
TEST_F(SampleMovies, HudShowsTheMoneyAndCouponsOfThePlayer) {
    qvFlashHandle h = Load("HUD");
    ASSERT_NE(h, nullptr);
    GSConfigSettings settings;  // "us"
    GetFlashService().configSettings = &settings;
    ResetNumberLanguage();
    CPlayerRecord& record = *GetPlayerDataService().GetPlayer()->GetPlayerRecord();
    {
        MngFlashLocalize localize;
        record.SetMoney(1234567);
        record.SetCoupons(12);
        UpdateMoneyVars(h);
        char scratch[kFormatNumberSize];
        FormatNumber(scratch, 5);
        EXPECT_EQ(Var(h, "/:money"), "1,234,567");
        EXPECT_EQ(Var(h, "/:coupon"), "12");
        // Texts with labels pushed by the database go through the localiser.
        localize.SetVariable("AUTHOR", "Zoe");
        GDatabaseMovie* movie = FlashDatabaseMovie(h);
        ASSERT_NE(movie, nullptr);
        EXPECT_TRUE(FlashSetFormattedText(*movie, "/:byline", "by \xC2\xA7" "AUTHOR\xC2\xA7"));
        EXPECT_EQ(Var(h, "/:byline"), "by Zoe");
    }
    GDatabaseMovie* movie = FlashDatabaseMovie(h);
    EXPECT_FALSE(FlashSetFormattedText(*movie, "/:byline", "no localiser"));
    record.Reset();
    GetFlashService().configSettings = nullptr;
    ResetNumberLanguage();
}

// A news record in the layout variables: the heading by type, the body's first character apart.
TEST_F(SampleMovies, NewsRecordsFillTheLayoutVariables) {
    loader.SetPlayerParam(256);  // room for the layout's variables, as the news movie declares
    qvFlashHandle h = Load("HUD");
    ASSERT_NE(h, nullptr);
    MngFlashLocalize localize;
    LocalizeSources sources;
    sources.text = [](int32_t table, uint64_t id) -> const char* {
        switch (table == 0 ? id : 0) {
        case 62935810: return "Club";
        case 58695810: return "Rankings";
        case 58315810: return "Spots";
        case 55085810: return "Invitation";
        default: return nullptr;
        }
    };
    MngFlashLocalize::SetSources(sources);
    const struct {
        int32_t type;
        const char* heading;
    } headings[] = {{1, "Club"}, {2, "Rankings"}, {4, "Spots"}, {6, "Invitation"}, {3, "ERR:NEWS:1"}, {0, "ERR:NEWS:1"}};
    CPlayerNews record;
    record.layout = 6;
    std::strcpy(record.title, "Title");
    std::strcpy(record.body, "\xC3\x89t\xC3\xA9 news");
    std::strcpy(record.rankingNames, "12/340/5");
    std::strcpy(record.clubName, "Harbour");
    record.answered = 1;
    for (const auto& c : headings) {
        record.type = c.type;
        ShowNews(record, h);
        EXPECT_EQ(Var(h, "/:NewsHeading"), c.heading) << c.type;
    }
    EXPECT_EQ(Var(h, "/:news_layout"), "6");
    EXPECT_EQ(Var(h, "/:NewsTitle"), "Title");
    EXPECT_EQ(Var(h, "/:NewsInitial"), "\xC3\x89");
    EXPECT_EQ(Var(h, "/:NewsText"), "t\xC3\xA9 news");
    EXPECT_EQ(Var(h, "/:ClubMembers") + " " + Var(h, "/:ClubRep") + " " + Var(h, "/:ClubLevel"), "12 340 5");
    EXPECT_EQ(Var(h, "/:ClubName"), "Harbour");
    EXPECT_EQ(Var(h, "/:Answered"), "1");
    record.layout = 4;
    ShowNews(record, h);
    EXPECT_EQ(Var(h, "/:Adress"), "Zuze");
    MngFlashLocalize::SetSources(LocalizeSources());
}

// The home computer's news page: the layout's clips are where the news layout writes, the rankings
// rows light the highlighted rank, the spot's circle waits hidden, and the first frame asks for the
// database's texts.
TEST_F(SampleMovies, HomeHoldsTheNewsLayoutClips) {
    loader.SetPlayerParam(256);  // as SystemPC.ini declares the movie
    qvFlashHandle h = Load("HOME");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(g_commands, std::vector<std::string>{"sbdd"});
    qvFlashClipHandle clip;
    for (const char* path : {"/ss_menu/news/news_layout/pict", "/ss_menu/news/news_layout/spot_datas/pict",
                             "/ss_menu/news/news_layout/spot_datas/location/pict"}) {
        EXPECT_TRUE(qvFlashGetTarget(&clip, h, path)) << path;
    }
    qvFlashClipHandle circle;
    ASSERT_TRUE(qvFlashGetTarget(&circle, h, "/ss_menu/news/news_layout/spot_datas/location/circle"));
    EXPECT_FALSE(qvFlashClipGetFlag(circle, kFlashPropVisible));
    CPlayerNews record;
    record.type = 2;
    record.layout = 3;
    for (int32_t row = 0; row < kNewsRankingRows; ++row) {
        snprintf(record.rankingNames + row * kNewsRankingNameSize, kNewsRankingNameSize, "Driver%d", row + 1);
    }
    record.highlightedRank = 4;
    ShowNews(record, h);
    Frames(h, 1);
    for (int32_t row = 1; row <= kNewsRankingRows; ++row) {
        char path[64];
        snprintf(path, sizeof path, "/ss_menu/news/news_layout/ranks/%d", row);
        ASSERT_TRUE(qvFlashGetTarget(&clip, h, path)) << path;
        EXPECT_EQ(qvFlashClipGetFrameProperty(clip, kFlashPropCurrentFrame), row == 4 ? 2 : 1) << row;
        snprintf(path, sizeof path, "/ss_menu/news/news_layout/ranks/%d/:name", row);
        EXPECT_EQ(Var(h, path), "Driver" + std::to_string(row));
    }
    EXPECT_EQ(Var(h, "/:news_layout"), "3");
    HideNewsPictures();
}

// The free-ride HUD's police panel and telemetry panel hold every clip the game drives, the telemetry
// panel and its icon wait hidden, and the pursuit page plays from "cinematik" back to "hud" in 3 s.
TEST_F(SampleMovies, HudHoldsThePolicePanelTheTelemetryPanelAndThePursuitPage) {
    qvFlashHandle h = Load("HUD");
    ASSERT_NE(h, nullptr);
    qvFlashClipHandle clip;
    std::vector<std::string> paths = {"HUD/cop", "HUD/cop/distance/gauge", "HUD/cop/shield_01", "HUD/cop/shield_02",
                                      "HUD/cop/shield_03", "/hud/simu/gmeter/long", "/hud/simu/gmeter/side",
                                      "/hud/simu/accel/pedal", "/hud/simu/brake/pedal"};
    for (const char* arrow : {"d_right", "d_left", "d_rear", "d_front"}) {
        paths.push_back(std::string("HUD/cop/distance/") + arrow);
    }
    for (const char* wheel : {"f_left", "f_right", "r_left", "r_right"}) {
        for (const char* part : {"/hud/simu/w_%s", "/hud/simu/w_%s/up", "/hud/simu/w_%s/down", "/hud/simu/s_%s"}) {
            char path[64];
            snprintf(path, sizeof path, part, wheel);
            paths.push_back(path);
        }
    }
    for (const std::string& path : paths) {
        EXPECT_TRUE(qvFlashGetTarget(&clip, h, path.c_str())) << path;
    }
    // The gauges reach their last frames: 100 for the police distance and the pedals, 200 for the slide.
    const struct {
        const char* path;
        int frames;
    } gauges[] = {{"HUD/cop/distance/gauge", 100}, {"/hud/simu/accel/pedal", 100}, {"/hud/simu/w_f_left/up", 200}};
    for (const auto& g : gauges) {
        ASSERT_TRUE(qvFlashGetTarget(&clip, h, g.path)) << g.path;
        qvFlashClipGotoFrame(clip, g.frames - 1, false);
        Frames(h, 1);
        EXPECT_EQ(qvFlashClipGetFrameProperty(clip, kFlashPropCurrentFrame), g.frames) << g.path;
    }
    for (const char* hidden : {"/hud/simu", "/simu_icon"}) {
        ASSERT_TRUE(qvFlashGetTarget(&clip, h, hidden)) << hidden;
        EXPECT_FALSE(qvFlashClipGetFlag(clip, kFlashPropVisible)) << hidden;
    }
    ASSERT_TRUE(qvFlashGetTarget(&clip, h, "HUD/cop/shield_02"));
    qvFlashClipGotoLabel(clip, "twinkle", true);
    Frames(h, 4);
    EXPECT_GE(qvFlashClipGetFrameProperty(clip, kFlashPropCurrentFrame), 2) << "twinkling between its two frames";
    EXPECT_LE(qvFlashClipGetFrameProperty(clip, kFlashPropCurrentFrame), 3);

    qvFlashSetVariableString(h, "/:Total", "1,234");
    qvFlashGotoLabel(h, "cinematik", "/", true);
    Frames(h, 2);
    qvFlashClipHandle root;
    ASSERT_TRUE(qvFlashGetTarget(&root, h, "/"));
    EXPECT_EQ(qvFlashClipGetFrameProperty(root, kFlashPropCurrentFrame), 4) << "the page stays at \"cinematik\"";
    EXPECT_EQ(Var(h, "/:Total"), "1,234");
    Frames(h, 95);
    EXPECT_EQ(qvFlashClipGetFrameProperty(root, kFlashPropCurrentFrame), 3) << "back at \"hud\" after 3 s";
}

// The free message with the online layer's count, and the status panel's state variables.
TEST_F(SampleMovies, StatusVariablesFollowTheOnlineState) {
    loader.SetPlayerParam(256);
    qvFlashHandle h = Load("HUD");
    ASSERT_NE(h, nullptr);
    MngFlashLocalize localize;
    LocalizeSources texts;
    texts.text = [](int32_t, uint64_t id) -> const char* {
        return id == kFreeMessageOnlineTextId ? "Online" : id == kFreeMessageCountTextId ? "messages" : nullptr;
    };
    MngFlashLocalize::SetSources(texts);
    static bool online;
    online = true;
    StatusSources status;
    status.isOnline = [] { return online; };
    status.messageCount = [] { return 3u; };
    status.etradeFlag = [] { return true; };
    SetStatusSources(status);
    UpdateFreeMessage(h, true);
    EXPECT_EQ(Var(h, "/:FreeMessage"), "Online - 3 messages");
    UpdateFreeMessage(h, false);
    EXPECT_EQ(Var(h, "/:FreeMessage"), "Online");
    CPlayerStatusPanel panel;
    panel.movie = h;
    panel.OnNotify(0);
    EXPECT_EQ(Var(h, "/:state_Online") + Var(h, "/:state_Etrade") + Var(h, "/:state_FamilySettings"), "111");
    online = false;
    panel.OnNotify(0);
    EXPECT_EQ(Var(h, "/:state_Online") + Var(h, "/:state_Etrade"), "00");
    EXPECT_EQ(Var(h, "/:FreeMessage"), "");  // the offline text is missing
    SetStatusSources(StatusSources());
    MngFlashLocalize::SetSources(LocalizeSources());
}

// The HUD's root stays on its driving page; "gps" brings the pause menu "/menus" and "hud" takes it
// away again, as often as they are asked. "/HUD" is shown until the game hides it.
TEST_F(SampleMovies, HudPauseMenuComesWithGpsAndGoesWithHud) {
    qvFlashHandle h = Load("HUD");
    ASSERT_NE(h, nullptr);
    Frames(h, 3);
    qvFlashClipHandle clip;
    ASSERT_TRUE(qvFlashGetTarget(&clip, h, "/HUD"));
    EXPECT_TRUE(qvFlashClipGetFlag(clip, kFlashPropVisible));
    qvFlashClipSetFlag(clip, kFlashPropVisible, false);
    EXPECT_FALSE(qvFlashClipGetFlag(clip, kFlashPropVisible));
    EXPECT_FALSE(qvFlashClipGetFlag(clip, kFlashPropAlpha)) << "not a flag";
    qvFlashClipSetFlag(clip, kFlashPropVisible, true);
    EXPECT_FALSE(qvFlashTargetExists(h, "/menus")) << "the menu shows while driving";
    for (int32_t round = 0; round < 2; ++round) {
        qvFlashGotoLabel(h, "gps", "/", true);
        Frames(h, 3);
        EXPECT_TRUE(qvFlashTargetExists(h, "/menus")) << round;
        EXPECT_TRUE(qvFlashTargetExists(h, "/HUD/cam_ic")) << round;
        qvFlashGotoLabel(h, "hud", "/", false);
        Frames(h, 3);
        EXPECT_FALSE(qvFlashTargetExists(h, "/menus")) << round;
        EXPECT_TRUE(qvFlashTargetExists(h, "/HUD/cam_ic")) << round;
    }
}

TEST_F(SampleMovies, HudCameraIconHasAColourForEachMode) {
    qvFlashHandle h = Load("HUD");
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(qvFlashTargetExists(h, "/HUD/cam_ic"));
    EXPECT_NE(Var(h, "/:Speed"), "<none>");
    std::vector<std::vector<uint32_t>> drawn;
    for (const char* label : {"locked", "unlocked", "speed_up", "speed_down"}) {
        qvFlashGotoLabel(h, label, "/HUD/cam_ic", true);
        Frames(h, 1);
        RecordingColours record;
        qvFlashRenderContext* ctx = qvFlashGetRenderContext(h);
        ctx->batch = &record;
        ctx->width = 640;
        ctx->height = 480;
        qvFlashDraw(h);
        ctx->batch = nullptr;
        for (const std::vector<uint32_t>& other : drawn) {
            EXPECT_NE(record.colours, other) << label;
        }
        drawn.push_back(record.colours);
    }
}

}  // namespace

namespace {

TEST_F(SampleMovies, RenderHostDrawsMoviesIntoTheirBatches) {
    FlashInstallRenderHost(GetFlashService());
    EXPECT_EQ(qvFlashGetHost().flashLock, &GetFlashService().flashLock);
    const float before = FlashClockSeconds();
    EXPECT_GE(qvFlashGetHost().GetTime(), before);
    loader.SetBatchCapacities(64, 2048);
    loader.SetFiles((std::string(kFolder) + "HiRes/").c_str(), "login");
    loader.SetCommonBank(&common);
    ASSERT_EQ(loader.Load(false), kFlashLoadDone);
    qvFlashRenderContext* ctx = qvFlashGetRenderContext(loader.GetPlayer());
    ctx->width = 640;
    ctx->height = 480;
    qvFlashAdvance(loader.GetPlayer(), 0, true, false);
    qvSysSleep(50);  // the movie's clock is the real one: frame 1 runs after a frame period
    qvFlashAdvance(loader.GetPlayer(), 0, false, false);
    ASSERT_TRUE(FlashDrawMovie(loader));
    qvRenderBatch* batches[4] = {};
    ASSERT_EQ(FlashTakeFrameBatches(batches, 4), 1);
    EXPECT_EQ(batches[0], loader.GetBatch());
    // Runs of one texture share a sub-batch: the texts, the mask's rectangle and triangles, the panel,
    // the mask's erasing rectangle, and the button with the morph.
    EXPECT_EQ(batches[0]->SubBatchesUsed(), 5);
    // The login's first frame: 200 vertices of shapes and texts, and 180 of the hint line's 30
    // characters (six each); the three four-corner strips that share a sub-batch with other
    // triangles are unrolled into their two triangles (six vertices each).
    constexpr int32_t kLoginFrameVertices = 380 + 3 * 2;
    EXPECT_EQ(batches[0]->VerticesUsed(), kLoginFrameVertices);
    EXPECT_EQ(FlashTakeFrameBatches(batches, 4), 0) << "the list empties";
    // Drawn again: the batch is cleared first, so it holds one frame.
    ASSERT_TRUE(FlashDrawMovie(loader));
    EXPECT_EQ(loader.GetBatch()->VerticesUsed(), kLoginFrameVertices);
    FlashTakeFrameBatches(batches, 4);
    FlashRemoveRenderHost();
}

}  // namespace

namespace {

// A menu screen's "stin" shows the player's statistics in the command's movie: the title and the two
// columns, which refer to the record's own buffers; "nest" turns the page and "stou" lets go.
TEST_F(SampleMovies, TheStatisticsCommandsShowThePagesInTheMovie) {
    loader.SetPlayerParam(64);  // as SystemPC.ini declares the free-ride HUD
    qvFlashHandle h = Load("HUD");
    ASSERT_NE(h, nullptr);
    MngFlashLocalize localize;
    LocalizeSources sources;
    sources.text = [](int32_t, uint64_t id) -> const char* {
        switch (id) {
        case 56085810: return "Vehicles";
        case 57836810: return "Cars bought at dealers";
        case 61936810: return "Rookie";
        default: return nullptr;
        }
    };
    MngFlashLocalize::SetSources(sources);
    CPlayerStats::pageWriter = &DrawStatsPage;
    CPlayerStats& stats = *GetPlayerDataService().GetPlayer()->GetStatistics();
    stats.Reset(false);
    stats.CountVehicleTrade(0, false, 7);  // no such mode: nothing counted
    Flash screen;
    ASSERT_TRUE(screen.OnCommand("stin", h));
    EXPECT_EQ(stats.screenMovie, static_cast<void*>(h));
    EXPECT_EQ(stats.page, 0);
    EXPECT_EQ(Var(h, "/:stats_title"), "Vehicles");
    EXPECT_EQ(Var(h, "/:txt_field_01"), std::string("Cars bought at dealers\n\n\n\n\n\n\n\n\n\n\n\n").substr(0, kFlashTextSize - 1));
    EXPECT_EQ(Var(h, "/:txt_field_02"), "\n0\n\n0\n\n0\n\n0\n\n0\n\n0\n");
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(screen.OnCommand("nest", h));
    }
    EXPECT_EQ(stats.page, 3);
    EXPECT_EQ(Var(h, "/:txt_field_01").substr(0, 10), "\n\nRookie\n\n");
    ASSERT_TRUE(screen.OnCommand("prst", h));
    EXPECT_EQ(stats.page, 2);
    ASSERT_TRUE(screen.OnCommand("stou", h));
    EXPECT_EQ(stats.screenMovie, nullptr);
    CPlayerStats::pageWriter = nullptr;
    MngFlashLocalize::SetSources(LocalizeSources());
}

// A results page is shown before the run's results are built, while "/:IsReward" may still hold an earlier
// run's answer: the page sends "moup" once this run's results pay a reward, and never without one.
TEST_F(SampleMovies, ChallengeResultsPagesCountTheirRewardIntoTheMoney) {
    loader.SetPlayerParam(256);  // as SystemPC.ini declares the mission's HUD
    qvFlashHandle h = Load("HUD_CHA");
    ASSERT_NE(h, nullptr);
    struct Case {
        const char* page;
        int reward;
    };
    const Case cases[] = {
        {"results", 1}, {"results", 0}, {"speed_trap_results", 1}, {"race_results", 1}, {"race_results", 0},
    };
    auto moups = [] { return std::count(g_commands.begin(), g_commands.end(), std::string("moup")); };
    for (const Case& c : cases) {
        qvFlashGotoLabel(h, "hud", "/", false);
        Frames(h, 2);
        qvFlashSetVariableInt(h, "/:IsReward", 1);
        g_commands.clear();
        qvFlashGotoLabel(h, c.page, "/", true);
        Frames(h, 45);  // the results come a while after the page
        EXPECT_EQ(moups(), 0) << c.page << ": an earlier run's reward counts nothing";
        qvFlashSetVariableInt(h, "/:IsReward", c.reward);
        Frames(h, 3);
        EXPECT_EQ(moups(), c.reward) << c.page << " " << c.reward;
        Frames(h, 30);
        EXPECT_EQ(moups(), c.reward) << c.page << " " << c.reward << ": the reward is counted once";
        EXPECT_EQ(Var(h, "/:IsReward"), std::to_string(c.reward)) << c.page;
    }
}

// The display question's count in "GENERAL": ten seconds after the game asks, the movie sends "ento"
// once and ends the count; an answer before that (the game setting the flag back) stops it.
TEST_F(SampleMovies, GeneralCountsTheDisplayQuestionDownToItsTimeOut) {
    qvFlashHandle h = Load("GENERAL");
    ASSERT_NE(h, nullptr);
    constexpr int kFramesPerSecond = 30;
    struct Case {
        const char* name;
        int answeredAfterSeconds;  // 0: never answered
        int timeOuts;
    };
    const Case cases[] = {{"unanswered", 0, 1}, {"answered after four seconds", 4, 0}};
    auto timeOuts = [] { return std::count(g_commands.begin(), g_commands.end(), std::string("ento")); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_commands.clear();
        qvFlashSetVariableInt(h, "/:IsAvertTimeOut", 1);
        qvFlashSetVariableInt(h, "/:avert_time_out", 10);
        Frames(h, 3 * kFramesPerSecond + 2);
        EXPECT_EQ(Var(h, "/:avert_time_out"), "7") << "a second counted each second";
        if (c.answeredAfterSeconds > 0) {
            Frames(h, (c.answeredAfterSeconds - 3) * kFramesPerSecond);
            qvFlashSetVariableInt(h, "/:IsAvertTimeOut", 0);
        }
        Frames(h, 6 * kFramesPerSecond - 4);
        EXPECT_EQ(timeOuts(), 0) << "the ten seconds have not run out";
        Frames(h, 2 * kFramesPerSecond);
        EXPECT_EQ(timeOuts(), c.timeOuts);
        EXPECT_EQ(Var(h, "/:IsAvertTimeOut"), "0");
        Frames(h, 12 * kFramesPerSecond);
        EXPECT_EQ(timeOuts(), c.timeOuts) << "the count ends with its time-out";
    }
}

// The display page of "CONFIGPC", clicked as a player clicks: the options page's "Display" opens it and
// asks for the modes, each row's arrows send their step, "Apply" sends "syap" and keeps the page until
// the game answers, "open_system" shows it again and asks for the modes again, "Back" closes it quietly.
TEST_F(SampleMovies, ConfigDisplayPageAnswersClicks) {
    loader.SetPlayerParam(256);  // as SystemPC.ini declares the options movie
    qvFlashHandle h = Load("CONFIGPC");
    ASSERT_NE(h, nullptr);
    qvFlashRenderContext* ctx = qvFlashGetRenderContext(h);
    ASSERT_NE(ctx, nullptr);
    ctx->x = ctx->y = 0.0f;
    ctx->width = ctx->height = 1.0f;
    qvFlashSettings& settings = qvFlashGetLibrary().settings;
    const uint8_t focusInput = settings.focusInput;
    settings.focusInput = 1;
    qvFlashResetMouseState();
    auto pointer = [h](float x, float y, bool pressed) {
        qvFlashMouseState& m = qvFlashGetMouseState();
        m.x = x;
        m.y = y;
        m.buttons[0] = pressed ? 1 : 0;
        m.unclaimed = 1;
        m.over = nullptr;
        Frames(h, 1);
    };
    // A press and release over the middle of a clip as drawn; false when the clip is not there.
    auto click = [&pointer, h, ctx](const std::string& path) {
        RecordingPrims record;
        ctx->batch = &record;
        qvFlashDraw(h);
        ctx->batch = nullptr;
        qvFlashClipHandle clip;
        if (!qvFlashGetTarget(&clip, h, path.c_str()) || !qvFlashClipGetFlag(clip, kFlashPropVisible)) {
            return false;
        }
        qvFlashRect r{};
        qvFlashClipGetRect(clip, kFlashPropScreenRect, &r);
        const float x = r.x + r.width / 2.0f;
        const float y = r.y + r.height / 2.0f;
        g_commands.clear();
        pointer(x, y, false);
        pointer(x, y, true);
        pointer(x, y, false);
        pointer(0.01f, 0.01f, false);
        return true;
    };
    auto choiceFrame = [h] {
        qvFlashClipHandle clip;
        return qvFlashGetTarget(&clip, h, "/menus/ss_menus/choice") ? qvFlashClipGetFrameProperty(clip, kFlashPropCurrentFrame)
                                                                    : -1;
    };
    constexpr int kOpenSystem = 2, kApplied = 3, kValidApply = 4;
    const std::string page = "/menus/ss_menus/choice/";
    using Commands = std::vector<std::string>;

    qvFlashGotoLabel(h, "open", "/menus", true);
    Frames(h, 2);
    ASSERT_TRUE(click("/menus/display"));
    EXPECT_EQ(g_commands, Commands{"syin"}) << "the page asks for the modes as it opens";
    EXPECT_EQ(choiceFrame(), kOpenSystem);

    const struct {
        const char* clip;
        const char* command;
    } steps[] = {
        {"sur1/prev", "prrs"}, {"sur1/next", "ners"}, {"sur2/prev", "prfr"}, {"sur2/next", "nefr"},
        {"sur3/prev", "praa"}, {"sur3/next", "neaa"}, {"sur4/next", "hdcl"}, {"sur5/prev", "prlo"},
        {"sur5/next", "nelo"},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(click(page + step.clip)) << step.clip;
        EXPECT_EQ(g_commands, Commands{step.command}) << step.clip;
    }
    qvFlashGotoLabel(h, "set", "/menus/ss_menus/choice/sur3", true);  // as the game marks the row

    ASSERT_TRUE(click(page + "apply"));
    EXPECT_EQ(g_commands, Commands{"syap"});
    EXPECT_EQ(choiceFrame(), kApplied) << "the page waits for the game";
    g_commands.clear();
    qvFlashGotoLabel(h, "open_system", "/menus/ss_menus/choice", true);  // the mode was reverted
    Frames(h, 2);
    EXPECT_EQ(g_commands, Commands{"syin"}) << "the page shows the mode in use again";
    EXPECT_EQ(choiceFrame(), kOpenSystem);

    ASSERT_TRUE(click(page + "back"));
    EXPECT_TRUE(g_commands.empty()) << "the page's way back leaves the options page open";
    EXPECT_EQ(choiceFrame(), kValidApply);
    EXPECT_FALSE(click(page + "apply")) << "the page is gone";
    EXPECT_TRUE(click("/menus/display"));
    EXPECT_EQ(g_commands, Commands{"syin"}) << "and opens again";

    qvFlashResetMouseState();
    settings.focusInput = focusInput;
}

}  // namespace

// The map's "Back to the car" button: a click on it (press and release over it) and the menu's back key
// both send "maof".
TEST_F(SampleMovies, MapBackToTheCarAnswersAClickAndTheBackKey) {
    qvFlashHandle h = Load("MAP");
    ASSERT_NE(h, nullptr);
    qvFlashRenderContext* ctx = qvFlashGetRenderContext(h);
    ASSERT_NE(ctx, nullptr);
    ctx->x = ctx->y = 0.0f;
    ctx->width = ctx->height = 1.0f;
    qvFlashSettings& settings = qvFlashGetLibrary().settings;
    const uint8_t focusInput = settings.focusInput;
    settings.focusInput = 1;
    qvFlashResetMouseState();
    // One frame with the pointer at stage pixels of the 640 x 480 stage.
    // The GENERAL movie of the layer below runs first in each frame, as in the game.
    FlashLoader general;
    general.SetFiles((std::string(kFolder) + "HiRes/").c_str(), "GENERAL");
    general.SetCommonBank(&common);
    general.SetFsCommandCallback([](const char* command, void*) { g_commands.push_back(command); });
    ASSERT_EQ(general.Load(false), kFlashLoadDone);
    qvFlashHandle g = general.GetPlayer();
    ASSERT_NE(g, nullptr);
    if (qvFlashRenderContext* gctx = qvFlashGetRenderContext(g)) {
        gctx->x = gctx->y = 0.0f;
        gctx->width = gctx->height = 1.0f;
    }
    qvFlashAdvance(g, 0, true, false);
    auto pointer = [h, g](float px, float py, bool pressed, uint32_t key) {
        qvFlashMouseState& m = qvFlashGetMouseState();
        m.x = px / 640.0f;
        m.y = py / 480.0f;
        m.buttons[0] = pressed ? 1 : 0;
        m.unclaimed = 1;
        m.over = nullptr;
        g_now += 1.0f / 30.0f + 0.0001f;
        qvFlashAdvance(g, 0, false, false);
        qvFlashAdvance(h, key, false, false);
    };
    constexpr float kButtonX = 170.0f + 55.0f;  // the middle of the button placed at 170, 440
    constexpr float kButtonY = 440.0f + 13.0f;
    pointer(kButtonX, kButtonY, false, 0);
    pointer(kButtonX, kButtonY, true, 0);
    pointer(kButtonX, kButtonY, false, 0);
    EXPECT_EQ(g_commands, std::vector<std::string>{"maof"}) << "a click on \"Back to the car\"";
    g_commands.clear();
    pointer(10.0f, 200.0f, false, 8);
    EXPECT_EQ(g_commands, std::vector<std::string>{"maof"}) << "the back key";
    qvFlashResetMouseState();
    settings.focusInput = focusInput;
    general.Unload();
}

// The news layout's pictures: a record's picture drawn into the layout's picture clip for the layouts
// that show one, the spot's place on the island map, and the screen's hooks registered once.

#include <memory>
#include <string>

#include "../qvFlash/FlashRecordingBatch.h"
#include "../qvFlash/FlashTestHost.h"
#include "flash/FlashNewsLayout.h"
#include "flash/GServiceFlash.h"

namespace {

// The layout shows one of its picture clips at a time: the news picture at (40, 30) of "news_layout",
// or the spot's location with its picture at (10, 20) and its circle. Every clip shows a 100 x 50
// rectangle.
constexpr const char* kLayoutHead =
    "shape 1\n fill solid 0 0 0 255\n rect 1 0,0 100,50\nend\n"
    "sprite 4\n place 1 1\n frame\nend\n";
// The tail places character 5 as news_layout, so the layout text put between head and tail has to
// define sprite 5; its clips are then found under /ss_menu/news/news_layout.
constexpr const char* kLayoutTail =
    "sprite 6\n place 1 5 name=news_layout\n frame\nend\n"
    "sprite 7\n place 1 6 name=news\n frame\nend\n"
    "place 1 7 name=ss_menu\nframe\n";
constexpr const char* kPictureLayout = "sprite 5\n place 1 4 name=pict x=40 y=30\n frame\nend\n";
constexpr const char* kSpotLayout =
    "sprite 10\n place 1 4 name=pict x=10 y=20\n place 2 4 name=circle\n frame\nend\n"
    "sprite 11\n place 1 10 name=location\n frame\nend\n"
    "sprite 5\n place 2 11 name=spot_datas x=150 y=100\n frame\nend\n";

// Both differ from 0, the texture under which the movie's own plain shapes are recorded, so that
// Drawn can tell them apart.
constexpr uint32_t kPicture = 77;
constexpr uint32_t kMap = 88;

class NewsPictures : public FlashTest {
protected:
    void SetUp() override {
        FlashTest::SetUp();
        // The current host is copied and gets a new draw hook alone, so its other callbacks stay.
        // The hook passes the clip's name and the render context on to the flash service, which
        // calls the hook the news pictures registered; without it no picture would reach the
        // batch.
        qvFlashHost host = qvFlashGetHost();
        host.drawHooks = [](qvFlashHandle player, const char* name) {
            qvFlashRenderContext* context = qvFlashGetRenderContext(player);
            GetFlashService().DispatchDrawHook(name, context, context->depth, context->batch, player);
        };
        qvFlashInstallHost(&host);
        LoadLayout(kPictureLayout);
    }
    void LoadLayout(const char* layout) {
        movie = Load(std::string(kMovieHead) + kLayoutHead + layout + kLayoutTail);
        ASSERT_NE(movie, nullptr);
        Frame(movie, 2);  // the nested clips place their own children
        qvFlashRenderContext* ctx = qvFlashGetRenderContext(movie);
        ctx->x = 0;
        ctx->y = 0;
        ctx->width = 320;
        ctx->height = 240;
        ctx->batch = &batch;
        Drawn(0);  // the clips' screen rectangles follow the first draw
    }
    void TearDown() override {
        // The registered draw hook and the layout hooks are global, and would otherwise reach into
        // the next test.
        HideNewsPictures();
        SetNewsLayoutHooks(NewsLayoutHooks());
        FlashTest::TearDown();
    }

    // The quads drawn with a texture in this frame.
    std::vector<RecordedPrim> Drawn(uint32_t texture) {
        batch.prims.clear();
        qvFlashDraw(movie);
        std::vector<RecordedPrim> out;
        for (const RecordedPrim& p : batch.prims) {
            if (p.texture == texture) {
                out.push_back(p);
            }
        }
        return out;
    }

    qvFlashRect ScreenRect(const char* path) {
        qvFlashClipHandle clip;
        EXPECT_TRUE(qvFlashGetTarget(&clip, movie, path)) << path;
        qvFlashRect r{};
        qvFlashClipGetRect(clip, kFlashPropScreenRect, &r);
        return r;
    }

    static CPlayerNews Record(int32_t layout, uint32_t texture, int32_t pictureId) {
        CPlayerNews r;
        r.type = 2;
        r.layout = layout;
        SetNewsPicture(r, texture, pictureId);
        return r;
    }

    qvFlashHandle movie = nullptr;
    RecordingBatch batch;
};

TEST_F(NewsPictures, LayoutsTwoThreeAndFiveDrawTheRecordsPictureOverItsClip) {
    const qvFlashRect rect = ScreenRect("/ss_menu/news/news_layout/pict");
    EXPECT_TRUE(Drawn(kPicture).empty());
    // With a width of 0 the left and right edges would coincide and the vertex check below would
    // prove little.
    ASSERT_GT(rect.width, 0.0f);
    for (int32_t layout : {2, 3, 5}) {
        ShowNews(Record(layout, kPicture, 3), movie);
        const std::vector<RecordedPrim> drawn = Drawn(kPicture);
        ASSERT_EQ(drawn.size(), 1u) << layout;
        ASSERT_FALSE(drawn[0].vertices.empty());
        for (const RecordedVertex& v : drawn[0].vertices) {
            // A vertex must lie on the left or right edge and on the top or bottom edge, so it can
            // only be a corner of the clip.
            EXPECT_TRUE(v.x == rect.x || v.x == rect.x + rect.width) << layout << " " << v.x;
            EXPECT_TRUE(v.y == rect.y || v.y == rect.y + rect.height) << layout << " " << v.y;
        }
    }
}

TEST_F(NewsPictures, NoPictureWithoutBothWordsOrOnOtherLayouts) {
    // A picture needs a non-zero texture, a non-zero picture id and layout 2, 3 or 5. The first
    // two rows lack one of the words; the other three have both but the wrong layout.
    const struct {
        int32_t layout;
        uint32_t texture;
        int32_t pictureId;
    } cases[] = {{2, kPicture, 0}, {3, 0, 3}, {1, kPicture, 3}, {4, kPicture, 3}, {6, kPicture, 3}};
    for (const auto& c : cases) {
        // Without a picture already up, an empty result would not show that the second ShowNews
        // takes it down.
        ShowNews(Record(2, kPicture, 3), movie);  // a picture shown before
        ShowNews(Record(c.layout, c.texture, c.pictureId), movie);
        EXPECT_TRUE(Drawn(kPicture).empty()) << c.layout << " " << c.texture << " " << c.pictureId;
    }
    EXPECT_FALSE(NewsHasPicture(Record(2, kPicture, 0)));
    EXPECT_TRUE(NewsHasPicture(Record(2, kPicture, 3)));
}

TEST_F(NewsPictures, ClearingForgetsEveryPictureAndKeepsOneHook) {
    auto list = std::make_unique<CPlayerNewsList>();
    for (CPlayerNews& r : list->records) {
        r = Record(2, kPicture, 9);
    }
    ShowNews(list->records[4], movie);
    ASSERT_EQ(Drawn(kPicture).size(), 1u);
    GServiceFlash& flash = GetFlashService();
    // The count already includes the pictures' hook. Two clears must neither add nor drop one; the
    // hide at the end takes it away.
    const int32_t hooks = flash.drawHookCount;
    ClearPictures(*list);
    ClearPictures(*list);
    EXPECT_EQ(flash.drawHookCount, hooks);
    for (const CPlayerNews& r : list->records) {
        EXPECT_FALSE(NewsHasPicture(r));
        EXPECT_EQ(r.layout, 2);
    }
    EXPECT_TRUE(Drawn(kPicture).empty());
    HideNewsPictures();
    EXPECT_EQ(flash.drawHookCount, hooks - 1);
}

// A map of 1000 x 1000 drawn over a 100 x 50 picture: the spot at (250, 500) puts the circle a quarter
// across and half down the picture.
TEST_F(NewsPictures, SpotLocationDrawsTheMapAndMovesTheCircleOverTheSpot) {
    LoadLayout(kSpotLayout);
    // Static so that the lambda below, which captures nothing, can read it while the cases change
    // it.
    static float mapSize;
    mapSize = 1000.0f;
    NewsLayoutHooks hooks;
    // The position is written even for an unknown spot, so the circle has to stay put because of
    // the false result, not for lack of coordinates.
    hooks.spotMapPosition = [](uint64_t unlockId, float* x, float* y) {
        *x = 250.0f;
        *y = 500.0f;
        return unlockId == 42;
    };
    hooks.islandMap = [](uint32_t* texture, float* width, float* height) {
        *texture = kMap;
        *width = mapSize;
        *height = mapSize;
        return true;
    };
    SetNewsLayoutHooks(hooks);
    qvFlashClipHandle circle;
    ASSERT_TRUE(qvFlashGetTarget(&circle, movie, "/ss_menu/news/news_layout/spot_datas/location/circle"));
    // An earlier case leaves the circle visible and moved. Back at (0, 0), it shows by its
    // unchanged position that a case did nothing.
    const auto hidden = [&] {
        qvFlashClipSetFlag(circle, kFlashPropVisible, false);
        qvFlashClipSetProperty(circle, kFlashPropX, 0.0f);
        qvFlashClipSetProperty(circle, kFlashPropY, 0.0f);
    };
    CPlayerNews record = Record(4, 0, 0);
    // Spot 41 is unknown, and a map of size 0 gives no scale to divide by; both leave out the map
    // and the circle.
    const struct {
        uint64_t unlockId;
        float size;
        bool shown;
    } cases[] = {{42, 1000.0f, true}, {41, 1000.0f, false}, {42, 0.0f, false}};
    for (const auto& c : cases) {
        hidden();
        HideNewsPictures();
        record.unlockId = c.unlockId;
        mapSize = c.size;
        ShowSpotLocation(record, movie);
        // x = 10 + 250 / 1000 * 100 = 35 and y = 20 + 500 / 1000 * 50 = 45, from the picture's
        // place and size inside location. The (150, 100) of spot_datas does not enter, because
        // circle and picture share the same parent.
        EXPECT_FLOAT_EQ(qvFlashClipGetProperty(circle, kFlashPropX), c.shown ? 35.0f : 0.0f);
        EXPECT_FLOAT_EQ(qvFlashClipGetProperty(circle, kFlashPropY), c.shown ? 45.0f : 0.0f);
        const std::vector<RecordedPrim> drawn = Drawn(kMap);
        EXPECT_EQ(drawn.size(), c.shown ? 1u : 0u);
        // The location's picture and, once shown, the circle.
        EXPECT_EQ(Drawn(0).size(), c.shown ? 2u : 1u) << c.unlockId << " " << c.size;
        if (c.shown && !drawn.empty()) {
            const qvFlashRect rect = ScreenRect("/ss_menu/news/news_layout/spot_datas/location/pict");
            EXPECT_EQ(drawn[0].vertices.front().x, rect.x);
            EXPECT_EQ(drawn[0].vertices.front().y, rect.y);
        }
    }
}

}  // namespace

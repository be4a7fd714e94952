// The news page of the house's home computer in the running game: LIVING pushes the sample "HOME"
// movie with its screen; news added to the player's list reach "/:nb_news"; "news" shows the entry
// "/:num_news" names in the news layout (its picture hook registered for a layout with a picture),
// an entry past the list changes nothing, "nede" deletes the entry and "nehe" takes the pictures away.
// The commands go to the screen that owns the movie, as the movie sends them; the shown title is read
// back from the presented frame.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/GGameApplication.h"
#include "flash/FlashNewsLayout.h"
#include "flash/GServiceFlash.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"
#include "qvFlash/qvFlash.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysMutex.h"
#include "render/GSRender.h"

#include "PresentedFrame.h"
#include "RunningGameFixture.h"

namespace {

constexpr int32_t kUpdatesAtMost = 600;
constexpr uint32_t kPictureTexture = 7;  // the words of a picture the page has loaded
constexpr int32_t kPictureId = 3;
constexpr uint32_t kPresentedFrames = 2;  // frames drawn after the page showed its entry
constexpr float kStageWidth = 640.0f, kStageHeight = 480.0f;
// The title's text field on the HOME stage.
constexpr float kTitleLeft = 20.0f, kTitleTop = 44.0f, kTitleRight = 480.0f, kTitleBottom = 66.0f;

qvFlashHandle Home() { return GetFlashService().GetPlayerByName("HOME"); }

std::string HomeVar(const char* path) {
    qvFlashHandle home = Home();
    if (!home) {
        return "<no movie>";
    }
    qvSysMutexLock hold(GetFlashService().flashLock);
    char text[kFlashTextSize];
    return qvFlashGetVariable(home, path, text) ? std::string(text) : std::string("<none>");
}

void SetHomeVar(const char* path, const char* value) {
    qvSysMutexLock hold(GetFlashService().flashLock);
    qvFlashSetVariableString(Home(), path, value);
}

// A command as a movie of LIVING's layer sends it, to the screen that owns the movie.
bool SendToHomeScreen(const char* command) {
    for (FlashMovie& slot : GetFlashService().slots) {
        if (slot.IsReady() && slot.owner && slot.desc && slot.desc->key == GAME_MODE_LIVING) {
            return slot.owner->OnCommand(command, slot.Player());
        }
    }
    return false;
}

int32_t HooksNamed(const char* name) {
    const GServiceFlash& flash = GetFlashService();
    int32_t n = 0;
    for (int32_t i = 0; i < flash.drawHookCount; ++i) {
        n += strcmp(flash.drawHooks[i].name, name) == 0 ? 1 : 0;
    }
    return n;
}

// Pixels of the title's field in the last presented frame whose red passes 0xC0 (white glyphs on the
// page's dark blue); -1 when the frame cannot be read.
int32_t BrightTitlePixels() {
    PresentedFrame frame;
    if (!frame.Read()) {
        return -1;
    }
    const int32_t width = frame.width, height = frame.height;
    int32_t n = 0;
    for (int32_t y = static_cast<int32_t>(kTitleTop * height / kStageHeight);
         y < static_cast<int32_t>(kTitleBottom * height / kStageHeight); ++y) {
        for (int32_t x = static_cast<int32_t>(kTitleLeft * width / kStageWidth);
             x < static_cast<int32_t>(kTitleRight * width / kStageWidth); ++x) {
            n += frame.At(x, y)[2] > 0xC0 ? 1 : 0;
        }
    }
    return n;
}

CPlayerNews News(int32_t type, int32_t layout, const char* title, const char* body) {
    CPlayerNews record;
    record.type = type;
    record.layout = layout;
    record.date = 2702;
    strncpy(record.title, title, sizeof record.title - 1);
    CPlayerNewsList::SetBody(record, body);
    record.language = NewsLanguageWord(GetPlayerDataService().GetLanguage());
    return record;
}

class NewsReadingService : public GService {
public:
    enum Phase { kWaitMovie, kAdded, kDrawn, kShown, kDone };

    const char* GetName() override { return "Test : Home news"; }

    void Update(float, float) override {
        ++updates;
        if (phase != kDone && Home() && updates < kUpdatesAtMost) {
            Advance();
        }
        if (phase == kDone || updates >= kUpdatesAtMost) {
            GameModeSetQuitRequested(true);
        }
    }

    void Advance() {
        CPlayerNewsList& list = *GetPlayerDataService().GetPlayer()->GetNewsList();
        const char* language = GetPlayerDataService().GetLanguage();
        switch (phase) {
        case kWaitMovie: {
            countBefore = HomeVar("/:nb_news");
            CPlayerNews second = News(2, 2, "Second", "Bravo");
            SetNewsPicture(second, kPictureTexture, kPictureId);
            qvSysOptionalLock lock(GetPlayerDataService().GetMutex());
            list.ResetAll();
            list.AddNews(News(1, 1, "First", "Hello"), language);
            list.AddNews(second, language);
            phase = kAdded;
            return;
        }
        case kAdded:
            countAdded = HomeVar("/:nb_news");  // the screen heard the list at its last update
            titlePixelsBefore = BrightTitlePixels();
            SetHomeVar("/:num_news", "2");
            handled = SendToHomeScreen("news");
            layout = HomeVar("/:news_layout");
            heading = HomeVar("/:NewsHeading");
            date = HomeVar("/:NewsDate");
            help = HomeVar("v_NewsHelp");
            title = HomeVar("/:NewsTitle");
            initial = HomeVar("/:NewsInitial");
            text = HomeVar("/:NewsText");
            pictureHooks = HooksNamed(kNewsPictureHook);
            shownAt = qvRenderGetLibrary().framesPresented;
            phase = kDrawn;
            return;
        case kDrawn:
            if (qvRenderGetLibrary().framesPresented < shownAt + kPresentedFrames) {
                return;
            }
            titlePixelsAfter = BrightTitlePixels();
            SetHomeVar("/:num_news", "3");
            SendToHomeScreen("news");
            titleAfterPastEnd = HomeVar("/:NewsTitle");
            SetHomeVar("/:num_news", "1");
            SendToHomeScreen("nede");
            phase = kShown;
            return;
        case kShown:
            countDeleted = HomeVar("/:nb_news");
            remaining = list.CountShown(language);
            firstTitle = list.records[0].title;
            SendToHomeScreen("nehe");
            pictureHooksClosed = HooksNamed(kNewsPictureHook);
            phase = kDone;
            return;
        default: return;
        }
    }

    Phase phase = kWaitMovie;
    int32_t updates = 0;
    bool handled = false;
    std::string countBefore, countAdded, countDeleted;
    std::string layout, heading, date, help, title, initial, text, titleAfterPastEnd, firstTitle;
    int32_t pictureHooks = -1, pictureHooksClosed = -1, remaining = -1;
    uint32_t shownAt = 0;
    int32_t titlePixelsBefore = -1, titlePixelsAfter = -1;
};

class NewsReadingGame : public GGameApplication {
public:
    NewsReadingGame() : GGameApplication(GApplicationDesc{}) { forcedModeId = GAME_MODE_LIVING; }
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&reading); }
    NewsReadingService reading;
};

using RunningHomeNewsTest = SamplePictureFixture;

TEST_F(RunningHomeNewsTest, TheNewsPageShowsDeletesAndClosesThePlayersNews) {
    NewsReadingGame game;
    game.Run();
    ASSERT_FALSE(game.StartFailed());
    const NewsReadingService& seen = game.reading;
    ASSERT_EQ(seen.phase, NewsReadingService::kDone) << "the HOME movie never came up in LIVING";
    EXPECT_NE(seen.countBefore, "<none>") << "the screen writes the count when the movie is up";
    EXPECT_EQ(seen.countAdded, "2") << "news added while the page runs reach its count";
    EXPECT_TRUE(seen.handled);
    EXPECT_EQ(seen.layout, "2");
    EXPECT_EQ(seen.heading, "Rankings") << "the sample database's heading of type 2";
    EXPECT_EQ(seen.date, "03/05/07") << "day 2702 in the sample's date text";
    EXPECT_EQ(seen.help, "Choose the news to read");
    EXPECT_EQ(seen.title, "Second");
    EXPECT_EQ(seen.initial, "B");
    EXPECT_EQ(seen.text, "ravo");
    EXPECT_EQ(seen.pictureHooks, 1) << "a layout-2 entry with a picture draws it into the layout's clip";
    EXPECT_EQ(seen.titlePixelsBefore, 0) << "no title on the page before an entry is shown";
    EXPECT_GT(seen.titlePixelsAfter, 20) << "the entry's title is drawn on the home computer's screen";
    EXPECT_EQ(seen.titleAfterPastEnd, "Second") << "an entry past the list shows nothing";
    EXPECT_EQ(seen.remaining, 1);
    EXPECT_EQ(seen.firstTitle, "Second") << "\"nede\" deleted the first entry";
    EXPECT_EQ(seen.countDeleted, "1");
    EXPECT_EQ(seen.pictureHooksClosed, 0) << "the closed page draws no picture";
    EXPECT_EQ(HooksNamed(kNewsPictureHook), 0);
    for (const CPlayerNews& record : GetPlayerDataService().GetPlayer()->GetNewsList()->records) {
        EXPECT_FALSE(NewsHasPicture(record)) << "the pictures go with the screen";
    }
}

}  // namespace

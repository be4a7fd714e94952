// The challenge editor's object preview in the running game on OpenGL (offscreen driver): the editor
// offers the island's barrier gate as its placeable object and the preview draws the gate's model from
// the world's common bank into its view "GMEPreview". On the presented picture the view's rectangle is
// filled with the background colour around the gate, that colour shows nowhere else, and two pictures
// taken while the gate turns differ inside the rectangle. The view carries the first lighting record,
// and the second once the global switch is set.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/GGameApplication.h"
#include "flash/GM_GME.h"
#include "flash/GMEPreview.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderSceneList.h"
#include "render/GSRender.h"

#include "PresentedFrame.h"
#include "RunningGameFixture.h"

namespace {

constexpr int32_t kUpdatesAtMost = 900;
constexpr uint32_t kPresentedBeforeLook = 5;
constexpr float kTurnBetweenPictures = 1.0f;  // radians the gate turns between the two pictures
constexpr float kFullTurn = 6.2831853f;
const uint8_t kBlue[4] = {0, 0, 255, 255};
const float kClearBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};

bool IsBackground(const uint8_t* p) { return p[0] > 235 && p[1] < 20 && p[2] < 20; }  // B, G, R

// The angle between two turns, folded into 0..pi.
float TurnBetween(float a, float b) {
    const float d = std::fmod(std::fabs(a - b), kFullTurn);
    return d > kFullTurn * 0.5f ? kFullTurn - d : d;
}

class EditorPreviewService : public GService {
public:
    const char* GetName() override { return "Test : Editor preview"; }

    void Update(float, float) override {
        if (updates++ == 0) {
            GetRenderService().SetClearColour(kClearBlack);
        }
        preview = Preview::Instance();
        if (preview && !preview->backgroundRead) {
            std::memcpy(preview->background, kBlue, sizeof kBlue);  // as the editor movie's "/:ViewportBG" gives it
            preview->backgroundRead = true;
        }
        // The picture of the frame drawn last: the first once the view has shown for a few frames, the
        // second once the gate has turned well away from the first.
        if (lookNow && pictures.size() < 2) {
            PresentedFrame frame;
            if (frame.Read()) {
                pictures.push_back(frame);
                angles.push_back(drawnAngle);
                lightings.push_back(drawnLighting);
            }
            lookNow = false;
        }
        g_gmePreviewSecondLighting = !pictures.empty();  // the second picture with the second record
        if (pictures.size() == 2 || updates >= kUpdatesAtMost) {
            GameModeSetQuitRequested(true);
        }
    }

    void Draw() override {
        if (!preview || !preview->ViewIsSetUp() || !preview->DrawnInstance()) {
            return;
        }
        if (!shown.Reached(kPresentedBeforeLook)) {
            return;
        }
        std::memcpy(rect, preview->rect, sizeof rect);
        FindView();
        name = preview->current ? preview->current->name : "";
        radius = preview->current ? preview->current->radius : 0.0f;
        const bool turned = angles.empty() || TurnBetween(preview->angle, angles.back()) >= kTurnBetweenPictures;
        if (turned && pictures.size() < 2) {
            drawnAngle = preview->angle;
            drawnLighting = lighting;
            lookNow = true;
        }
    }

    // The preview's camera scene in the renderer's scene list, by its name: drawn last, over the screens.
    void FindView() {
        const qvRenderNodeList& scenes = qvRenderGetSceneList().scenes;
        for (const qvRenderListNode* node = scenes.head; node; node = node->next) {
            const auto* entry = static_cast<const qvRenderSceneEntry*>(node->item);
            if (entry->kind != kRenderSceneCamera) {
                continue;
            }
            const auto* scene = reinterpret_cast<const qvRenderScene*>(qvRenderNodeList::Extra(node));
            if (std::strcmp(scene->name, "GMEPreview") == 0) {
                viewFound = true;
                viewLast = node == scenes.tail;
                viewClearColour = scene->viewport ? std::memcmp(scene->viewport->colour, kBlue, 4) == 0 : false;
                const qvRenderObjectList::Node* object = scene->objects.head;
                lighting = -1;
                for (int32_t which = 0; which < 2 && object && !object->next; ++which) {
                    lighting = object->object == &GetGMEPreviewLighting(which).group ? which : lighting;
                }
            }
        }
    }

    Preview* preview = nullptr;
    bool viewFound = false;
    bool viewLast = false;
    bool viewClearColour = false;
    int32_t lighting = -1;  // the lighting record the view carries
    std::vector<int32_t> lightings;
    int32_t updates = 0;
    PresentedFramesSince shown;
    bool lookNow = false;
    float drawnAngle = 0.0f;
    int32_t drawnLighting = -1;
    std::vector<PresentedFrame> pictures;
    std::vector<float> angles;
    float rect[4] = {};
    std::string name;
    float radius = 0.0f;
};

class EditorPreviewGame : public GGameApplication {
public:
    EditorPreviewGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&watching); }
    EditorPreviewService watching;
};

// The rectangle in pixels: left, top, right, bottom (exclusive).
struct PixelRect {
    int32_t left, top, right, bottom;
    bool Inside(int32_t x, int32_t y, int32_t margin) const {
        return x >= left + margin && x < right - margin && y >= top + margin && y < bottom - margin;
    }
    bool Near(int32_t x, int32_t y, int32_t margin) const {
        return x >= left - margin && x < right + margin && y >= top - margin && y < bottom + margin;
    }
};

PixelRect ToPixels(const float rect[4], const PresentedFrame& picture) {
    const float w = static_cast<float>(picture.width), h = static_cast<float>(picture.height);
    return PixelRect{static_cast<int32_t>(rect[0] * w), static_cast<int32_t>(rect[1] * h),
                     static_cast<int32_t>((rect[0] + rect[2]) * w), static_cast<int32_t>((rect[1] + rect[3]) * h)};
}

using RunningEditorPreviewTest = SamplePictureFixture;

TEST_F(RunningEditorPreviewTest, TheSelectedObjectTurnsInsideItsViewOverTheBackgroundColour) {
    GM_GME::State().Reset();
    EditorPreviewGame game;
    game.forcedModeId = GAME_MODE_EDITOR;
    game.Run();
    g_gmePreviewSecondLighting = false;
    ASSERT_FALSE(game.StartFailed());
    ASSERT_FALSE(game.DeviceUnusable());
    const EditorPreviewService& seen = game.watching;
    ASSERT_NE(seen.preview, nullptr) << "the editor runs no preview manager";
    EXPECT_EQ(seen.name, kGMESampleGateModel) << "the editor's placeable object is not the one shown";
    EXPECT_GT(seen.radius, 1.0f) << "the gate's bounding sphere was not read from its model";
    ASSERT_EQ(seen.pictures.size(), 2u) << "the preview never drew the selected object";
    EXPECT_TRUE(seen.viewFound) << "no render view \"GMEPreview\" in the scene list";
    EXPECT_TRUE(seen.viewLast) << "the preview's view is not drawn last";
    EXPECT_TRUE(seen.viewClearColour) << "the view is not cleared with the background colour";
    EXPECT_EQ(seen.lightings, (std::vector<int32_t>{0, 1})) << "the view's lighting does not follow the switch";

    const PixelRect view = ToPixels(seen.rect, seen.pictures[0]);
    ASSERT_GT(view.right - view.left, 40);
    ASSERT_GT(view.bottom - view.top, 40);
    std::vector<bool> object[2];
    for (size_t p = 0; p < 2; ++p) {
        const PresentedFrame& picture = seen.pictures[p];
        object[p].assign(static_cast<size_t>(picture.width) * picture.height, false);
        int32_t objectPixels = 0, borderPixels = 0, borderBackground = 0, strayBackground = 0;
        for (int32_t y = 0; y < picture.height; ++y) {
            for (int32_t x = 0; x < picture.width; ++x) {
                const bool background = IsBackground(picture.At(x, y));
                if (!view.Near(x, y, 2)) {
                    strayBackground += background ? 1 : 0;
                } else if (view.Inside(x, y, 2) && !view.Inside(x, y, 4)) {
                    ++borderPixels;  // a band just inside the rectangle's edges
                    borderBackground += background ? 1 : 0;
                } else if (view.Inside(x, y, 4) && !background) {
                    ++objectPixels;
                    object[p][static_cast<size_t>(y) * picture.width + x] = true;
                }
            }
        }
        EXPECT_EQ(strayBackground, 0) << "picture " << p << ": the background colour outside the view";
        EXPECT_GT(borderBackground, borderPixels * 9 / 10) << "picture " << p << ": the view's edges are not the background";
        const int32_t area = (view.right - view.left) * (view.bottom - view.top);
        // Seen end on, the gate is its post and the boom's end: a few hundred pixels.
        EXPECT_GT(objectPixels, area / 200) << "picture " << p << ": the gate does not show in its view";
        EXPECT_LT(objectPixels, area / 2) << "picture " << p << ": the gate is not framed inside its view";
    }
    EXPECT_GE(TurnBetween(seen.angles[0], seen.angles[1]), kTurnBetweenPictures);
    int32_t changed = 0;
    for (size_t i = 0; i < object[0].size(); ++i) {
        changed += object[0][i] != object[1][i] ? 1 : 0;
    }
    EXPECT_GT(changed, 50) << "the gate does not turn between the two pictures";
}

}  // namespace

// The AI vehicle's debug drawing: the "Debug Draw" switch of the AI menu's "Debug Drawing toggles" page,
// the car's wire box (its width, height and length along the car's axes, around its body centre) and
// the draw pass that lets every vehicle of the pool draw.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../qvRender/RenderNullFixture.h"
#include "AiScriptedCar.h"
#include "ai/AiDebugMenu.h"
#include "ai/AiGainPages.h"
#include "qvDebug/qvDebugPageTable.h"
#include "qvRender/qvRenderBatch.h"
#include "qvRender/qvRenderPrimitive.h"
#include "qvSys/qvSysBytes.h"
#include "render/qvDebugDraw.h"

namespace {

class AiVehicleDebugDraw : public RenderNullTest {
protected:
    void SetUp() override {
        RenderNullTest::SetUp();
        ASSERT_EQ(Start(), QV_RENDER_READY);
        const uint32_t size = qvRenderBatch::GetMemorySize(64, 1024, 0, nullptr, false);
        memory.resize(size);
        ASSERT_TRUE(batch.Create(memory.data(), size, 64, 1024, 0, true, nullptr, "AiDbg", false));
        GetAiDebugSwitches() = AiDebugSwitches{};
    }
    void TearDown() override {
        ai.Release();
        GetAiDebugSwitches() = AiDebugSwitches{};
        batch.Destroy();
        RenderNullTest::TearDown();
    }
    uint32_t Colour(int32_t sub) const {
        uint32_t c;
        std::memcpy(&c, batch.StreamData(sub, 2), sizeof c);
        return c;
    }
    static float Length(const qvMathVec& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

    ScriptedCar scripted;
    CAiVehicle ai;
    std::vector<uint8_t> memory;
    qvRenderBatch batch;
};

TEST_F(AiVehicleDebugDraw, TheBoxHasTheCarsSizesAlongItsAxesOnlyWhileDebugDrawIsOn) {
    struct Case {
        const char* name;
        bool debugDraw;
        float heading;
        float width, height, length;
        int32_t subBatches;  // the box's six faces as outlines, or nothing
    };
    const float quarter = 1.5707963f;
    const Case cases[] = {
        {"switch off", false, 0.0f, 1.8f, 1.5f, 4.6f, 0},
        {"along +z", true, 0.0f, 1.8f, 1.5f, 4.6f, kDebugBoxQuads},
        {"turned a quarter", true, quarter, 2.2f, 3.1f, 9.0f, kDebugBoxQuads},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        batch.Clear();
        scripted.Place(30.0f, -12.0f, 0.0f, c.heading);
        scripted.car.motion.box[0] = c.width;
        scripted.car.motion.box[1] = c.height;
        scripted.car.motion.box[2] = c.length;
        ai.Init(VEH_CINEMATIC, &scripted.car, nullptr, 0, kAiBehaviorNone, kAiPlanNone, kAiNaviPoint,
                kAiLocoPidValue, false);
        ai.SetMatrix(scripted.car.motion.matrices[1]);
        GetAiDebugSwitches().debugDraw = c.debugDraw;
        ai.DebugDraw(&batch);
        ASSERT_EQ(batch.SubBatchesUsed(), c.subBatches);
        const qvMathMatrix centre = ai.GetMatrix();
        for (int32_t sub = 0; sub < c.subBatches; ++sub) {
            EXPECT_EQ(Colour(sub), 0xFF00FFFFu) << sub;
            EXPECT_EQ(qvSysReadLE32(batch.Record(sub) + kPrimType), uint32_t{kGfxLineStrip}) << "a wire box";
            const qvMathMatrix& m = *batch.Transform(sub);
            const float sizes[3] = {c.width, c.height, c.length};
            for (int32_t axis = 0; axis < 3; ++axis) {
                EXPECT_NEAR(Length(m.row[axis]), sizes[axis], 1e-4f) << sub << " axis " << axis;
                // Each row runs along the same axis of the car.
                const qvMathVec& a = centre.row[axis];
                const float along = (m.row[axis].x * a.x + m.row[axis].y * a.y + m.row[axis].z * a.z) / sizes[axis];
                EXPECT_NEAR(along, 1.0f, 1e-4f) << sub << " axis " << axis;
            }
            EXPECT_NEAR(m.row[3].x, 30.0f, 1e-4f);
            EXPECT_NEAR(m.row[3].z, -12.0f, 1e-4f);
            EXPECT_NEAR(m.row[3].y, centre.row[3].y, 1e-4f);
        }
        ai.Release();
    }
}

TEST_F(AiVehicleDebugDraw, TheAiMenusDebugDrawItemLetsThePoolsVehiclesDraw) {
    AiRegisterMenuPages();
    AiRegisterMenuPages();  // once only
    const qvDebugPageTable& table = qvDebugGetPageTable();
    const qvDebugMenuPage* page = qvDebugFindMenuPage(table, kAiMenuName, "Debug Drawing toggles");
    ASSERT_NE(page, nullptr);
    int32_t listed = 0;
    for (int32_t i = 0; i < table.count; ++i) {
        listed += std::string(table.pages[i].parent) == kAiMenuName ? 1 : 0;
    }
    EXPECT_EQ(listed, 4) << "the toggles, the traffic spawner and the two gain pages";

    alignas(16) uint8_t buffer[5 * kDebugMenuItemSlot];
    qvDebugMenuItem* items[5] = {};
    qvDebugMenu menu;
    menu.buffer = buffer;
    menu.items = items;
    menu.maxItems = 5;
    menu.bufferSize = 5 * kDebugMenuItemSlot;
    menu.count = 0;
    qvDebugMenu* handle = &menu;
    page->build(&handle);
    ASSERT_EQ(menu.count, 4) << "Debug Draw, the route rings' two NavPath switches and the cars' status labels";
    EXPECT_STREQ(items[0]->label, "Debug Draw");

    ai.Init(VEH_CINEMATIC, &scripted.car, nullptr, 0, kAiBehaviorNone, kAiPlanNone, kAiNaviPoint, kAiLocoPidValue,
            false);
    ai.SetMatrix(scripted.car.motion.matrices[1]);
    AiDebugDrawVehicles(&batch);
    EXPECT_EQ(batch.SubBatchesUsed(), 0) << "off at start";
    items[0]->Increase(0, &handle);
    EXPECT_TRUE(GetAiDebugSwitches().debugDraw);
    AiDebugDrawVehicles(&batch);
    EXPECT_EQ(batch.SubBatchesUsed(), kDebugBoxQuads) << "the pool's one vehicle drew its box";
    for (int32_t i = 0; i < menu.count; ++i) {
        items[i]->~qvDebugMenuItem();
    }
}

}  // namespace

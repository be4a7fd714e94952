#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../qvRender/RenderNullFixture.h"
#include "../render/DebugTextRecorder.h"
#include "physics/PhysicsVehicleOverlays.h"
#include "qvDebug/qvDebug.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysWheel.h"
#include "qvRender/qvRenderBatch.h"
#include "qvRender/qvRenderDeviceSettings.h"

namespace {

TEST(DebugRampColourTest, BlueGreenRedByTheSizeOfTheValue) {
    struct Case {
        float x;
        uint32_t argb;
    };
    const Case cases[] = {
        {0.0f, 0xFF0000FF},  {1.0f, 0xFF00FF00},  {-1.0f, 0xFF00FF00}, {0.5f, 0xFF007F7F},
        {-1.5f, 0xFF7F7F00}, {2.0f, 0xFFFF0000},  {-7.0f, 0xFFFF0000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DebugRampColour(c.x), c.argb) << c.x;
    }
}

// A 2-D batch on the null device, a car of four wheels and the debug text recorded; the overlays'
// trackers start afresh.
class VehicleOverlaysTest : public RenderNullTest {
protected:
    void SetUp() override {
        RenderNullTest::SetUp();
        ASSERT_EQ(Start(), QV_RENDER_READY);
        const uint32_t size = qvRenderBatch::GetMemorySize(16, 3 * kOverlayVertices, 0, nullptr, false);
        memory.resize(size);
        ASSERT_TRUE(batch.Create(memory.data(), size, 16, 3 * kOverlayVertices, 0, true, nullptr, "Phys2D", false));
        ResetVehicleOverlayState();
        qvDebug& text = qvDebugGetLibrary();
        savedText = text.textCallback;
        savedColour = text.colourIndex;
        text.textCallback = &RecordDebugText;
        DebugTextLines().clear();
        for (int32_t i = 0; i < 4; ++i) {
            qvPhysWheel& w = wheels[i];
            w.isRearWheel = i >= 2;
            w.suspensionTravel = 0.2f;
            w.restHubPosition = {0.0f, -0.3f, 0.0f, 1.0f};
            w.hubPosition = {0.0f, -0.35f, 0.0f, 1.0f};  // 0.15 above full extension
            w.springRate = 30000.0f;
            w.bumpDamping = 2500.0f;
        }
        car.drivetrain.wheels = wheels;
        car.drivetrain.wheelCount = 4;
        car.drivetrain.mass = 1000.0f;
        car.frontWeightShare = 0.5f;
    }
    void TearDown() override {
        car.drivetrain.wheels = nullptr;
        car.drivetrain.wheelCount = 0;
        qvDebug& text = qvDebugGetLibrary();
        text.textCallback = savedText;
        text.colourIndex = savedColour;
        DebugTextLines().clear();
        ResetVehicleOverlayState();
        batch.Destroy();
        RenderNullTest::TearDown();
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (const DebugTextLine& line : DebugTextLines()) {
            out.push_back(line.text);
        }
        return out;
    }
    qvMathVec Position(int32_t sub, int32_t i) const {
        float p[3];
        std::memcpy(p, batch.StreamData(sub, 0) + 12 * i, sizeof p);
        return {p[0], p[1], p[2], 1.0f};
    }
    uint32_t Colour(int32_t sub, int32_t i) const {
        uint32_t c;
        std::memcpy(&c, batch.StreamData(sub, 2) + 4 * i, sizeof c);
        return c;
    }

    std::vector<uint8_t> memory;
    qvRenderBatch batch;
    qvPhysWheel wheels[4];
    qvPhysVehicle car;
    qvDebugTextFn savedText = nullptr;
    int32_t savedColour = 0;
};

TEST_F(VehicleOverlaysTest, ArcCircleAndRectPlaceTheirVertices) {
    ASSERT_TRUE(batch.Begin(kGfxTriangleList, 100));
    DebugCircle(batch, 0.5f, 0.5f, 0.1f, 4, 0.0f, 3.14159265f);
    DebugRect(batch, true, false, 0.5f, 0.2f, 0.2f, 0.1f);
    batch.End();
    EXPECT_EQ(batch.VerticesUsed(), 3 * 4 + 6);
    EXPECT_NEAR(Position(0, 0).x, 0.5f, 1e-6f);  // each triangle starts at the centre
    EXPECT_NEAR(Position(0, 1).x, 0.6f, 1e-6f);  // angle 0: right of the centre
    EXPECT_NEAR(Position(0, 5).y, 0.4f, 1e-6f);  // angle pi/2: above it (y grows downwards)
    EXPECT_NEAR(Position(0, 11).x, 0.4f, 1e-6f);  // the last point at the end angle
    EXPECT_NEAR(Position(0, 12).x, 0.4f, 1e-6f);  // centred on x, starting at y
    EXPECT_NEAR(Position(0, 12).y, 0.2f, 1e-6f);
    EXPECT_NEAR(Position(0, 14).x, 0.6f, 1e-6f);
    EXPECT_NEAR(Position(0, 14).y, 0.3f, 1e-6f);
    ASSERT_TRUE(batch.Begin(kGfxLineStrip, 10));
    DebugArc(batch, 0.0f, 0.0f, 1.0f, 3, 0.0f, 1.0f);
    batch.End();
    EXPECT_EQ(batch.VerticesUsed(), 18 + 4);
    EXPECT_NEAR(Position(1, 3).x, std::cos(1.0f), 1e-6f);
    EXPECT_NEAR(Position(1, 3).y, -std::sin(1.0f), 1e-6f);
}

TEST_F(VehicleOverlaysTest, SuspensionPageBarsTextsAndTrackersKeptAcrossCallsAndVehicles) {
    ASSERT_TRUE(DrawSuspensionPage(car, batch));
    VehicleOverlayState& state = GetVehicleOverlayState();
    // The travel tracker starts at full compression and climbs 0.002 a call; the compression peak holds.
    EXPECT_NEAR(state.travelMin[0], 0.002f, 1e-6f);
    EXPECT_NEAR(state.compressionMax[0], 0.15f, 1e-6f);
    EXPECT_EQ(batch.VerticesUsed(), 4 * 3 * 6);  // frame, peak bar and current bar per wheel
    EXPECT_EQ(Colour(0, 0), 0xFF0000FFu);
    EXPECT_EQ(Colour(0, 6), 0xFFFF0000u);
    EXPECT_EQ(Colour(0, 12), 0xFF00FF00u);  // no contact: green
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[0], "Spring    30000");
    EXPECT_EQ(lines[1], "Damper    2500");
    EXPECT_EQ(lines[2], "Length      20cm");
    EXPECT_EQ(lines[3], "Comp. Len   15cm (  15cm)");
    EXPECT_EQ(lines[4], "Comp. Len  75 ( 75)");
    EXPECT_EQ(qvDebugGetLibrary().colourIndex, QV_DEBUG_CYAN);
    // Front left panel: texts start right of it, in the upper half of the screen.
    const DebugTextLine& first = DebugTextLines()[0];
    const int32_t height = qvRenderGetDeviceSettings().height > 0 ? qvRenderGetDeviceSettings().height : 480;
    EXPECT_GT(first.x, 0);
    EXPECT_LT(first.y, height / 2);

    ASSERT_TRUE(DrawSuspensionPage(car, batch));
    EXPECT_NEAR(state.travelMin[0], 0.004f, 1e-6f);
    // Another vehicle shares the trackers: a wheel with less room takes the tracker down, and a lower
    // compression leaves the peak.
    qvPhysWheel other[4];
    for (int32_t i = 0; i < 4; ++i) {
        other[i] = wheels[i];
        other[i].hubPosition.y = -0.301f;  // 0.001 from the top
        other[i].hasContact = 1;
    }
    qvPhysVehicle second;
    second.drivetrain.wheels = other;
    second.drivetrain.wheelCount = 4;
    batch.Clear();
    ASSERT_TRUE(DrawSuspensionPage(second, batch));
    EXPECT_NEAR(state.travelMin[0], 0.003f, 1e-6f);
    EXPECT_NEAR(state.compressionMax[0], 0.199f, 1e-6f);
    EXPECT_EQ(Colour(0, 12), 0xFFFFFF00u);  // in contact: yellow
    second.drivetrain.wheels = nullptr;
    second.drivetrain.wheelCount = 0;
    // Wheels far below full compression keep the tracker at the travel length at most.
    state.travelMin[1] = 5.0f;
    wheels[1].hubPosition.y = -0.8f;  // hanging below full extension
    ASSERT_TRUE(DrawSuspensionPage(car, batch));
    EXPECT_NEAR(state.travelMin[1], 0.2f, 1e-6f);
}

TEST_F(VehicleOverlaysTest, CompactDynamicsPageSkipsTheGAndTyreBarsButNotTheDiscsAndTexts) {
    car.accelG[2] = 1.0f;  // forward
    car.accelG[0] = -0.5f;
    car.timeSinceCollision = 2.5f;
    wheels[0].load = 1000.0f * 9.81f * 0.25f * 5.0f;  // five times its static load: the largest disc
    ASSERT_TRUE(DrawDynamicsPage(car, batch, true));
    const int32_t compact = batch.VerticesUsed();
    VehicleOverlayState& state = GetVehicleOverlayState();
    EXPECT_FLOAT_EQ(state.gLong, 0.0f);
    // Pedal bars, the steering marker and the drivetrain and gearbox squares (the shift state 0 has
    // none), then two discs a wheel.
    EXPECT_EQ(compact, 4 * 6 + 6 + 2 * 6 + 4 * 2 * kOverlayDiscSegments * 3);
    const std::vector<std::string> lines = Lines();
    const std::vector<std::string> texts = {" Time no Col= 2.5000", " G_ Long         = 0.0000",
                                            " G_ Lat          = 0.0000"};
    EXPECT_EQ(lines, texts);
    // The first disc of the front left wheel: centre at the compact margins, radius 0.04.
    const int32_t disc = 4 * 6 + 6 + 2 * 6;
    EXPECT_NEAR(Position(0, disc).x, 0.54f, 1e-6f);
    EXPECT_NEAR(Position(0, disc).y, 0.84f, 1e-6f);
    EXPECT_NEAR(Position(0, disc + 1).x, 0.58f, 1e-5f);
    EXPECT_EQ(Colour(0, disc), 0xFF0000FFu);  // no slip: blue

    batch.Clear();
    DebugTextLines().clear();
    ASSERT_TRUE(DrawDynamicsPage(car, batch, false));
    EXPECT_EQ(batch.VerticesUsed(), compact + 2 * 6 + 4 * 3 * 6);
    EXPECT_NEAR(state.gLong, 0.1f, 1e-6f);  // moved by (1 - 0.9) towards the car's value
    EXPECT_NEAR(state.gLat, -0.05f, 1e-6f);
    EXPECT_EQ(Lines()[1], " G_ Long         = 0.1000");
}

TEST_F(VehicleOverlaysTest, SpecialContactDrawsALineFromTheCentre) {
    uint8_t states[4][kWheelStateSize] = {};
    car.wheelStates = reinterpret_cast<qvPhysWheelState*>(states);
    qvPhysWheelStateRecord* record = car.WheelState(2);
    ASSERT_NE(record, nullptr);
    record->contactKind = 7;
    record->planeNormal = {1.0f, 0.0f, 0.0f, 0.0f};
    qvMathVec normal;
    ASSERT_TRUE(FindSpecialContact(car, &normal));
    EXPECT_FLOAT_EQ(normal.x, 1.0f);
    ASSERT_TRUE(DrawDynamicsPage(car, batch, true));
    ASSERT_EQ(batch.SubBatchesUsed(), 2);
    EXPECT_FLOAT_EQ(Position(1, 0).x, 0.5f);
    EXPECT_FLOAT_EQ(Position(1, 1).x, 0.75f);
    record->contactKind = 0;
    EXPECT_FALSE(FindSpecialContact(car, nullptr));
    car.wheelStates = nullptr;
}

}  // namespace

// The car display's "DISPLAY" report: free bank slots, the lighting values, one line per drawn model,
// and the weather's light marker over the player's car.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CarsTestSupport.h"
#include "cars/CarDisplayReport.h"
#include "qvDebug/qvDebug.h"
#include "qvRender/qvRenderInstance.h"
#include "world/GSWeather.h"

namespace {

using namespace cars_test;

// The text callback is a plain function with no object to write to, so the lines collect in a
// global that the fixture clears before and after each test.
std::vector<std::string> g_lines;

// Keeps its own copy of each finished line, so the recorded text does not depend on the caller's
// buffer. Position and colour are ignored.
int RecordText(qvDebug&, int32_t*, int32_t*, uint32_t*, const char* text) {
    g_lines.emplace_back(text);
    return 0;
}

// Records the segments drawn through the renderer's debug line.
class LineRecorder : public qvDebugDrawPrimitive {
public:
    LineRecorder() : qvDebugDrawPrimitive("3DLine") {}
    // Expects the two end points in arguments 0 and 1 and the colour in argument 2. Segments
    // accumulate, while colour holds that of the latest segment.
    bool Execute(const qvDebugArgs& args) override {
        segments.push_back({args.args[0].vector, args.args[1].vector});
        // Byte 3 goes to the top, then bytes 0, 1 and 2: the bytes 1, 2, 3, 4 give 0x04010203.
        colour = args.args[2].colour[0] << 16 | args.args[2].colour[1] << 8 | args.args[2].colour[2] |
                 static_cast<uint32_t>(args.args[2].colour[3]) << 24;
        return true;
    }
    std::vector<std::pair<qvMathVec, qvMathVec>> segments;
    uint32_t colour = 0;
};

// Redirects the shared debug library's output to the recorders. The old callbacks are saved before
// they are replaced and put back before the base fixture ends the car world.
class DisplayReport : public CarWorld {
protected:
    void SetUp() override {
        CarWorld::SetUp();
        qvDebug& debug = qvDebugGetLibrary();
        saved = {debug.textCallback, debug.drawTextCallback, debug.registries.primitiveCount};
        debug.textCallback = &qvDebugFormatText;
        debug.drawTextCallback = &RecordText;
        ASSERT_TRUE(qvDebugRegisterPrimitive(debug.registries, &line));
        g_lines.clear();
    }
    void TearDown() override {
        qvDebug& debug = qvDebugGetLibrary();
        debug.textCallback = saved.text;
        debug.drawTextCallback = saved.draw;
        // Setting the count back drops the registration of line, which is a member and dies with
        // the fixture.
        debug.registries.primitiveCount = saved.primitives;
        g_lines.clear();
        CarWorld::TearDown();
    }
    struct Saved {
        qvDebugTextFn text;
        qvDebugDrawTextFn draw;
        int32_t primitives;
    } saved{};
    LineRecorder line;
};

TEST_F(DisplayReport, ListsTheSlotsAndTheDrawnModelsAndMarksThePlayersLight) {
    WriteSampleCarBanks();
    CarState* car = service->CreateCar(kSampleCar, -1, -1, 0, false, kCarLoadNoSound | kCarLoadNoPhysics, false,
                                       nullptr, kCarCreatePlayer, -1, true);
    ASSERT_NE(car, nullptr);
    ASSERT_NE(car->displayModel, nullptr);
    ASSERT_EQ(service->GetPlayerCarState(), car);
    // Row 3 of matrix 1 is the car's position, the base for the marker coordinates checked at the
    // end.
    car->motion.matrices[1].row[3] = qvMathVec{10.0f, 1.0f, 20.0f, 1.0f};
    ShowDisplayReport(nullptr);
    // One of the ten body slots is held by the car just created.
    EXPECT_EQ(display->CountFreeBankSlots(kBankSlotBody), 9);
    char slots[80];
    std::snprintf(slots, sizeof slots, "FREE SLOT TRAFFIC:8 BODY:9 WHEEL:%d INTERIOR:1",
                  display->CountFreeBankSlots(kBankSlotRim));
    std::vector<std::string> expected = {
        "CarDisplay menu",
        slots,
        "Global Env values \t: 0.70 ",
        "Glass Dirt values \t: 1.00 ",
        "Car",
        "Bike",
        "Traffic",
    };
    EXPECT_EQ(g_lines, expected) << "a model without its body hierarchy is not listed";

    // A local node stands in so that the model counts as drawn. The built node goes back before
    // the car is released, since the release must not meet a pointer to a local.
    qvRenderInstanceNode root;  // what the car's builder puts in the first node slot
    qvRenderInstanceNode* built = car->displayModel->nodes[0].node;
    car->displayModel->nodes[0].node = &root;
    car->displayModel->lum = 0.5f;
    car->displayModel->measuredEnv = 0.25f;
    g_lines.clear();
    ShowDisplayReport(nullptr);
    // Index 5 is the place right after the "Car" heading, so the model is listed under its own
    // kind and before "Bike".
    expected.insert(expected.begin() + 5, "Lum : 0.50 Env : 0.25 Name : forge_falcon ");
    EXPECT_EQ(g_lines, expected);
    car->displayModel->nodes[0].node = built;

    // The lines were cleared between the two reports but the segments were not, hence ten.
    ASSERT_EQ(line.segments.size(), 10u);  // two reports, five segments of one strip each
    EXPECT_EQ(line.colour, kDisplayReportColour);
    const qvMathVec& l = GetWeatherService().GetLightingBlend().sunDirection;
    const auto& first = line.segments[0];
    // The strip opens with a vertical tick centred kDisplayReportLift above the car's height of 1;
    // a later segment reaches the car's position shifted by the sun direction.
    EXPECT_FLOAT_EQ(first.first.y, 1.0f + kDisplayReportLift + kDisplayReportTick);
    EXPECT_FLOAT_EQ(first.second.y, 1.0f + kDisplayReportLift - kDisplayReportTick);
    EXPECT_FLOAT_EQ(line.segments[1].second.x, 10.0f + l.x);
    EXPECT_FLOAT_EQ(line.segments[1].second.z, 20.0f + l.z);
    EXPECT_FLOAT_EQ(line.segments[4].second.y, 1.0f + kDisplayReportLift + l.y) << "the strip ends on the light";
    service->ReleaseCarStateEx(car, false, false);
}

}  // namespace

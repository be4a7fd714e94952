/*
 * Checks the text that the physics debug tools print, by replacing the debug library's text
 * callback with a recorder and comparing the recorded lines. The callback and the recorded list
 * are shared by the whole process, so the fixture puts the callback back and empties the list
 * around each test. A test that prints more than once clears the list itself between calls,
 * otherwise older lines would be counted again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../render/DebugTextRecorder.h"
#include "PhysicsTestSupport.h"
#include "physics/PhysicsDebugTools.h"
#include "qvDebug/qvDebug.h"
#include "qvDev/qvDev.h"
#include "qvMath/qvMathMatrix.h"
#include "qvPhysVehicle/qvPhysVehicle.h"

namespace {

// The debug text recorded while a test runs.
class DebugTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Save the callback before replacing it, because TearDown has nothing else to restore
        // from.
        saved = qvDebugGetLibrary().textCallback;
        qvDebugGetLibrary().textCallback = &RecordDebugText;
        DebugTextLines().clear();
    }
    void TearDown() override {
        qvDebugGetLibrary().textCallback = saved;
        DebugTextLines().clear();
    }
    static std::vector<std::string> Lines() {
        std::vector<std::string> out;
        for (const DebugTextLine& line : DebugTextLines()) {
            out.push_back(line.text);
        }
        return out;
    }
    qvDebugTextFn saved = nullptr;
};

using PhysicsDetectedAxesTest = DebugTextTest;

TEST_F(PhysicsDetectedAxesTest, DevicesByTheirPlaceInTheListAndTheLengthWhenAbsent) {
    qvDevDevice wheel;
    qvDevDevice keyboard;
    qvDevDevice stranger;
    std::strcpy(wheel.name, "Wheel");
    std::strcpy(keyboard.name, "Keyboard");
    std::strcpy(stranger.name, "Pad");
    // The search stops at the null in slot 2, so the Pad in slot 3 is not found and prints the
    // length reached, 2, while Keyboard prints 0 and Wheel prints 1.
    qvDevDevice* table[4] = {&keyboard, &wheel, nullptr, &stranger};  // the list ends at the empty slot
    qvDev library;
    library.devices = table;
    library.slotCount = 4;
    const qvDevDevice* devices[3] = {&wheel, &stranger, &keyboard};
    const char* axes[3] = {"X Axis", "Button 2", "SPACE"};
    const uint8_t inverted[3] = {0, 1, 0};
    PrintDetectedAxes(library, 3, devices, axes, inverted);
    const std::vector<std::string> expected = {"Detected : Wheel[1] - X Axis - NORMAL",
                                               "Detected : Pad[2] - Button 2 - INVERT",
                                               "Detected : Keyboard[0] - SPACE - NORMAL"};
    EXPECT_EQ(Lines(), expected);
    // The table is a local array, so it is detached before the library object is destroyed at the
    // end of the scope.
    library.devices = nullptr;
    library.slotCount = 0;
}

using PhysicsWarningTest = DebugTextTest;

// A vehicle placed far from the physics origin runs its warning for 10 s: each frame shows it at
// (200, 20) in colour 2 while the timer runs, and nothing once the physics steps have counted it down.
TEST_F(PhysicsWarningTest, ShownWhileAFarPlacedVehiclesTimerRuns) {
    physics_test::ServiceFixture fixture;
    ASSERT_TRUE(fixture.Init());
    qvPhysVehicle& v = fixture.LiveVehicle(3);
    std::strcpy(v.vehicleName, "Sample");
    qvMathMat44Identity(v.chassisMatrix);
    v.chassisMatrix.row[3] = qvMathVec{9000.0f, 0.0f, 0.0f, 1.0f};
    struct Case {
        float timer;
        bool shown;
    };
    // The step passed below is 0.01, equal to the second timer. Subtracting the step before the
    // check would leave 0 and hide the line, so this case pins the check to the value the timer
    // had on entry.
    for (const Case& c : {Case{10.0f, true}, Case{0.01f, true}, Case{0.0f, false}, Case{-0.5f, false}}) {
        SCOPED_TRACE(c.timer);
        DebugTextLines().clear();
        v.physicsWarningTimer = c.timer;
        fixture.service->RunDebugTools(0.01f);
        // Must stay an ASSERT, since the lines below index the first recorded entry.
        ASSERT_EQ(DebugTextLines().size(), c.shown ? 1u : 0u);
        if (c.shown) {
            const DebugTextLine& line = DebugTextLines()[0];
            EXPECT_EQ(line.x, 200);
            EXPECT_EQ(line.y, 20);
            EXPECT_EQ(qvDebugGetLibrary().colourIndex, 2);
            EXPECT_NE(line.text.find("Sample"), std::string::npos) << line.text;
            EXPECT_NE(line.text.find("9000"), std::string::npos) << line.text;
        }
    }
    v.slotIndex = -1;
    v.isInstalled = 0;
    v.primaryController = nullptr;
}

using PhysicsMemoryPageTest = DebugTextTest;

TEST_F(PhysicsMemoryPageTest, SevenLinesAndAnEmptyMechanismTable) {
    physics_test::ServiceFixture fixture;
    ASSERT_TRUE(fixture.Init());
    fixture.service->DrawMemoryStatistics();
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 7u);
    const char* starts[] = {"Global Memory Max/Used/Free: ", "Physics Memory Max/Used/Free: ",
                            "Mecha Memory Max/Used/Free  : "};
    for (int32_t i = 0; i < 3; ++i) {
        // Finding the text at position 0 is a prefix test; the figures after it depend on the
        // heaps and are not compared.
        EXPECT_EQ(lines[i].rfind(starts[i], 0), 0u) << lines[i];
        EXPECT_EQ(lines[i].substr(lines[i].size() - 3), " Ko") << lines[i];
    }
    EXPECT_EQ(lines[4].rfind("Nb Allocs in Phys Mem Used/Free  : ", 0), 0u);
    EXPECT_EQ(lines[6], "Mecha Count Max/Used/Free   : 512 / 0 / 512");
    // A nonzero owner key makes a slot count as used, so one owned slot of 512 leaves 511 free.
    fixture.service->mechanisms[3].ownerKey = 7;
    DebugTextLines().clear();
    fixture.service->DrawMemoryStatistics();
    EXPECT_EQ(Lines()[6], "Mecha Count Max/Used/Free   : 512 / 1 / 511");
    fixture.service->mechanisms[3].ownerKey = 0;
}

}  // namespace

/*
 * Builds a ReplayCameraSettings with no arguments and compares its fields with a table of expected
 * defaults, in which a row pairs a pointer to the first float of a field with the values that must
 * follow from there.
 */
#include <gtest/gtest.h>

#include <vector>

#include "camera/ReplayCameraSettings.h"

namespace {

// The length of expected decides how many floats are read from values, so a row longer than its
// field would read past it. Vector rows start at the x member and count on y, z and w lying
// directly behind it.
struct FloatsCase {
    const char* name;
    const float* values;
    std::vector<float> expected;
};

TEST(ReplayCameraSettings, ARecordIsBuiltWithEveryDefault) {
    // The table rows point into s, so s has to live as long as the table does.
    const ReplayCameraSettings s;
    EXPECT_EQ(s.frequency[0], 4);
    EXPECT_EQ(s.frequency[1], 4);
    const FloatsCase cases[] = {
        {"swap length", &s.swapLength, {75.0f}},
        {"swap time", s.swapTime, {5.0f, 10.0f}},
        {"heights", s.heights, {2.0f, 10.0f, 25.0f}},
        {"width", &s.width, {10.0f}},
        {"speed ratio", &s.speedRatio, {0.25f}},
        {"wheel offset", s.carWheelOffset, {0.5f, 0.25f, 1.0f, 0.25f}},
        {"offset position", &s.carOffsetPosition.x, {2.0f, 1.0f, 4.0f, 1.0f}},
        {"offset target", &s.carOffsetTarget.x, {0.0f, 0.0f, 0.0f, 1.0f}},
        {"fov normal", s.fovNormal, {20.0f, 20.0f}},
        {"fov zoom", s.fovZoom, {10.0f, 2.5f, 0.0f, 0.0f}},
        {"fov large", s.fovLarge, {30.0f, 30.0f}},
        {"fov car", &s.fovCar, {60.0f}},
        {"dof zoom", s.dofZoom, {50.0f, 70.0f}},
        {"dof large", s.dofLarge, {50.0f, 100.0f}},
        {"dof normal", s.dofNormal, {20.0f, 120.0f}},
        {"dof fixed", s.dofFixed, {100.0f, 105.0f}},
        {"spring min", &s.springMinPosition.x, {0.0f, 0.0f, 0.0f, 0.0f}},
        {"spring max", &s.springMaxPosition.x, {0.0f, 0.0f, 0.0f, 0.0f}},
        {"spring rate", &s.springRate.x, {0.0f, 0.0f, 0.0f, 0.0f}},
        {"spring damping", &s.springDamping.x, {0.0f, 0.0f, 0.0f, 0.0f}},
        {"force scale", &s.springForceScale.x, {0.0f, 0.0f, 0.0f, 0.0f}},
        {"force dead zone", &s.springForceDeadZone.x, {0.0f, 0.0f, 0.0f, 0.0f}},
        {"force clamping", &s.springForceClamping.x, {0.0f, 0.0f, 0.0f, 0.0f}},
        {"time scale", &s.springTimeScale, {0.0f}},
        {"helico aim", &s.helicoAim.x, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const FloatsCase& c : cases) {
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_FLOAT_EQ(c.values[i], c.expected[i]) << c.name << " " << i;
        }
    }
}

}  // namespace

// Avatar configuration sources: what each statement sets, and the statements refused with their line.

#include <gtest/gtest.h>

#include <string>

#include "avatarwriter/AvatarConfigSource.h"

namespace {

// Feeds statement texts to ParseAvatarConfiguration and checks either the configuration it fills
// or the refusal it reports. The accepted text is compared as a whole with a configuration built
// through the setters, so a field that no statement names must still hold its default. Each
// refused statement is placed second, behind a good one, so the reported line and the untouched
// target are both tested.
TEST(AvatarConfigSourceTest, StatementsSetTheirFieldsAndTheRestKeepsTheDefaults) {
    AvatarConfiguration c;
    std::string error;
    ASSERT_TRUE(ParseAvatarConfiguration("form tagged\nstyle 65535\nbody 1\nskin 2 # comment\n  eye 4\n\n"
                                         "clothe bike shoes 4094 15\nclothe car glasses none 3\n"
                                         "face AVATAR_JAW_WIDTH 15\nface 0 1\nmoto 1\n",
                                         c, &error))
        << error;
    AvatarConfiguration expected;
    expected.SetStyleID(65535);
    expected.SetBodyID(1);
    expected.SetSkinID(2);
    expected.SetEyeID(4);
    expected.SetClotheID(AVATAR_CLOTHE_SET_BIKE, AVATAR_PART_SHOES, 4094);
    expected.SetColorID(AVATAR_CLOTHE_SET_BIKE, AVATAR_PART_SHOES, 15);
    // The item word "none" leaves the car glasses at their default item, so only colour 3 is
    // expected.
    expected.SetColorID(AVATAR_CLOTHE_SET_CAR, AVATAR_PART_GLASSES, 3);
    expected.SetFaceParam(AVATAR_JAW_WIDTH, 15);
    // The text gives this parameter by number, "face 0 1", where the jaw width was given by name.
    expected.SetFaceParam(AVATAR_EYES_HEIGHT, 1);
    expected.SetWearMotoClothesOnBike(true);
    EXPECT_TRUE(c == expected);
}

TEST(AvatarConfigSourceTest, ABadStatementIsRefusedWithItsLineAndChangesNothing) {
    const struct Case {
        const char* source;
        const char* reason;
    } cases[] = {
        {"clothe car top 4095 0", "4094"},  // would become "no item" in the compact form
        {"clothe car top 70000 0", "4094"},
        {"clothe car top -1 0", "4094"},
        {"clothe car top 12 16", "colour"},
        {"clothe boat top 12 1", "unknown clothes set"},
        {"clothe car hat 12 1", "unknown clothes set or part"},
        {"clothe car top 12", "SET PART ITEM COLOUR"},
        {"style 65536", "65535"},
        {"body", "65535"},
        {"eye 1x", "65535"},
        {"face 31 1", "face"},
        {"face AVATAR_NOSE 1", "face"},
        {"face AVATAR_NOSE_WIDTH 16", "face"},
        {"moto 2", "moto"},
        {"hat 1", "unknown statement"},
    };
    for (const Case& c : cases) {
        AvatarConfiguration config;
        config.SetStyleID(9);
        const AvatarConfiguration before = config;
        std::string error;
        // Were the good first statement applied at once, the style would now be 1 instead of 9 and
        // the comparison with before would fail.
        EXPECT_FALSE(ParseAvatarConfiguration(std::string("style 1\n") + c.source + "\n", config, &error)) << c.source;
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << c.source << ": " << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.source << ": " << error;
        EXPECT_TRUE(config == before) << c.source;
    }
}

}  // namespace

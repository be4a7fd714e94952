/*
 * Checks the single current challenge, which keeps the description, the request and the mission
 * images handed over at launch. A request fills in name, source and marker. A launch sets its own
 * source and name, then writes the description and the placed objects into an image, which the
 * test parses back to prove that it can be read.
 */
#include "challenge/CurrentChallenge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "challenge/CMissionObject.h"
#include "challenge/IGEFile.h"

namespace {

// The current challenge outlives each test, so it is reset on both sides to keep requests and
// images from leaking.
class CurrentChallengeTest : public ::testing::Test {
protected:
    void SetUp() override { GetCurrentChallenge().Reset(); }
    void TearDown() override { GetCurrentChallenge().Reset(); }
};

TEST_F(CurrentChallengeTest, RequestNamesTheChallengeWithinItsField) {
    CurrentChallenge& current = GetCurrentChallenge();
    current.SetRequest("TIME_01", 3, 0x1020304);
    EXPECT_STREQ(current.description.name, "TIME_01");
    EXPECT_EQ(current.description.source, 3);
    EXPECT_EQ(current.marker, 0x1020304u);
    const std::string longName(400, 'n');
    // Of the 400 characters 255 are kept, leaving one place for the terminator; a null name below
    // gives an empty one.
    current.SetRequest(longName.c_str(), 1, 2);
    EXPECT_EQ(std::strlen(current.description.name), 255u);
    current.SetRequest(nullptr, 0, 0);
    EXPECT_STREQ(current.description.name, "");
}

// The trial run and the instant challenge hand over an image of the current description and the objects.
TEST_F(CurrentChallengeTest, LaunchesHandOverTheMissionImage) {
    CurrentChallenge& current = GetCurrentChallenge();
    current.description.kind.SetValue(kChallengeKindRace, false);
    current.description.type.SetValue(kChallengeTypeSolo, false);
    CMissionObject start(kIGETypeCheckpoint);
    start.checkpointIndex = 0;
    const IGEObject objects[] = {{&start, kIGECheckpointStart, true}};
    // The member pointer names the image each launch must fill, so both launches run through the
    // same checks.
    const struct {
        bool (*launch)(const IGEObject*, uint32_t);
        std::vector<uint8_t> CurrentChallenge::*image;
        int32_t source;
        const char* name;
    } cases[] = {
        {&LaunchTrialRun, &CurrentChallenge::trialRunImage, kChallengeSourceTrialRun, "test"},
        {&LaunchInstantChallenge, &CurrentChallenge::instantImage, kChallengeSourceInstant, "ic"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.launch(objects, 1)) << c.name;
        EXPECT_EQ(current.description.source, c.source);
        EXPECT_STREQ(current.description.name, c.name);
        const std::vector<uint8_t>& image = current.*c.image;
        ASSERT_FALSE(image.empty());
        EXPECT_LE(image.size(), 5u * 500u);
        // A fresh description has kind -1, so finding the race kind after parsing shows that the
        // value came from the image.
        CGameModeDesc read;
        ASSERT_TRUE(IGEFile::ParseMission(read.controls, &CGameModeDesc::ResetToDefaults, &read, image.data(),
                                          static_cast<uint32_t>(image.size()), false, false));
        EXPECT_EQ(read.GetKind(), kChallengeKindRace);
    }
}

}  // namespace

// Small routines many components share: the folded name key, the tutorial-state test and the
// display names of the services.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "flash/GSSubtitles.h"
#include "frame/GSIntroPool.h"
#include "player/KeyboardPC.h"
#include "qvString/qvString.h"
#include "scenaric/GSCinematics.h"
#include "scenaric/GServiceScenaric.h"

namespace {

using Key = std::array<uint8_t, kStringFoldKeySize>;

// One name and the whole key it must fold to. Bytes left out of the initialiser are zero, so a
// short name also checks that its unused tail is cleared.
struct FoldCase {
    const char* name;
    Key key;
};

class FoldKey : public ::testing::TestWithParam<FoldCase> {};

TEST_P(FoldKey, CharactersAreUpperCasedAndAddedIntoTheirByte) {
    Key key;
    // The non-zero fill exposes any byte the routine leaves unwritten: an empty or null name must
    // still produce zeros, not an untouched buffer.
    key.fill(0xEE);
    qvStringFoldKey8(GetParam().name, key.data());
    EXPECT_EQ(key, GetParam().key) << GetParam().name;
}

// In the last case, 17 characters go round the key twice and one more lands on byte 0. Digits have
// no upper case, so byte 1 is '1' + '1' = 0x31 + 0x31 = 0x62.
INSTANTIATE_TEST_SUITE_P(
    Cases, FoldKey,
    ::testing::Values(FoldCase{"", Key{}}, FoldCase{nullptr, Key{}},
                      FoldCase{"ab", Key{'A', 'B', 0, 0, 0, 0, 0, 0}},
                      FoldCase{"ABCDEFGH", Key{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}},
                      // the ninth character wraps onto byte 0: 'A' + 'I' = 0x8A
                      FoldCase{"abcdefghi", Key{0x8A, 'B', 'C', 'D', 'E', 'F', 'G', 'H'}},
                      // sums wrap at 256: three 'Z' (0x5A) in byte 0 give 0x0E
                      FoldCase{"z1234567Z1234567z", Key{0x0E, 0x62, 0x64, 0x66, 0x68, 0x6A, 0x6C, 0x6E}}));

struct TutorialCase {
    int32_t state;
    bool active;
};

class TutorialState : public ::testing::TestWithParam<TutorialCase> {};

TEST_P(TutorialState, RunningMeansNeitherIdleNorDone) {
    GServiceScenaric scenaric;
    scenaric.tutorialState = GetParam().state;
    EXPECT_EQ(scenaric.IsStateActive(), GetParam().active);
}

// Only 0 and 13 count as inactive here. The neighbours 12 and 14, together with -1, rule out a
// range test such as "above 0" or "below 13".
INSTANTIATE_TEST_SUITE_P(Cases, TutorialState,
                         ::testing::Values(TutorialCase{0, false}, TutorialCase{13, false}, TutorialCase{1, true},
                                           TutorialCase{12, true}, TutorialCase{14, true},
                                           TutorialCase{-1, true}));

TEST(ServiceNames, TheFourSmallServicesShowTheirNames) {
    EXPECT_EQ(std::string(GetCinematicsService().GetName()), "Service : Cinematics");
    EXPECT_EQ(std::string(GetSubtitlesService().GetName()), "Service : Subtitles");
    EXPECT_EQ(std::string(GetKeyboardService().GetName()), "Service : Keyboard PC");
    // Unlike the other three, this name carries no "Service : " prefix.
    EXPECT_EQ(std::string(GetIntroPoolService().GetName()), "GSIntroPool");
}

}  // namespace

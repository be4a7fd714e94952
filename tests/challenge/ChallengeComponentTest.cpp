/*
 * Checks how times become text and how challenge components report their verdicts. The formatters
 * write into a buffer of the caller and return that same pointer, so a call can be used directly
 * as a string. The component tests start from a verdict set by hand, then check that a restart
 * clears it and that ChallengeEndReason picks one reason from an array of slots.
 */
#include "challenge/CChallengeComponent.h"
#include "challenge/ChronoFormat.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Minutes are not folded into hours: 60 * 6000 hundredths read 60'00"00. For 12345, 12345 / 6000
// gives 2 minutes and the remaining 345 give 3 seconds and 45 hundredths.
TEST(ChronoFormatTest, Hundredths) {
    const struct {
        uint32_t hundredths;
        const char* text;
    } cases[] = {{0, "0'00\"00"}, {6000, "1'00\"00"}, {12345, "2'03\"45"}, {5999, "0'59\"99"}, {60 * 6000, "60'00\"00"}};
    for (const auto& c : cases) {
        char buffer[kChronoTextSize] = "junk";
        EXPECT_EQ(FormatChrono(buffer, c.hundredths), buffer);
        EXPECT_STREQ(buffer, c.text) << c.hundredths;
    }
}

TEST(ChronoFormatTest, SecondsPadTheMinutesWithBlanks) {
    const struct {
        float seconds;
        const char* text;
    } cases[] = {{0.0f, "0'00\"00"}, {75.5f, "  1'15\"50"}, {59.5f, "  0'59\"50"}, {600.125f, " 10'00\"12"}};
    for (const auto& c : cases) {
        char buffer[kChronoTextSize] = {};
        EXPECT_EQ(FormatChronoSeconds(buffer, c.seconds), buffer);
        EXPECT_STREQ(buffer, c.text) << c.seconds;
    }
}

// The sign is always written, plus for zero. Under a minute the minutes are left out and the
// seconds are not padded; from 6000 on the seconds take two digits, as in 1'05"43.
TEST(ChronoFormatTest, Gaps) {
    const struct {
        int32_t hundredths;
        const char* text;
    } cases[] = {{-150, "- 1\"50"}, {0, "+ 0\"00"}, {6543, "+ 1'05\"43"}, {-6000, "- 1'00\"00"}, {5999, "+ 59\"99"}};
    for (const auto& c : cases) {
        char buffer[kChronoTextSize] = {};
        EXPECT_EQ(FormatChronoGap(buffer, c.hundredths), buffer);
        EXPECT_STREQ(buffer, c.text) << c.hundredths;
    }
}

TEST(ChronoFormatTest, NullBufferAnswersNull) {
    EXPECT_EQ(FormatChrono(nullptr, 100), nullptr);
    EXPECT_EQ(FormatChronoSeconds(nullptr, 1.0f), nullptr);
    EXPECT_EQ(FormatChronoGap(nullptr, 100), nullptr);
}

// The extremes still fit the 32 characters the callers give.
TEST(ChronoFormatTest, ExtremesFitTheBuffer) {
    char buffer[kChronoTextSize] = {};
    EXPECT_LT(std::string(FormatChrono(buffer, UINT32_MAX)).size(), size_t{kChronoTextSize});
    EXPECT_LT(std::string(FormatChronoGap(buffer, INT32_MIN)).size(), size_t{kChronoTextSize});
    // The magnitude 2147483648 does not fit an int32_t, so it must not be negated in that type. It
    // divides into 357913 minutes and 5648 hundredths, which is 56"48.
    EXPECT_STREQ(FormatChronoGap(buffer, INT32_MIN), "- 357913'56\"48");
    EXPECT_STREQ(FormatChronoSeconds(buffer, 1e30f), kChronoNone);
}

// Carries a ready-made verdict and has no owner, so the base class's own behaviour can be tested
// without a running challenge.
class Component : public CChallengeComponent {
public:
    Component(int32_t o, int32_t r) : CChallengeComponent(nullptr) {
        outcome = o;
        reason = r;
    }
};

TEST(ChallengeComponentTest, ResetAndRestartClearTheVerdict) {
    Component c(kOutcomeFailed, kReasonEnded);
    c.standing = 1;
    EXPECT_TRUE(c.Restart());
    EXPECT_EQ(c.GetStanding(), -1);
    EXPECT_EQ(c.GetOutcome(), kOutcomeUndecided);
    EXPECT_EQ(c.GetReason(), kReasonNone);
    EXPECT_FALSE(c.ShowHud());
    EXPECT_TRUE(c.Release());
    EXPECT_EQ(c.FillResults(nullptr), -1);
    EXPECT_FALSE(c.OnOwnerState(5, 0, kStateOnStep));
    EXPECT_FALSE(c.OnPlayerMessage(0, nullptr));
    EXPECT_TRUE(c.Process(0, kStateCommandReenter, 0));
    EXPECT_FALSE(c.Process(0, kComponentRawEvent, 0));
}

// The first component in slot order whose outcome is 1 to 3 with a reason gives the end reason.
TEST(ChallengeComponentTest, EndReasonRule) {
    struct Slot {
        int32_t slot, outcome, reason;
    };
    const struct {
        std::vector<Slot> slots;
        int32_t reason;
    } cases[] = {
        {{}, kReasonNone},
        {{{kComponentTime, kOutcomeFailed, kReasonNone}}, kReasonNone},
        {{{kComponentTime, kOutcomeFailed, kReasonEnded}}, kReasonEnded},
        {{{kComponentCheckpoints, kOutcomeUndecided, kReasonWon}, {kComponentTime, kOutcomeEnded, kReasonEnded}},
         kReasonEnded},
        {{{kComponentCheckpoints, kOutcomeSucceeded, kReasonWon}, {kComponentTime, kOutcomeFailed, kReasonEnded}},
         kReasonWon},
        {{{kComponentSpeed, 4, kReasonEnded}, {kComponentOffRoad, kOutcomeFailed, 7}}, 7},
    };
    for (const auto& c : cases) {
        // The slot array holds bare pointers, so this vector keeps the components alive until the
        // reason is read. Slots without a component stay null and must be skipped.
        std::vector<std::unique_ptr<Component>> owned;
        CChallengeComponent* slots[kComponentSlotCount] = {};
        for (const Slot& s : c.slots) {
            owned.push_back(std::make_unique<Component>(s.outcome, s.reason));
            slots[s.slot] = owned.back().get();
        }
        EXPECT_EQ(ChallengeEndReason(slots), c.reason) << c.slots.size();
    }
}

}  // namespace

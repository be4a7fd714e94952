// The instant-challenge invitations offline: the candidate in front of the player's car (9.9 to the side
// and 69 ahead in, 10 or 70 out, behind never), the AI opponent's answer after 3 s launching the
// challenge with the player's acceptance, the box closing after 20 s, "noic" starting the 30 s cooldown,
// "goic" filling the launch record for mode 8, a received invitation whose stake the player cannot pay
// refused, and the stake of the player's own challenge (0 with the stake option off).

#include <gtest/gtest.h>

#include "cars/GServiceCarState.h"
#include "frame/GApplication.h"
#include "frame/GSTimer.h"
#include "frame/GameModeNames.h"
#include "modes/MngFRMeetingIC.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"
#include "qvStore/qvStore.h"
#include "scenaric/GServiceScenaric.h"

namespace {

class MeetingApplication : public GApplication {
public:
    MeetingApplication() : GApplication(GApplicationDesc{}) {}
    bool InitGame() override { return true; }
    void FrameHook() override {}
};

class MeetingTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.currentModeId = GAME_MODE_FREERIDE;
        GetTimer().currentScale = 1.0f;
        GetScenaricService().tutorialState = kTutorialStateIdle;
        GetPlayerDataService().GetOptionFlags()[1] = 1;
        GetInstantChallengeLaunch() = InstantChallengeLaunch{};
        GetCarStateService().publishedPlayer = &Car(0);
        Place(Car(0), 0.0f, 0.0f);
    }
    void TearDown() override {
        GetCarStateService().publishedPlayer = nullptr;
        GetInstantChallengeLaunch() = InstantChallengeLaunch{};
    }
    static CarState& Car(int32_t slot) { return GetCarStateService().cars[slot]; }
    // The car at (x, 0, z), facing +z with +x on its right.
    static void Place(CarState& car, float x, float z) {
        qvMathMatrix& m = car.motion.matrices[1];
        m = qvMathMatrix{};
        m.row[0] = qvMathVec{1.0f, 0.0f, 0.0f, 0.0f};
        m.row[1] = qvMathVec{0.0f, 1.0f, 0.0f, 0.0f};
        m.row[2] = qvMathVec{0.0f, 0.0f, 1.0f, 0.0f};
        m.row[3] = qvMathVec{x, 0.0f, z, 1.0f};
    }
    // An offline box for the AI opponent, the player having accepted.
    static void OpenOfflineBox(MngFRMeetingIC& meeting) {
        meeting.SetState(kMeetingBoxShown);
        meeting.table.entries[0].player = 0;
        meeting.localAccepted = true;
        meeting.answerTimer = kMeetingAnswerSeconds;
        meeting.challenged = &Car(1);
    }
    MeetingApplication app;
};

// The stake of a challenge the player starts: the option's value, limited to the player's money; with the
// option off 0, so that anyone can accept.
TEST(MeetingStakeTest, TheStakeOptionOffGivesZero) {
    const struct {
        bool on;
        int32_t value;
        int32_t money;
        int32_t stake;
    } cases[] = {{false, 500, 1000, 0}, {false, 5000, 0, 0}, {true, 500, 1000, 500}, {true, 5000, 1000, 1000},
                 {true, 1000, 1000, 1000}, {true, 0, 1000, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(MngFRMeetingIC::ChosenStake(c.on, c.value, c.money), c.stake)
            << c.on << " " << c.value << " " << c.money;
    }
}

TEST_F(MeetingTest, TheCandidateIsTheNearestCarInFront) {
    struct Case {
        float x;
        float z;
        bool in;
    } cases[] = {{9.9f, 69.0f, true}, {-9.9f, 1.0f, true}, {10.0f, 20.0f, false}, {0.0f, 70.0f, false},
                 {0.0f, 0.0f, false}, {0.0f, -5.0f, false}, {-10.0f, 5.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.z);
        Place(Car(1), c.x, c.z);
        CarState* cars[] = {&Car(1)};
        EXPECT_EQ(MngFRMeetingIC::FindCandidate(Car(0), cars, 1) == &Car(1), c.in);
    }
    Place(Car(1), 5.0f, 30.0f);
    Place(Car(2), 0.0f, 20.0f);
    CarState* both[] = {&Car(1), &Car(2), &Car(0)};
    EXPECT_EQ(MngFRMeetingIC::FindCandidate(Car(0), both, 3), &Car(2)) << "the nearest wins; the player is no candidate";
    // Turned a quarter to the right, the player's car looks along +x.
    qvMathMatrix& m = Car(0).motion.matrices[1];
    m.row[0] = qvMathVec{0.0f, 0.0f, -1.0f, 0.0f};
    m.row[2] = qvMathVec{1.0f, 0.0f, 0.0f, 0.0f};
    Place(Car(1), 30.0f, 0.0f);
    CarState* ahead[] = {&Car(1)};
    EXPECT_EQ(MngFRMeetingIC::FindCandidate(Car(0), ahead, 1), &Car(1));
}

// Offline the AI opponent accepts after 3 s: with the player's own acceptance that is two, and the
// challenge launches; "goic" then fills the launch record and asks for mode 8.
TEST_F(MeetingTest, TheAiAcceptsAfterThreeSecondsAndGoicLaunches) {
    MngFRMeetingIC meeting;
    OpenOfflineBox(meeting);
    meeting.stake = 500;
    meeting.Update(2.9f, 0.0f);
    EXPECT_EQ(meeting.table.entries[0].accepted, 0);
    EXPECT_FALSE(meeting.launched);
    meeting.Update(0.2f, 0.0f);
    EXPECT_EQ(meeting.table.entries[0].accepted, 1);
    EXPECT_EQ(meeting.AcceptedCount(), 2);
    EXPECT_TRUE(meeting.launched);
    Place(Car(0), 12.0f, 34.0f);
    EXPECT_TRUE(meeting.OnScreenCommand(FlashCode4("goic")));
    const InstantChallengeLaunch& launch = GetInstantChallengeLaunch();
    EXPECT_TRUE(launch.launched);
    EXPECT_EQ(launch.stake, 500);
    EXPECT_FLOAT_EQ(launch.position.x, 12.0f);
    EXPECT_FLOAT_EQ(launch.position.z, 34.0f);
    EXPECT_EQ(meeting.state, kMeetingGoingInIC);
    EXPECT_EQ(app.currentModeId, kMeetingInstantChallengeMode) << "the next mode";
}

// The player alone (the opponent refused) cancels; with no answer the box closes after 20 s.
TEST_F(MeetingTest, OneAcceptanceAloneCancelsAndTheBoxClosesAfterTwentySeconds) {
    MngFRMeetingIC meeting;
    OpenOfflineBox(meeting);
    meeting.table.entries[0].refused = 1;
    meeting.RefreshBox();
    EXPECT_TRUE(meeting.cancelled);
    EXPECT_FALSE(meeting.launched);

    MngFRMeetingIC waiting;
    OpenOfflineBox(waiting);
    waiting.localAccepted = false;  // the player has not answered: the AI's answer alone launches nothing
    waiting.Update(19.9f, 0.0f);
    EXPECT_EQ(waiting.state, kMeetingBoxShown);
    waiting.Update(0.2f, 0.0f);
    EXPECT_EQ(waiting.state, kMeetingNone);
    EXPECT_FALSE(waiting.OnScreenCommand(FlashCode4("goma")));
}

// "noic" forgets the box and keeps the challenged car out of reach for 30 s.
TEST_F(MeetingTest, NoicStartsTheCooldown) {
    MngFRMeetingIC meeting;
    OpenOfflineBox(meeting);
    EXPECT_TRUE(meeting.OnScreenCommand(FlashCode4("noic")));
    EXPECT_EQ(meeting.state, kMeetingNone);
    EXPECT_EQ(meeting.lastTarget, &Car(1));
    meeting.Update(29.9f, 0.0f);
    EXPECT_EQ(meeting.lastTarget, &Car(1));
    meeting.Update(0.2f, 0.0f);
    EXPECT_EQ(meeting.lastTarget, nullptr);
}

// An invitation whose stake is above the player's money: at once refused in state 0; in state 1 the
// sender's new stake above the money marks it refused.
TEST_F(MeetingTest, AStakeAboveThePlayersMoneyIsRefused) {
    CPlayerRecord& record = *GetPlayerDataService().GetPlayer()->GetPlayerRecord();
    const int32_t money = record.GetMoney();
    MeetingInvitation invitation;
    invitation.stake = money + 1;
    invitation.entries[1].player = 3;
    qvStoreDatagram message;
    EncodeMeetingInvitation(invitation, message);
    MngFRMeetingIC meeting;
    meeting.OnMessage(3, message);
    EXPECT_EQ(meeting.state, kMeetingNone);
    EXPECT_GT(meeting.cooldown, 0.0f);

    MngFRMeetingIC shown;
    shown.SetState(kMeetingBoxShown);
    shown.table.entries[1].player = 3;
    EncodeMeetingInvitation(invitation, message);
    shown.OnMessage(3, message);
    EXPECT_EQ(shown.table.entries[1].refused, 1);
    invitation.stake = money;
    EncodeMeetingInvitation(invitation, message);
    MngFRMeetingIC paying;
    paying.SetState(kMeetingBoxShown);
    paying.table.entries[1].player = 3;
    paying.OnMessage(3, message);
    EXPECT_EQ(paying.table.entries[1].accepted, 1);
    EXPECT_EQ(paying.stake, money);
}

// The player's challenge signal opens the box over the AI opponent ahead; with none ahead nothing opens.
TEST_F(MeetingTest, TheChallengeSignalOpensTheBoxOverTheOpponentAhead) {
    GServiceCarState& cars = GetCarStateService();
    struct Case {
        float z;
        bool opens;
    } cases[] = {{30.0f, true}, {-30.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.z);
        cars.inUse[1] = 1;
        Car(1).driveMode = kCarDriveAiOpponent;
        Place(Car(1), 0.0f, c.z);
        MngFRMeetingIC meeting;
        Car(0).challengeSignal = 1;
        meeting.Update(0.1f, 0.0f);
        EXPECT_EQ(Car(0).challengeSignal, 0) << "the signal is taken";
        EXPECT_EQ(meeting.state, c.opens ? kMeetingBoxShown : kMeetingNone);
        EXPECT_EQ(meeting.challenged, c.opens ? &Car(1) : nullptr);
        EXPECT_EQ(meeting.isHost, c.opens);
        EXPECT_TRUE(!c.opens || meeting.localAccepted);
        EXPECT_FLOAT_EQ(meeting.answerTimer, c.opens ? kMeetingAnswerSeconds : 0.0f);
        cars.inUse[1] = 0;
    }
}

}  // namespace

#pragma once
// "MeetIC": the instant-challenge invitations of free ride. The player challenges the car ahead (|x| <
// 10 to the side, 0 < z < 70 ahead, the nearest by z*z + x*x); the HUD's box "HUD/instant" shows the
// participants and their answers; offline the challenged AI opponent accepts after 3 s; the box closes
// after 20 s; a refusal starts a 30 s cooldown on that car. Enough acceptances launch the challenge and
// "goic" fills the launch record that the instant challenge (mode 8) reads before the mode switches.
// Every change of state is logged ("INSTANTCHALLENGE : <name>: new State: <state>").
// The online free ride (its players, the messages between them) is not built: the invitations are
// offline only; MeetingInvitation.h carries the messages' codec.

#include <cstdint>

#include "frame/MngBase.h"
#include "p2p/MeetingInvitation.h"
#include "qvMath/qvMathTypes.h"

class CarState;

// The launch record an accepted invitation fills for the instant challenge it starts (mode 8): the
// launched flag, where the player's car stood and the stake. Every free ride starts with it cleared.
struct InstantChallengeLaunch {
    bool launched = false;
    qvMathVec position{};
    int32_t stake = 0;
};

inline InstantChallengeLaunch& GetInstantChallengeLaunch() {
    static InstantChallengeLaunch launch;
    return launch;
}

enum MeetingState : int32_t { kMeetingNone = 0, kMeetingBoxShown = 1, kMeetingGoingInIC = 2 };

constexpr float kMeetingSide = 10.0f;
constexpr float kMeetingAhead = 70.0f;
constexpr float kMeetingNoScore = 999999.0f;
constexpr float kMeetingAnswerSeconds = 20.0f;
constexpr float kMeetingAiAnswerSeconds = 3.0f;
constexpr float kMeetingCooldownSeconds = 30.0f;
constexpr int32_t kMeetingInstantChallengeMode = 8;

class MngFRMeetingIC : public MngBase {
public:
    MngFRMeetingIC();
    ~MngFRMeetingIC() override;
    MngFRMeetingIC(const MngFRMeetingIC&) = delete;
    MngFRMeetingIC& operator=(const MngFRMeetingIC&) = delete;

    const char* GetName() override { return "MeetIC"; }
    void Init() override { movie = nullptr; }
    void Update(float dt, float t) override;
    static MngFRMeetingIC* Current();
    static const char* StateName(int32_t state);

    // The candidate among `count` cars nearest in front of the player's car; null for none.
    static CarState* FindCandidate(const CarState& player, CarState* const* cars, int32_t count);
    // The stake of a challenge the player starts: the stake option's value, at most the player's money;
    // 0 with the option off.
    static int32_t ChosenStake(bool stakeOn, int32_t stakeValue, int32_t money);
    // The player challenges the car ahead (the challenge signal): true when a box opened.
    bool Challenge();
    // "goic", "inic", "icbo", "noic"; true for those.
    bool OnScreenCommand(uint32_t code);
    // A message of another player (its session slot).
    void OnMessage(int32_t sender, qvStore& message);
    void SetState(int32_t next);
    // The box's answers: launched, cancelled, or still waited for.
    void RefreshBox();
    int32_t AcceptedCount() const;

    int32_t state = kMeetingNone;
    MeetingInvitation table;  // entry 0: the challenged (offline the AI opponent), then the others
    int32_t hostIndex = -1;
    bool localRefused = false;
    bool localAccepted = false;
    bool isHost = false;
    int32_t stake = 0;
    bool online = false;
    void* movie = nullptr;
    float answerTimer = 0.0f;
    float aiAnswerTimer = 0.0f;
    CarState* lastTarget = nullptr;
    CarState* challenged = nullptr;
    float cooldown = 0.0f;
    bool timedOut = false;
    bool launched = false;  // enough acceptances: "goic" may start the challenge
    bool cancelled = false;

private:
    void ShowBox();
    void CancelBox();
    void Launch();
    void SetInstantLabel(const char* label);
};

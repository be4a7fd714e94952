/*
 * Runs the invitation to an instant challenge during free driving, from picking a rival to leaving
 * for the challenge's game mode. Update turns the player's signal into Challenge, or OnMessage
 * takes in another player's invitation; both fill the table of participants and show the HUD box.
 * Answers from the AI, the network or the screen mark that table, and RefreshBox then decides
 * whether to wait, cancel or launch. Launching only plays the accept label: the mode changes when
 * the movie sends "goic". SetState resets the timers at each change, and on kMeetingNone the table
 * too, so values needed later must be copied first.
 */
#include "modes/MngFRMeetingIC.h"

#include <cstdio>

#include "audio/FlashSounds.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "flash/GServiceFlash.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "frame/GSTimer.h"
#include "frame/GameMode.h"
#include "hud/Hud.h"
#include "hud/MngInGameMenu.h"
#include "p2p/CP2PGameService.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"
#include "scenaric/GServiceScenaric.h"
#include "world/CWorldPosTracker.h"

namespace {

MngFRMeetingIC* g_current = nullptr;
constexpr int32_t kInstantOption = 1;  // the second online option switches the instant challenges

CPlayerData* Player() { return GetPlayerDataService().GetPlayer(); }

// Null stands for both no player and an empty profile name; SetState and Launch then log
// "[UNCONNECTED]".
const char* LocalName() {
    const CPlayerData* player = Player();
    return player && player->playerRecord.profileName[0] ? player->playerRecord.profileName : nullptr;
}

int32_t Money() {
    CPlayerData* player = Player();
    // Without a player the money is 0, so a positive stake is cut to 0 in ChosenStake and cannot
    // be met in OnMessage.
    return player ? player->GetPlayerRecord()->GetMoney() : 0;
}

bool InstantChallengesOn() { return GetPlayerDataService().GetOptionFlags()[kInstantOption] != 0; }

int32_t HudInt(const char* path) {
    Hud* hud = GetHud();
    if (!hud || !hud->Movie()) {
        return 0;
    }
    GServiceFlash& flash = GetFlashService();
    qvSysMutexLock hold(flash.flashLock);
    return qvFlashGetVariableInt(hud->Movie(), path);
}

}  // namespace

MngFRMeetingIC::MngFRMeetingIC() { g_current = this; }

MngFRMeetingIC::~MngFRMeetingIC() {
    // A newer instance may have replaced this one as current, and its pointer must survive this
    // destructor.
    if (g_current == this) {
        g_current = nullptr;
    }
}

MngFRMeetingIC* MngFRMeetingIC::Current() { return g_current; }

const char* MngFRMeetingIC::StateName(int32_t value) {
    switch (value) {
    case kMeetingNone: return "none";
    case kMeetingBoxShown: return "ChallengeBoxShown";
    case kMeetingGoingInIC: return "GoingInIC";
    default: return "??";
    }
}

void MngFRMeetingIC::SetState(int32_t next) {
    if (const char* name = LocalName()) {
        qvLogAt(g_gameLibrary, QV_LOG_INFO, __FILE__, __LINE__, "INSTANTCHALLENGE : %s: new State: %s", name,
                StateName(next));
    } else {
        qvLogAt(g_gameLibrary, QV_LOG_INFO, __FILE__, __LINE__, "INSTANTCHALLENGE : [UNCONNECTED]: new State: %s",
                StateName(next));
    }
    state = next;
    // Because the answer timer is zeroed here, ShowBox, which starts it, has to come after
    // SetState.
    answerTimer = 0.0f;
    timedOut = false;
    // Returning to none forgets the participants and answers, but stake, cooldown and lastTarget
    // survive. The last two keep a declined rival out of the next search.
    if (next == kMeetingNone) {
        table = MeetingInvitation{};
        hostIndex = -1;
        localAccepted = false;
        localRefused = false;
        isHost = false;
        launched = false;
        challenged = nullptr;
    }
}

// ---- the candidates ----

CarState* MngFRMeetingIC::FindCandidate(const CarState& player, CarState* const* cars, int32_t count) {
    // Each car's offset is projected on the player's side axis (row 0) and forward axis (row 2),
    // so the search area turns with the car. Height in the player's frame is not tested. Among
    // cars strictly inside the area the smallest squared distance wins: 3 to the side and 4 ahead
    // scores 25. On a tie the earlier car stays, and null means that no car qualifies.
    const qvMathMatrix& frame = *player.GetWorldTransform();
    const qvMathVec& at = frame.row[3];
    float best = kMeetingNoScore;
    CarState* found = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        CarState* car = cars[i];
        if (!car || car == &player) {
            continue;
        }
        const qvMathVec& p = *car->GetPosition();
        const float dx = p.x - at.x;
        const float dy = p.y - at.y;
        const float dz = p.z - at.z;
        const float x = dx * frame.row[0].x + dy * frame.row[0].y + dz * frame.row[0].z;
        const float z = dx * frame.row[2].x + dy * frame.row[2].y + dz * frame.row[2].z;
        if (x > -kMeetingSide && x < kMeetingSide && z > 0.0f && z < kMeetingAhead && z * z + x * x < best) {
            best = z * z + x * x;
            found = car;
        }
    }
    return found;
}

int32_t MngFRMeetingIC::ChosenStake(bool stakeOn, int32_t stakeValue, int32_t money) {
    if (!stakeOn) {
        return 0;
    }
    // The stake is capped at what the player owns: 500 asked with 300 in hand gives 300.
    return stakeValue > money ? money : stakeValue;
}

bool MngFRMeetingIC::Challenge() {
    CarState* player = GetCarStateService().GetPlayerCarState();
    if (!player || state != kMeetingNone) {
        return false;
    }
    // Offline the candidates are the AI opponents.
    CarState* cars[kCarStateCount] = {};
    int32_t count = 0;
    GServiceCarState& service = GetCarStateService();
    for (int32_t slot = 0; slot < kCarStateCount; ++slot) {
        CarState& car = service.GetCarState(slot);
        // lastTarget is the rival of a declined box, passed over until the cooldown in Update
        // ends.
        if (service.IsInUse(slot) && &car != player && car.driveMode == kCarDriveAiOpponent && &car != lastTarget) {
            cars[count++] = &car;
        }
    }
    CarState* candidate = FindCandidate(*player, cars, count);
    if (!candidate) {
        return false;
    }
    isHost = true;
    const bool stakeOn = HudInt("/:IsStake") != 0;
    stake = ChosenStake(stakeOn, stakeOn ? HudInt("/:StakeValue") : 0, Money());
    table = MeetingInvitation{};
    table.entries[0].player = 0;  // the AI opponent
    challenged = candidate;
    aiAnswerTimer = 0.0f;
    // The state is set first, as it clears the timer that ShowBox starts. The challenger then
    // counts as accepted, and since the AI has not answered yet, this RefreshBox neither launches
    // nor cancels.
    SetState(kMeetingBoxShown);
    ShowBox();
    localAccepted = true;
    localRefused = false;
    RefreshBox();
    return true;
}

// ---- the box ----

void MngFRMeetingIC::SetInstantLabel(const char* label) {
    if (Hud* hud = GetHud()) {
        hud->GotoClipLabel("HUD/instant", label, true);
    }
}

void MngFRMeetingIC::ShowBox() {
    Hud* hud = GetHud();
    if (hud) {
        int32_t players = 0;
        for (const MeetingParticipant& entry : table.entries) {
            // Only the table's entries are counted, so the local player is not part of
            // "/:nb_players".
            players += entry.player != kMeetingNoPlayer ? 1 : 0;
        }
        hud->SetVariableInt("/:nb_players", players);
        hud->SetVariableInt("/:Stake", stake);
        hud->SetVariableInt("/:IsICEHost", isHost ? 1 : 0);
    }
    SetInstantLabel("on");
    GetFlashSounds().PlayFrontEndSound("Play", false);
    // The countdown starts even without a HUD, so an invitation cannot stay open for want of a
    // screen.
    answerTimer = kMeetingAnswerSeconds;
}

void MngFRMeetingIC::CancelBox() {
    // The state is left alone. Update follows this call with SetState(kMeetingNone) itself, while
    // after RefreshBox the box state lasts until something else ends it, such as "noic" or the
    // answer timer.
    SetInstantLabel("cancel");
    cancelled = true;
    launched = false;
}

void MngFRMeetingIC::Launch() {
    qvLogAt(g_gameLibrary, QV_LOG_INFO, __FILE__, __LINE__, "%s launch the challenge!!",
            LocalName() ? LocalName() : "[UNCONNECTED]");
    SetInstantLabel("accept");
    // This flag is what lets "goic" through in OnScreenCommand; the game mode is not touched yet.
    launched = true;
}

int32_t MngFRMeetingIC::AcceptedCount() const {
    int32_t accepted = localAccepted ? 1 : 0;
    for (const MeetingParticipant& entry : table.entries) {
        accepted += entry.player != kMeetingNoPlayer && entry.accepted ? 1 : 0;
    }
    return accepted;
}

void MngFRMeetingIC::RefreshBox() {
    Hud* hud = GetHud();
    bool complete = true;
    char path[40];
    for (int32_t i = 0; i < kMeetingParticipants; ++i) {
        const MeetingParticipant& entry = table.entries[i];
        const char* label = "default";
        if (entry.player == kMeetingNoPlayer) {
            label = "default";
        } else if (entry.accepted) {
            label = "on";
        } else if (entry.refused) {
            label = "off";
        } else {
            // One unanswered opponent is enough to hold the decision back; its clip keeps the
            // label it has.
            complete = false;
            continue;
        }
        if (hud) {
            snprintf(path, sizeof path, "/HUD/instant/opponents/p%d", i + 1);
            hud->GotoClipLabel(path, label, false);
        }
    }
    if (hud) {
        hud->SetVariableInt("/:Stake", stake);
    }
    const int32_t accepted = AcceptedCount();
    // While the local player has not answered, the box is cancelled only if the whole table has
    // answered and nobody accepted.
    if (!localAccepted && !localRefused) {
        if (complete && accepted == 0) {
            CancelBox();
        }
        return;
    }
    if (complete) {
        // Two acceptances are the minimum. The player and the AI make 2 and launch; the player
        // alone makes 1 and the box is cancelled.
        if (accepted > 1) {
            Launch();
        } else {
            CancelBox();
        }
    }
}

// ---- each frame ----

void MngFRMeetingIC::Update(float dt, float) {
    // The cooldown runs before the checks below, so it goes on during menus and pauses. Its end
    // makes the last rival eligible again.
    if (cooldown > 0.0f) {
        cooldown -= dt;
        if (cooldown <= 0.0f) {
            cooldown = 0.0f;
            lastTarget = nullptr;
        }
    }
    const MngInGameMenu* menu = MngInGameMenu::Current();
    // While one of these holds, the answer timers stand still too, so a box does not run out
    // behind an open menu.
    if (!GetCarStateService().GetPlayerCarState() || (menu && menu->state == kMenuOpen) ||
        GetTimer().currentScale <= 0.0f || GetScenaricService().IsStateActive()) {
        return;
    }
    if (!InstantChallengesOn()) {
        if (state == kMeetingBoxShown) {
            CancelBox();
            SetState(kMeetingNone);
        }
        return;
    }
    if (state == kMeetingNone) {
        CarState* player = GetCarStateService().GetPlayerCarState();
        if (player->challengeSignal) {
            // The signal is cleared before the attempt, so one signal gives one search even if no
            // car is found.
            player->challengeSignal = 0;
            Challenge();
        }
        return;
    }
    if (state != kMeetingBoxShown) {
        return;
    }
    if (answerTimer > 0.0f) {
        answerTimer -= dt;
        // CancelBox only moves the clip, so the state has to be reset here. Unlike "noic", running
        // out starts no cooldown and leaves lastTarget as it was.
        if (answerTimer <= 0.0f && !timedOut) {
            CancelBox();
            timedOut = true;
            SetState(kMeetingNone);
            return;
        }
    }
    if (!online && !launched) {
        aiAnswerTimer += dt;
        MeetingParticipant& opponent = table.entries[0];
        // The AI accepts once its delay has passed and it has no answer yet. RefreshBox then
        // counts it with the player, who accepted in Challenge, and launches.
        if (aiAnswerTimer >= kMeetingAiAnswerSeconds && !opponent.accepted && !opponent.refused) {
            opponent.accepted = 1;
            RefreshBox();
        }
    }
}

// ---- the screen's commands ----

bool MngFRMeetingIC::OnScreenCommand(uint32_t code) {
    switch (code) {
    case FlashCode4("goic"): {
        // The command counts as handled even when nothing was launched, so the caller gets true
        // and no mode change follows.
        if (!launched) {
            return true;
        }
        InstantChallengeLaunch& record = GetInstantChallengeLaunch();
        record.launched = true;
        if (const CarState* player = GetCarStateService().GetPlayerCarState()) {
            const qvMathVec origin = CWorldPosTracker::GetOrigin();
            const qvMathVec& at = *player->GetPosition();
            // The tracker's origin is added to the car's position, so the record does not depend
            // on where the origin stands when it is read. Without a player car the recorded
            // position stays as it was.
            record.position = qvMathVec{at.x + origin.x, at.y + origin.y, at.z + origin.z, 1.0f};
        }
        record.stake = stake;
        SetState(kMeetingGoingInIC);
        if (GameMode* mode = GetCurrentGameMode()) {
            mode->RequestQuit();
        }
        if (GApplication* app = GetApplication()) {
            app->SetNextGameMode(kMeetingInstantChallengeMode);
        }
        return true;
    }
    case FlashCode4("inic"):
        localAccepted = true;
        localRefused = false;
        RefreshBox();
        return true;
    case FlashCode4("icbo"): RefreshBox(); return true;
    case FlashCode4("noic"):
        // The rival has to be copied before SetState clears challenged. For an invitation from the
        // network challenged is null, and lastTarget keeps its value.
        if (challenged) {
            lastTarget = challenged;
        }
        cooldown = kMeetingCooldownSeconds;
        SetState(kMeetingNone);
        return true;
    default: return false;
    }
}

// ---- messages ----

void MngFRMeetingIC::OnMessage(int32_t sender, qvStore& message) {
    // Senders outside the range of participants are dropped before the message is read.
    if (sender < 0 || sender >= kMeetingParticipants) {
        return;
    }
    message.begin_read();
    // A refusal is known by its id alone and handled before decoding; it counts only while the box
    // is shown.
    if (message.id == kMeetingChallengeRefused.id) {
        if (state == kMeetingBoxShown) {
            for (MeetingParticipant& entry : table.entries) {
                if (entry.player == sender) {
                    entry.refused = 1;
                }
            }
            RefreshBox();
        }
        return;
    }
    MeetingInvitation invitation;
    if (!DecodeMeetingInvitation(message, invitation)) {
        return;
    }
    if (state == kMeetingNone) {
        // The entry naming this player becomes the sender's, accepted, in the first place.
        const int32_t local = GetP2PGameService().localIndex;
        for (int32_t i = 0; i < kMeetingParticipants; ++i) {
            MeetingParticipant& entry = invitation.entries[i];
            // If player 2 invites 0 and 1, player 1 receives entries 0, 1 and ends with 2
            // (accepted), 0. The first entry is copied after the edit, so the swap also holds when
            // the local player already stands first.
            if (entry.player == local && local != kMeetingNoPlayer) {
                entry.player = sender;
                entry.accepted = 1;
                entry.refused = 0;
                const MeetingParticipant first = invitation.entries[0];
                invitation.entries[0] = entry;
                entry = first;
                break;
            }
        }
        table = invitation;
        stake = invitation.stake;
        // Money equal to the stake is enough. The other branch is also taken when the instant
        // challenges are switched off, and its SetState wipes the table just filled.
        if (InstantChallengesOn() && Money() >= stake) {
            SetState(kMeetingBoxShown);
            ShowBox();
            RefreshBox();
        } else {
            cooldown = kMeetingCooldownSeconds;  // refused at once: not enough money
            SetState(kMeetingNone);
        }
        return;
    }
    // With the box already open, an invitation from someone in the table is that player's answer:
    // an affordable stake replaces the current one and counts as acceptance. RefreshBox may then
    // launch at once.
    if (state == kMeetingBoxShown) {
        for (MeetingParticipant& entry : table.entries) {
            if (entry.player != sender) {
                continue;
            }
            if (invitation.stake > Money()) {
                entry.refused = 1;  // a higher stake than the player can pay is refused
            } else {
                stake = invitation.stake;
                entry.accepted = 1;
            }
        }
        RefreshBox();
    }
}

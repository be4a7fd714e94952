#include "challenge/CDrivingPenaltyComponent.h"

#include <cmath>
#include <cstdio>

#include "challenge/CChallengeHud.h"
#include "challenge/CGameMech.h"
#include "qvDebug/qvDebug.h"

bool CDrivingPenaltyComponent::Reset() {
    CChallengeComponent::Reset();
    penalty = 0.0f;
    return true;
}

bool CDrivingPenaltyComponent::ShowHud() {
    if (CChallengeHud* hud = owner->GetHud()) {
        hud->SetClipVisible("/HUD/driving", true);
    }
    RefreshGauge();
    return true;
}

int32_t CDrivingPenaltyComponent::GaugeFrame(float points, float most) {
    if (most <= 0.0f) {
        return kPenaltyGaugeFrames;
    }
    const float frame = std::trunc(points / most * static_cast<float>(kPenaltyGaugeFrames));
    return frame < 0.0f ? 0 : frame > static_cast<float>(kPenaltyGaugeFrames) ? kPenaltyGaugeFrames
                                                                             : static_cast<int32_t>(frame);
}

int32_t CDrivingPenaltyComponent::ScoreLeft(float points, float most) {
    return static_cast<int32_t>(std::ceil(most - points));
}

void CDrivingPenaltyComponent::RefreshGauge() {
    CChallengeHud* hud = owner->GetHud();
    if (!hud) {
        return;
    }
    hud->GotoClipFrame("/HUD/driving", GaugeFrame(penalty, limit));
    hud->SetInt("/:Score_driving", ScoreLeft(penalty, limit));
}

void CDrivingPenaltyComponent::AddPenalty(float points) {
    if (points <= 0.0f) {
        return;
    }
    penalty += points;
    RefreshGauge();
}

bool CDrivingPenaltyComponent::OnOwnerState(int32_t ownerState, uintptr_t, uint32_t event) {
    if (ownerState != kGameMechStateRunning) {
        return false;
    }
    if (event == kStateOnInit) {
        penalty = 0.0f;
    } else if (event == kStateOnStep) {
        if (penalty >= limit) {
            penalty = limit;
            standing = 1;
            outcome = kOutcomeFailed;
            reason = kReasonEnded;
        } else {
            standing = 0;
        }
    }
    return false;
}

void CDrivingPenaltyComponent::PrintDebug() {
    qvDebugPrintLine(qvDebugGetLibrary(), "OFF_ROAD : State: %02d / Penalty:%.2f/%.2f", GetStanding(),
                     static_cast<double>(penalty), static_cast<double>(limit));
}

/*
 * Puts a component back to undecided and searches the owner's slots for the reason the challenge
 * ended.
 */
#include "challenge/CChallengeComponent.h"

#include "qvDebug/qvDebug.h"

bool CChallengeComponent::Reset() {
    standing = -1;
    outcome = kOutcomeUndecided;
    reason = kReasonNone;
    return true;
}

void CChallengeComponent::PrintDebug() {
    qvDebugPrintLine(qvDebugGetLibrary(), "Unknown component : State: %02d", GetStanding());
}

int32_t ChallengeEndReason(CChallengeComponent* const (&slots)[kComponentSlotCount]) {
    for (const CChallengeComponent* component : slots) {
        if (!component) {
            continue;
        }
        const int32_t outcome = component->GetOutcome();
        // An outcome without a reason does not stop the search, so a later slot can still supply
        // the reason.
        if (outcome >= kOutcomeSucceeded && outcome <= kOutcomeEnded && component->GetReason() != kReasonNone) {
            return component->GetReason();
        }
    }
    return kReasonNone;
}

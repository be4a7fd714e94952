/*
 * Turns database answers about a drive-in record into HUD texts and reference splits. OnAnswer
 * chooses its work by answer id: the record request feeds the checkpoints component, while the two
 * set answers may rewrite the record and then show the message, score and car. The holder's name
 * takes two steps, since the hook only asks for it and a later driver-info answer writes it.
 * OnFailure puts "--" into the fields the failed message would have filled.
 */
#include "challenge/CDriveInResults.h"

#include <cstdio>

#include "challenge/CChallengeHud.h"
#include "challenge/CCheckpointsComponent.h"
#include "challenge/CSpeedComponent.h"
#include "challenge/ChallengeTextIds.h"
#include "data/GServiceDatabase.h"
#include "online/CActionListDatabase.h"
#include "online/DatabaseTexts.h"
#include "online/DriveInRecord.h"

CDriveInHooks CDriveInResults::hooks;

namespace {

bool IsRecordAnswer(uint16_t id) {
    return id == kDbACustomChallengeSetCp.id || id == kDbACustomChallengeSetTime.id;
}

}  // namespace

void CDriveInResults::CopyCheckpointTimes(const CDriveInRecord& record, CCheckpointsComponent& checkpoints) {
    const size_t slots = checkpoints.bestSplits.size();
    if (slots == 0) {
        return;  // no checkpoint: no slot for the total
    }
    // With 5 slots, slots 0 to 3 keep the record's times and slot 4 ends up with totalTime. Slots
    // beyond the cap are left untouched.
    size_t count = slots < static_cast<size_t>(kDriveInTimesMost) ? slots : static_cast<size_t>(kDriveInTimesMost);
    for (size_t i = 0; i < count; ++i) {
        checkpoints.bestSplits[i] = record.times[i];
    }
    checkpoints.bestSplits[count - 1] = record.totalTime;
}

void CDriveInResults::FormatScore(char* out, size_t size, uint32_t score, int32_t kind) {
    if (kind == kDriveInScoreSpeed) {
        // The factor 0.001 turns thousandths into m/s before the unit conversion, so a score of
        // 50000 enters DisplaySpeed as 50.0.
        std::snprintf(out, size, "%.2f %s",
                      static_cast<double>(CSpeedComponent::DisplaySpeed(static_cast<float>(score) * 0.001f)),
                      CSpeedComponent::UnitText());
        return;
    }
    GServiceDatabase::FormatTime(out, size, static_cast<int32_t>(score));
}

void CDriveInResults::OnAnswer(uint16_t answerId, uint8_t result, CDriveInRecord& record, CChallengeHud* hud,
                               CCheckpointsComponent* checkpoints, uint32_t playerId, uint32_t playerCarId) {
    if (answerId == kDbACustomChallengeRequestCp.id) {
        if (checkpoints) {
            CopyCheckpointTimes(record, *checkpoints);
        }
        return;
    }
    if (answerId == kDbAGetDriverInfos.id) {
        if (hud) {
            hud->SetText("/:best_driver", result != 0 ? CActionListDatabase::otherDriver.name : "--");
        }
        return;
    }
    if (answerId == kDbALoginChanged.id) {
        // After a login change the name is asked for again only when the player holds the record;
        // id 0 means no holder.
        if (record.active && record.bestDriverId != 0 && record.bestDriverId == playerId && hooks.requestDriverName) {
            hooks.requestDriverName(record.bestDriverId);
        }
        return;
    }
    if (!IsRecordAnswer(answerId)) {
        return;
    }
    // These defaults stand for every result that is neither a new record nor a run that failed to
    // beat it: not kept, retry offered.
    uint64_t message = kTextDriveInNotKept;
    int32_t retry = 1;
    // The record is updated before the HUD check, so it changes even without a HUD, and the texts
    // below already show the new holder, score and car.
    if (result == kDriveInResultNewRecord) {
        record.bestScore = record.newScore;
        record.bestDriverId = playerId;
        record.bestCarId = playerCarId;
        message = kTextDriveInNewRecord;
    } else if (result == kDriveInResultNotBeaten) {
        retry = 0;
        message = kTextDriveInRecordStands;
    }
    if (!hud) {
        return;
    }
    hud->SetInt("/:IsRetry", retry);
    hud->SetText("/:msg_drive_in", MenusTextOr(message));
    if (record.bestDriverId == 0) {
        hud->SetText("/:best_driver", "--");
    } else if (hooks.requestDriverName) {
        hooks.requestDriverName(record.bestDriverId);
    }
    char text[64];
    FormatScore(text, sizeof text, record.bestScore, record.scoreKind);
    hud->SetText("/:best_score", text);
    // Car id 0 skips the lookup; without a car the field is emptied, so the previous name does not
    // linger.
    const GDatabaseCarSummary* car = record.bestCarId ? GetDatabaseService().FindRecord(static_cast<int32_t>(record.bestCarId)) : nullptr;
    hud->SetText("/:best_car", car ? car->displayName : "");
}

void CDriveInResults::OnFailure(uint16_t messageId, CChallengeHud* hud) {
    if (!hud) {
        return;
    }
    if (messageId == kDbAGetDriverInfos.id || messageId == kDbRGetDriverInfos.id) {
        hud->SetText("/:best_driver", "--");
    } else if (IsRecordAnswer(messageId)) {
        hud->SetText("/:best_driver", "--");
        hud->SetText("/:best_score", "--");
        hud->SetText("/:best_car", "--");
    }
}

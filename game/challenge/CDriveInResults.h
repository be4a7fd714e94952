#pragma once
// What the mission mode shows of a drive-in challenge's record as the user database answers: the best
// run's checkpoint times handed to the checkpoints component (the player races against them), the
// record holder's name, the best score and car ("/:best_driver", "/:best_score", "/:best_car"), the
// answer to the player's run ("/:msg_drive_in", "/:IsRetry"), and "--" where an answer failed.
// Main thread only.

#include <cstddef>
#include <cstdint>

class CChallengeHud;
class CCheckpointsComponent;
struct CDriveInRecord;

// How the driver's name is asked of the server; null: it is not asked (the name stays as it is).
struct CDriveInHooks {
    void (*requestDriverName)(uint32_t driverId) = nullptr;
};

class CDriveInResults {
public:
    // A successful answer (its answer id and result) with the record the answer filled; the player's
    // user id and current car id for a new record. Answers of other ids are ignored.
    static void OnAnswer(uint16_t answerId, uint8_t result, CDriveInRecord& record, CChallengeHud* hud,
                         CCheckpointsComponent* checkpoints, uint32_t playerId, uint32_t playerCarId);
    // A failed answer or request.
    static void OnFailure(uint16_t messageId, CChallengeHud* hud);
    // The best run's times into the component's reference table: one a checkpoint, at most 99, the last
    // used slot taking the run's total time. Nothing for a component without checkpoints.
    static void CopyCheckpointTimes(const CDriveInRecord& record, CCheckpointsComponent& checkpoints);
    // A speed score (thousandths of m/s) as "%.2f <unit>" in the player's units, or a time score
    // (hundredths) as the database formats times.
    static void FormatScore(char* out, size_t size, uint32_t score, int32_t kind);

    static CDriveInHooks hooks;
};

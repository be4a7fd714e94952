#pragma once
// The record of the running drive-in challenge as the user database answers it: the best score, its
// driver and car, and the best run's checkpoint times. The answers of the custom challenges fill it
// (their readers are here); the mission mode shows it. Main thread only.
//
// The answers' payloads after their id:
//   "Database::a_custom_challenge_requestcp()": result byte; when not 0, the count (uint), that many
//     checkpoint times (uint, hundredths) and the run's total time (uint);
//   "Database::a_custom_challenge_setcp(uint,uint)": result byte, the best score, the best driver id;
//   "Database::a_custom_challenge_settime(uint,uint,uint,uint)": result byte, the best score, the best
//     driver id, the best car id and the score kind.
// A list longer than the record's table is read whole and kept cut to the table.

#include <cstdint>

class qvStore;

constexpr int32_t kDriveInTimesMost = 99;
constexpr int32_t kDriveInScoreSpeed = 1;  // the score is a speed; any other kind a time
constexpr int32_t kDriveInResultNewRecord = 1;
constexpr int32_t kDriveInResultNotBeaten = 2;

struct CDriveInRecord {
    bool active = false;      // a drive-in challenge runs
    uint32_t bestScore = 0;   // thousandths of m/s for a speed, hundredths of a second for a time
    int32_t scoreKind = 0;
    uint32_t newScore = 0;    // the player's last run
    uint32_t bestDriverId = 0;  // 0: none
    uint32_t bestCarId = 0;
    uint32_t times[kDriveInTimesMost] = {};
    int32_t timeCount = 0;
    uint32_t totalTime = 0;
    int32_t price = 0;
};
CDriveInRecord& GetDriveInRecord();

// The answer's result byte and, with a result, the checkpoint times into the record. False (the record
// unchanged) for a damaged answer; the store is read from the answer's start.
bool ReadDriveInCheckpointTimes(qvStore& answer, CDriveInRecord& record, uint8_t& result);
// A record answer (setcp, or settime with `full`): the result byte and the server's record. False (the
// record unchanged) for a damaged answer.
bool ReadDriveInRecordAnswer(qvStore& answer, bool full, CDriveInRecord& record, uint8_t& result);

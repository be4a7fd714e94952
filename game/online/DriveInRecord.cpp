/*
 * Holds the single drive-in record and the two readers that fill it from the database's answers.
 * Both read everything into locals and touch the record only after the store reports no error; the
 * result byte, however, is written even when they fail.
 */
#include "online/DriveInRecord.h"

#include "qvStore/qvStore.h"

CDriveInRecord& GetDriveInRecord() {
    static CDriveInRecord record;
    return record;
}

bool ReadDriveInCheckpointTimes(qvStore& answer, CDriveInRecord& record, uint8_t& result) {
    result = answer.pop_byte();
    if (answer.has_error()) {
        return false;
    }
    if (result == 0) {
        return true;
    }
    const uint32_t count = answer.pop_uint();
    // With a count of 120, the first 99 times are kept and the other 21 read and dropped.
    uint32_t times[kDriveInTimesMost] = {};
    uint32_t kept = 0;
    // Every time is read (the total follows them); those beyond the table are dropped.
    for (uint32_t i = 0; i < count && !answer.has_error(); ++i) {
        const uint32_t time = answer.pop_uint();
        if (kept < static_cast<uint32_t>(kDriveInTimesMost)) {
            times[kept++] = time;
        }
    }
    const uint32_t total = answer.pop_uint();
    if (answer.has_error()) {
        return false;
    }
    // Copies the whole zero-filled table, so no times of an earlier, longer run stay behind the
    // new ones.
    for (uint32_t i = 0; i < static_cast<uint32_t>(kDriveInTimesMost); ++i) {
        record.times[i] = times[i];
    }
    record.timeCount = static_cast<int32_t>(kept);
    record.totalTime = total;
    return true;
}

bool ReadDriveInRecordAnswer(qvStore& answer, bool full, CDriveInRecord& record, uint8_t& result) {
    result = answer.pop_byte();
    const uint32_t bestScore = answer.pop_uint();
    const uint32_t bestDriver = answer.pop_uint();
    // The short answer carries neither car nor kind, so the record's present values are written
    // back.
    const uint32_t bestCar = full ? answer.pop_uint() : record.bestCarId;
    const uint32_t kind = full ? answer.pop_uint() : static_cast<uint32_t>(record.scoreKind);
    if (answer.has_error()) {
        return false;
    }
    record.bestScore = bestScore;
    record.bestDriverId = bestDriver;
    record.bestCarId = bestCar;
    record.scoreKind = static_cast<int32_t>(kind);
    return true;
}

/*
 * Keeps the process-wide objective records behind one index check: Set, and Clear through it,
 * reach a record by way of Get, so a bad index ends in a log line and false and no record changes.
 */
#include "world/GpsObjectiveTable.h"

#include <cstdio>

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"

GpsObjective* GpsObjectiveTable::Get(int32_t index) {
    if (index < 0 || index >= kGpsObjectiveCount) {
        QV_LOG_ERR(g_gameLibrary, "GpsObjectiveTable: record %d outside the %d records (kGpsObjectiveCount)", index,
                   kGpsObjectiveCount);
        return nullptr;
    }
    return &records[index];
}

bool GpsObjectiveTable::Set(int32_t index, const qvMathVec& position, const char* label) {
    GpsObjective* record = Get(index);
    if (!record) {
        return false;
    }
    record->position = position;
    // snprintf always terminates within the 32 bytes, so a label of 40 characters keeps its first
    // 31.
    snprintf(record->label, sizeof record->label, "%s", label ? label : "");
    return true;
}

void GpsObjectiveTable::ClearAll() {
    for (GpsObjective& record : records) {
        record = GpsObjective{};
    }
}

GpsObjectiveTable& GetGpsObjectives() {
    static GpsObjectiveTable table;
    return table;
}

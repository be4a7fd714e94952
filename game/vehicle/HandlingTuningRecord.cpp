/*
 * Keeps the single shared pair of car and motorbike tuning records, and manages their named
 * electronic parameters.
 */
#include "vehicle/HandlingTuningRecord.h"

#include <cstdio>
#include <cstring>

HandlingTuning& GetHandlingTuning() {
    static HandlingTuning tuning;
    return tuning;
}

bool HandlingTuningRecord::AddElectronicParam(const char* name, float value) {
    for (int i = 0; i < kElectronicParamCount; ++i) {
        // An empty name marks a free slot; a repeated name takes another slot instead of replacing
        // the first.
        if (electronicParamNames[i][0] == '\0') {
            snprintf(electronicParamNames[i], kElectronicParamNameSize, "%s", name ? name : "");
            electronicParamValues[i] = value;
            return true;
        }
    }
    return false;
}

void HandlingTuningRecord::ClearElectronicParams() {
    memset(electronicParamNames, 0, sizeof electronicParamNames);
    memset(electronicParamValues, 0, sizeof electronicParamValues);
}

void HandlingTuning::CopyCarOverBike() {
    // The assignment copies the named parameters too, so the clearing must follow it.
    bike = car;
    bike.ClearElectronicParams();
}

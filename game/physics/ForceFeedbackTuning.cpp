/*
 * Holds the one tuning table, created at the first call.
 */
#include "physics/ForceFeedbackTuning.h"

ForceFeedbackTuning& GetForceFeedbackTuning() {
    static ForceFeedbackTuning tuning;
    return tuning;
}

/*
 * Owns the single tuning object; a reset assigns defaults in place, so pointers to its fields stay
 * valid.
 */
#include "cars/CarDisplayTuning.h"

namespace {
CarDisplayTuning g_tuning;
}

CarDisplayTuning& GetCarDisplayTuning() { return g_tuning; }
void ResetCarDisplayTuning() { g_tuning = CarDisplayTuning{}; }

/*
 * Keeps the one InputShaping all callers share, built on first use.
 */
#include "qvPhysVehicle/InputShaping.h"

InputShaping& GetInputShaping() {
    static InputShaping shaping;
    return shaping;
}

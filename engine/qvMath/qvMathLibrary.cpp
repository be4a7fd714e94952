/*
 * Defines the one shared descriptor that math guards log through; Init marks it ready, logging a
 * line if enabled.
 */
#include "qvMath/qvMathLibrary.h"

#include "qvSys/qvSysLog.h"

qvMathLibrary g_qvMath;

qvMathLibrary::qvMathLibrary() : qvLibrary("qvMath", 1, 4, 0, "Jul 20 2006", "18:42:31") {}

bool qvMathLibrary::Init() {
    if (loggingEnabled) {
        qvLogInfo(*this, "[qvMath compilation version : %s]\n", "Hardware");
    }
    initialised = true;
    return true;
}

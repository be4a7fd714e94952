/*
 * Defines the global descriptor that the particle code logs through, and switches its initialised
 * and logging flags.
 */
#include "qvParticles/qvPrtLibrary.h"

qvPrtLibrary g_qvParticles;

qvPrtLibrary::qvPrtLibrary() : qvLibrary("qvParticles", 0, 9, 5, "Feb 21 2006", "17:28:27") {}

bool qvPrtLibrary::Init() {
    initialised = true;
    if (!logChannel) {
        loggingEnabled = true;
    }
    return true;
}

void qvPrtLibrary::Term() {
    initialised = false;
    loggingEnabled = false;
}

/*
 * Hands all callers one shared version text, created empty on first use.
 */
#include "p2p/FreeRideVersion.h"

FreeRideVersion& GetFreeRideVersion() {
    static FreeRideVersion version;
    return version;
}

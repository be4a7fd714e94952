/*
 * Holds the sixteen shared load records and zeroes their words on request.
 */
#include "scenaric/CCinematicEmitters.h"

CCinematicLoadRecord CCinematicSoundEmitters::loads[kCinematicSoundLoads];

void CCinematicSoundEmitters::ClearLoads() {
    for (CCinematicLoadRecord& record : loads) {
        record = CCinematicLoadRecord{};
    }
}

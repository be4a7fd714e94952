/*
 * Holds the frame word and the service that clears it when built.
 */
#include "render/GSProfile.h"

uint32_t g_profileFrameWord = 0;

GSProfile& GetProfileService() {
    static GSProfile service;
    return service;
}

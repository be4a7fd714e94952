/*
 * Records front-end sound requests in one shared object; names are cut to 31 bytes, and a null
 * name is stored as empty text.
 */
#include "audio/FlashSounds.h"

#include <cstdio>

FlashSounds& GetFlashSounds() {
    static FlashSounds sounds;
    return sounds;
}

bool FlashSounds::PlayFrontEndSound(const char* name, bool loop) {
    snprintf(lastPlayed, sizeof lastPlayed, "%s", name ? name : "");
    lastLoop = loop;
    ++playCount;
    return false;
}

bool FlashSounds::StopFrontEndSound(const char* name, float) {
    snprintf(lastStopped, sizeof lastStopped, "%s", name ? name : "");
    return false;
}

void FlashSounds::Term() { bankLoaded = false; }

// Clears the counts and names too, which Term leaves.
void FlashSounds::Reset() { *this = FlashSounds(); }

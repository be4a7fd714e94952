#include "scenaric/SCSoundEmitter.h"

#include <cstdio>

#include "data/GSFile.h"

namespace {

constexpr int kSoundPathSize = 512;

}  // namespace

void SCSoundEmitter::Play() {
    if (soundName[0] == '\0' || playState != kSoundNothingRequested) {
        return;
    }
    char path[kSoundPathSize];
    const int length = snprintf(path, sizeof path, "%sSound/Cinematics/%s", GetFileService().GetDataRoot(), soundName);
    const bool found = length > 0 && length < static_cast<int>(sizeof path) && GetFileService().FileExists(path);
    playState = found ? kSoundRequested : kSoundRefused;
}

void SCSoundEmitter::Stop() { playState = kSoundNothingRequested; }

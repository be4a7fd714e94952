/*
 * Loads the two shared banks, counting a reference for each that loads, then has the cache
 * allocate its buffer. Release goes the other way: cache first, then clothes, then bodies.
 */
#include "avatar/AvatarCommonBanks.h"

#include <cstdio>

#include "data/GSFile.h"

const char kAvatarBodiesBank[] = "COMMON_BODIES";
const char kAvatarClothesBank[] = "COMMON_CLOTHES";

namespace {

void DropReference(AvatarBnk& bank) {
    // The guard covers only the count; the bank itself is released either way.
    if (bank.references > 0) {
        --bank.references;
    }
    bank.Release();
}

}  // namespace

void AvatarCommonBanks::Load() {
    char avatarFolder[kAvatarBnkPathSize];
    // sizeof counts the literal's terminator, so a full avatarFolder plus the suffix still fits.
    char clothesFolder[kAvatarBnkPathSize + sizeof "CLOTHES/"];
    snprintf(avatarFolder, sizeof avatarFolder, "%sAvatar/", GetFileService().GetDataRoot());
    snprintf(clothesFolder, sizeof clothesFolder, "%sCLOTHES/", avatarFolder);
    if (bodies.Load(avatarFolder, kAvatarBodiesBank, 0, false, true)) {
        ++bodies.references;
    }
    if (clothes.Load(clothesFolder, kAvatarClothesBank, 0, false, true)) {
        ++clothes.references;
    }
    cache.AllocBuffer();
}

void AvatarCommonBanks::Release() {
    cache.ClearRequest();
    cache.Release();
    cache.FreeBuffer();
    if (clothes.IsInstalled()) {
        DropReference(clothes);
    }
    if (bodies.IsInstalled()) {
        DropReference(bodies);
    }
}

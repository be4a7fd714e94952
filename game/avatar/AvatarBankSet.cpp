/*
 * Loads the two common banks synchronously at start, pins each with a user, and prepares the item
 * cache; Term undoes this in reverse order.
 */
#include "avatar/AvatarBankSet.h"

#include <cstdio>

#include "data/GSFile.h"

const char kAvatarBodiesBank[] = "COMMON_BODIES";
const char kAvatarClothesBank[] = "COMMON_CLOTHES";

void AvatarBankSet::Init() {
    char avatarFolder[kAvatarBnkPathSize];
    // The sizeof counts the terminator too, so even a full avatarFolder fits with the suffix
    // appended.
    char clothesFolder[kAvatarBnkPathSize + sizeof "CLOTHES/"];
    snprintf(avatarFolder, sizeof avatarFolder, "%sAvatar/", GetFileService().GetDataRoot());
    snprintf(clothesFolder, sizeof clothesFolder, "%sCLOTHES/", avatarFolder);
    if (bodies.LoadBank(avatarFolder, kAvatarBodiesBank, false, false, true)) {
        bodies.AddUser();
    }
    if (clothes.LoadBank(clothesFolder, kAvatarClothesBank, false, false, true)) {
        clothes.AddUser();
    }
    cache.AllocateBuffers();
}

void AvatarBankSet::Term() {
    cache.Release();
    clothes.RemoveUser();
    clothes.Unload();
    bodies.RemoveUser();
    bodies.Unload();
}

#pragma once
// The avatar service's calls to the layers above it, installed by the application: the scenaric bank
// of the face modifiers and the player's configuration in the player data. Uninstalled, the service
// has no face modifiers and dresses the player in its male default.

#include <cstdint>

class AvatarConfiguration;
struct AnmSetEntry;

struct AvatarHooks {
    // Loads the scenaric bank "facemodifset" of "Scenarics\Avatars" and answers its first object, the
    // face-modifier animation set; null when the bank or the object is missing.
    const void* (*loadFaceModifierSet)() = nullptr;
    void (*unloadFaceModifierSet)() = nullptr;
    // The first entry of that id of an animation set; null when none.
    const AnmSetEntry* (*findAnimation)(const void* set, uint32_t id) = nullptr;
    // The player's configuration; null without player data.
    AvatarConfiguration* (*playerConfiguration)() = nullptr;
};

void SetAvatarHooks(const AvatarHooks& hooks);
const AvatarHooks& GetAvatarHooks();
